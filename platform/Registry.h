#pragma once
// The registry: hives of keys holding typed values, kept in files of our own.
// Each hive is one JSON file in the registry folder: "HKEY_LOCAL_MACHINE.json"
// and "HKEY_CURRENT_USER.json".  A hive file is one object that maps key paths
// (below the hive, parts separated by '\') to objects of values:
//
//   {
//     "SOFTWARE\\Vendor\\Tool": {
//       "": "the key's default value",                         REG_SZ
//       "Folder": {"type": "REG_EXPAND_SZ", "data": "%HOME%/x"},
//       "Count": {"type": "REG_DWORD", "data": 5},             also REG_QWORD
//       "Names": {"type": "REG_MULTI_SZ", "data": ["a", "b"]},
//       "Raw": {"type": "REG_SZ", "hex": "4100"}               the stored bytes
//     },
//     "SOFTWARE\\Vendor\\Empty": {}
//   }
//
// What always holds:
// - key paths and value names compare ignoring ASCII letter case; the value
//   name "" is the key's default value;
// - a key exists when it is named in the file or a key below it is;
// - texts are stored as the registry stores them, UTF-16LE with a closing 0
//   unit ("hex" can give any other bytes), so size and terminator checks
//   apply to the stored data as they stand;
// - the 32-bit view of HKEY_LOCAL_MACHINE finds "SOFTWARE\X" at
//   "SOFTWARE\WOW6432Node\X"; the default view is the 64-bit view, which sees
//   every key as named; HKEY_CURRENT_USER is the same in every view;
// - an open key reads the hive as it was when the key was opened;
// - a hive file that cannot be read or parsed is an empty hive that refuses
//   every write (so that it is never overwritten).
// The registry folder is $MIVRA_REGISTRY_DIR when that is absolute (tests
// point it at fixture files), else "Mivra VRKE/Registry" in the local
// application-data folder.  No design tool writes there, so without fixtures
// the Windows-only tools are simply not found.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mivra::platform {

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

enum class RegistryRoot { LocalMachine, CurrentUser };
enum class RegistryView { Default, Registry32, Registry64 };

// A value as stored: its type and its bytes.
struct RegistryValue {
    uint32_t type = REG_NONE;
    std::string data;
};

// The stored form of a text (UTF-8 in, UTF-16LE with a closing 0 unit out),
// of a 32-bit number and of a list of texts.
RegistryValue RegistryText(const std::string& text, uint32_t type = REG_SZ);
RegistryValue RegistryDword(uint32_t number);
RegistryValue RegistryMultiText(const std::vector<std::string>& texts);

struct RegistryHive;

// One open key.
class RegistryKey {
public:
    // Nothing when the key does not exist.
    static std::optional<RegistryKey> Open(RegistryRoot root, const std::string& path,
                                           RegistryView view = RegistryView::Default);

    // The names of the keys directly below, as first spelled, in the order of
    // their upper-case forms.
    std::vector<std::string> SubKeyNames() const;
    std::vector<std::string> ValueNames() const;

    std::optional<RegistryValue> Query(const std::string& name) const;

    // A REG_SZ or REG_EXPAND_SZ value as UTF-8, up to its first 0 unit and not
    // expanded; nothing for another type, an odd size or bytes that are not
    // UTF-16.
    std::optional<std::string> QueryText(const std::string& name) const;

    // A REG_DWORD value of exactly four bytes.
    std::optional<uint32_t> QueryDword(const std::string& name) const;

private:
    std::shared_ptr<const RegistryHive> hive_;
    std::string path_;  // resolved, as the hive names it
};

// Writes a value, making the key and the keys above it when missing.  False
// when the hive cannot be read or the file cannot be replaced.
bool RegistrySetValue(RegistryRoot root, const std::string& path, RegistryView view, const std::string& name,
                      const RegistryValue& value);

// Deletes one value; false when the hive cannot be read, the key or the
// value is missing, or the file cannot be replaced.
bool RegistryDeleteValue(RegistryRoot root, const std::string& path, RegistryView view, const std::string& name);
// Makes a key (and the keys above it) without values.
bool RegistryCreateKey(RegistryRoot root, const std::string& path, RegistryView view = RegistryView::Default);

// Deletes a key with every key and value below it; true when it is gone.
bool RegistryDeleteTree(RegistryRoot root, const std::string& path, RegistryView view = RegistryView::Default);

std::string RegistryFolder();

// Replaces every %NAME% whose variable is set by its value; other %...% stay
// as written, as Windows leaves them.
std::string ExpandEnvironmentStrings(const std::string& text);

}  // namespace mivra::platform
