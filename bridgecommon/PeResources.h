#pragma once
// Read-only access to the resources of a Windows PE file (a program or a
// resource library) held in memory, as loading it as a data file gives them:
// no code runs and nothing outside the bytes is ever read.  Every header,
// directory entry, offset and size is checked against the image first, so a
// damaged or hostile file gives a status, never a read outside it.
//
// Resources are found through the resource directory tree type -> name ->
// language.  Names are listed in directory order (named entries, then
// numbered ones, as the file stores them and the system enumerates them);
// for each name one language is taken: neutral (0), else US English
// (0x409), else the first one stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bridgecommon {

constexpr std::uint16_t kPeResourceDialog = 5;    // RT_DIALOG
constexpr std::uint16_t kPeResourceVersion = 16;  // RT_VERSION

enum class PeStatus {
    Ok,
    NotPe,        // no MZ/PE signature
    Malformed,    // a header or the section table points outside the image
    BadTree,      // a resource directory or data entry lies outside the image
    NoResources,  // no resource directory, or none of the asked type
};

// One resource as found in the tree.  `data` is empty when the resource's
// data lies outside the image (dataInImage is then false).
struct PeResource {
    bool namedById = true;
    std::uint16_t id = 0;
    std::u16string name;
    std::uint16_t language = 0;
    std::uint32_t size = 0;  // as the data entry states it
    bool dataInImage = false;
    std::string_view data;  // a view into the image
};

// The resources of one type, one per name, in enumeration order.
PeStatus ListPeResources(std::string_view image, std::uint16_t type, std::vector<PeResource>& resources);

// The version resource (VS_VERSIONINFO) of a PE file: its translations in
// the order stored and its string tables.
struct PeVersionInfo {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // (language, code page)
    struct StringTable {
        std::u16string key;  // "040904b0": language and code page in hexadecimal
        std::vector<std::pair<std::u16string, std::u16string>> strings;
    };
    std::vector<StringTable> tables;

    // The value of `name` in the string table of the first translation
    // (table keys compared ignoring case); nothing when absent.
    std::optional<std::u16string> Field(std::u16string_view name) const;
};

enum class PeVersionStatus { Ok, NoVersion, Malformed, NoTranslation };

PeVersionStatus ReadPeVersionInfo(std::string_view image, PeVersionInfo& info);

}  // namespace bridgecommon
