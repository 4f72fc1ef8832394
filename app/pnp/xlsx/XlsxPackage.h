#pragma once
// The package layer of the spreadsheet reader: a workbook file opened as a
// ZIP archive (minizip), its members checked and mapped by canonical name,
// single parts read into memory under size limits, and the package
// relationships read and resolved.
//
// Nothing in the file is trusted: every count, length, name and size is
// bounded, and every violation throws std::runtime_error with a fixed
// English sentence (through Require).  A `Package` whose construction threw
// holds no open archive; a failed `ReadPart` leaves no member open.

#include <minizip/unzip.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace pnp_xlsx {

// Throws std::runtime_error carrying message unless condition holds (for
// messages that name a part).
void Require(bool condition, const std::string& message);

constexpr uint64_t kMaxPackageMembers = 10000;
constexpr uLong kMaxMemberNameBytes = 1023;
constexpr uint64_t kMaxPartBytes = 33554432;          // 32 MiB, one part
constexpr uint64_t kMaxPackageReadBytes = 134217728;  // 128 MiB, all parts of one package
constexpr unsigned kPartReadChunk = 16384;

// The archive facts of one member, as minizip reports them from the
// central directory.
struct Entry {
    unz64_file_pos filePos;
    unz_file_info64 fileInfo;
};

// One Relationship element of a relationships part.
struct Relationship {
    std::string type;    // 7-bit ASCII, as written; may be empty
    std::string target;  // the canonical part name; empty when external
    bool external = false;
};

// The relationships of one source part by Id (exact, case-sensitive; never
// empty, unique).
using Relationships = std::map<std::u16string, Relationship, std::less<>>;

class Package {
public:
    // Opens the file (its 8-bit name as given) and maps every member.
    explicit Package(const char* path);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    unzFile archive = nullptr;
    // Decompressed bytes that ReadPart has handed out so far.
    uint64_t bytesRead = 0;
    // Members by their canonical name ("xl/" is kept as "xl").
    std::map<std::string, Entry> entries;

private:
    void MapMembers();
};

// The whole decompressed member of that canonical name; its size counts
// against the package's budget.
std::string ReadPart(Package& package, const std::string& name);

// The relationships part of the source part ("" for the package itself:
// "_rels/.rels"), checked, with every internal target resolved against the
// source part.
Relationships ReadRelationships(Package& package, const std::string& sourcePart);

// The name of the relationships part that belongs to a source part.
std::string RelationshipsPartName(const std::string& sourcePart);

// The canonical part name that target denotes when written in the source
// part ("" is the package root).
std::string ResolveTarget(const std::string& sourcePart, std::u16string_view target);

// One byte per UTF-16 unit; each unit must be 1 to 127.
std::string ToAsciiName(std::u16string_view text);

// The type is the officeDocument relationships namespace (transitional or
// strict) followed by "/" and the short name.
bool IsRelationshipType(const std::string& type, const char* shortName);

}  // namespace pnp_xlsx
