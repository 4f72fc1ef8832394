/*
 * Moves values between the per-user registry and typed, size-limited copies in memory. Reads go
 * through QueryValue, so SnapshotKey and ReadStringValue share its size limit, and the text and
 * number accessors then check type and length before decoding bytes. MakeString and MakeNumber
 * build the same byte layouts that RegistryString and RegistryNumber accept. WriteValue is the one
 * function here that changes the registry; the snapshot lookups work on memory alone.
 */
#include "setup/cadstar/RegistryValues.h"

#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"

namespace cadstar {

namespace {

using mivra::platform::RegistryKey;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

}  // namespace

OptionalValue QueryValue(const RegistryKey& key, const std::u16string& name) {
    std::optional<mivra::platform::RegistryValue> stored = key.Query(ToUtf8(name));
    if (!stored) return std::nullopt;
    // The limit is inclusive: a value of exactly kMaxRegistryValueBytes still passes. An absent
    // value is no failure here; the callers decide whether it may be missing.
    if (stored->data.size() > kMaxRegistryValueBytes) Fail("Cannot size registry value");
    return RegistryValue{stored->type, stored->data};
}

ValueSnapshot SnapshotKey(const std::string& subkey, bool allowMissing) {
    std::optional<RegistryKey> key = RegistryKey::Open(RegistryRoot::CurrentUser, subkey, RegistryView::Registry32);
    if (!key) {
        if (allowMissing) return {};
        Fail("Cannot open required registry branch");
    }
    std::vector<std::string> names = key->ValueNames();
    if (names.size() > kMaxSnapshotValues) Fail("Cannot enumerate registry values");
    ValueSnapshot snapshot;
    for (const std::string& utf8 : names) {
        std::u16string name = FromUtf8(utf8);
        OptionalValue value = QueryValue(*key, name);
        // Names are listed first and queried one by one, so another process can delete a value in
        // between. Failing here keeps a half-old, half-new state from passing as a snapshot.
        if (!value) Fail("Registry value disappeared");
        // emplace leaves an existing entry alone and reports false, so two listed names that
        // convert to the same UTF-16 text fail instead of one silently hiding the other.
        if (!snapshot.emplace(name, *value).second) Fail("Duplicate registry value");
    }
    return snapshot;
}

void WriteValue(const std::string& subkey, const std::u16string& name, const OptionalValue& value) {
    std::optional<RegistryKey> key = RegistryKey::Open(RegistryRoot::CurrentUser, subkey, RegistryView::Registry32);
    if (!key) {
        // Deleting from a key that does not exist is already done; returning here also avoids
        // creating an empty key just to delete from it.
        if (!value) return;
        if (!mivra::platform::RegistryCreateKey(RegistryRoot::CurrentUser, subkey, RegistryView::Registry32))
            Fail("Cannot open native configuration for writing");
    }
    const std::string utf8 = ToUtf8(name);
    if (value) {
        if (!mivra::platform::RegistrySetValue(RegistryRoot::CurrentUser, subkey, RegistryView::Registry32, utf8,
                                               {value->type, value->data}))
            Fail("Native registry write/flush failed");
        return;
    }
    // Reached for deletions only. A value that is already absent counts as success, so the same
    // deletion can be repeated.
    if (!key || !key->Query(utf8)) return;
    if (!mivra::platform::RegistryDeleteValue(RegistryRoot::CurrentUser, subkey, RegistryView::Registry32, utf8))
        Fail("Native registry write/flush failed");
}

std::vector<std::string> ListSubkeys(RegistryRoot root, const std::string& subkey, RegistryView view) {
    std::optional<RegistryKey> key = RegistryKey::Open(root, subkey, view);
    if (!key) return {};
    std::vector<std::string> names = key->SubKeyNames();
    if (names.size() > kMaxSubkeys) Fail("Cannot enumerate registry branches");
    return names;
}

std::string ReadStringValue(const RegistryKey& key, const std::u16string& name, bool allowMissing) {
    OptionalValue value = QueryValue(key, name);
    if (!value) {
        if (allowMissing) return {};
        Fail("Missing required registry value");
    }
    return RegistryString(*value);
}

std::string RegistryString(const RegistryValue& value) {
    // At least one whole UTF-16 unit is required, which also guarantees that units is not empty
    // when back() is called below.
    if (value.type != mivra::platform::REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0)
        Fail("Unexpected registry string type/length");
    std::u16string units;
    // Units are stored low byte first. The casts to unsigned char matter: a byte such as 0xE9
    // could otherwise become negative and fill the high half with ones.
    for (std::size_t i = 0; i < value.data.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(value.data[i]) |
                                       (static_cast<unsigned char>(value.data[i + 1]) << 8));
    if (units.back() != u'\0') Fail("Unterminated registry string");
    // Exactly one closing NUL is removed, so the bytes 41 00 00 00 give "A". A second NUL at the
    // end is then caught as an embedded one.
    units.pop_back();
    if (units.find(u'\0') != std::u16string::npos) Fail("Embedded registry null");
    return ToUtf8(units);
}

std::uint32_t RegistryNumber(const RegistryValue& value) {
    if (value.type != mivra::platform::REG_DWORD || value.data.size() != 4)
        Fail("Unexpected registry number type/length");
    std::uint32_t number = 0;
    // Goes from the highest byte down: 2C 01 00 00 becomes 0, 0, 1 and finally 1 * 256 + 44 = 300.
    for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(value.data[i]);
    return number;
}

RegistryValue MakeString(const std::string& text) {
    RegistryValue value{mivra::platform::REG_SZ, {}};
    for (char16_t unit : FromUtf8(text)) {
        value.data += static_cast<char>(unit & 0xFF);
        value.data += static_cast<char>(unit >> 8);
    }
    // The closing NUL unit is part of the stored data; an empty text is therefore two zero bytes,
    // which RegistryString reads back as "".
    value.data.append(2, '\0');
    return value;
}

RegistryValue MakeNumber(std::uint32_t number) {
    RegistryValue value{mivra::platform::REG_DWORD, std::string(4, '\0')};
    for (int i = 0; i < 4; ++i) value.data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return value;
}

OptionalValue FindValue(const ValueSnapshot& snapshot, const std::u16string& name) {
    auto found = snapshot.find(name);
    if (found == snapshot.end()) return std::nullopt;
    return found->second;
}

bool SameValue(const OptionalValue& a, const OptionalValue& b) {
    // Two absent values are equal, and an absent value differs from a present one even if that one
    // has no bytes.
    return a == b;
}

const RegistryValue& RequiredValue(const ValueSnapshot& snapshot, const std::u16string& name) {
    auto found = snapshot.find(name);
    if (found == snapshot.end()) Fail("invalid map<K, T> key");
    // The reference points into the snapshot, so it must not outlive the snapshot or the erasing
    // of that entry.
    return found->second;
}

}  // namespace cadstar
