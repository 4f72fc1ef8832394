#pragma once
// CADSTAR's per-user configuration as raw registry values: a key read whole
// as a snapshot of typed values, single values written or deleted, and the
// typed accessors for texts and numbers.  Keys of HKEY_CURRENT_USER are
// reached in the 32-bit view.  Failures throw std::runtime_error with a fixed
// sentence; no key stays open after a failure.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace cadstar {

// One value as stored: the type code and the bytes (a text's closing NUL
// unit included).  Equal when type and bytes are equal.
struct RegistryValue {
    std::uint32_t type = 0;
    std::string data;
    bool operator==(const RegistryValue&) const = default;
};

using OptionalValue = std::optional<RegistryValue>;

// Value name (UTF-16, compared unit by unit) to value.
using ValueSnapshot = std::map<std::u16string, RegistryValue>;

constexpr std::size_t kMaxRegistryValueBytes = 1'048'576;
constexpr std::size_t kMaxSnapshotValues = 10'000;
constexpr std::size_t kMaxSubkeys = 100'000;

OptionalValue QueryValue(const mivra::platform::RegistryKey& key, const std::u16string& name);

// The key below HKEY_CURRENT_USER as a snapshot; a missing key is an empty
// snapshot when allowMissing.
ValueSnapshot SnapshotKey(const std::string& subkey, bool allowMissing);

// Sets (value present) or deletes (absent) one value below HKEY_CURRENT_USER.
void WriteValue(const std::string& subkey, const std::u16string& name, const OptionalValue& value);

std::vector<std::string> ListSubkeys(mivra::platform::RegistryRoot root, const std::string& subkey,
                                     mivra::platform::RegistryView view);

// A REG_SZ value as UTF-8 text; a missing value is "" when allowMissing.
std::string ReadStringValue(const mivra::platform::RegistryKey& key, const std::u16string& name, bool allowMissing);

// The text of a REG_SZ value, UTF-8.
std::string RegistryString(const RegistryValue& value);
std::uint32_t RegistryNumber(const RegistryValue& value);
RegistryValue MakeString(const std::string& text);
RegistryValue MakeNumber(std::uint32_t number);

OptionalValue FindValue(const ValueSnapshot& snapshot, const std::u16string& name);
bool SameValue(const OptionalValue& a, const OptionalValue& b);

// The value of a snapshot that must exist ("invalid map<K, T> key").
const RegistryValue& RequiredValue(const ValueSnapshot& snapshot, const std::u16string& name);

}  // namespace cadstar
