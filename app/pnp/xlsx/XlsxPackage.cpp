/*
 * Opens a workbook as a ZIP archive, checks its directory once and then serves single parts as
 * strings. The Package constructor fills the entries map; ReadPart looks a name up there, seeks
 * with the stored position and unpacks the member; ReadRelationships parses such a part and turns
 * internal targets into names ReadPart can look up. ResolveTarget defines the canonical form for
 * member names and targets alike, so both meet as equal map keys. The archive handle has one
 * current member at a time, so parts are read one after another, and bytesRead carries the total
 * between calls.
 */
#include "app/pnp/xlsx/XlsxPackage.h"

#include <cstring>
#include <vector>

#include "app/core/HugePages.h"
#include "app/pnp/xlsx/Xml.h"
#include "app/pnp/xlsx/XmlText.h"

namespace pnp_xlsx {

namespace {

const char kPackageRelationshipsNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kTransitionalRelationshipTypes[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kStrictRelationshipTypes[] = "http://purl.oclc.org/ooxml/officeDocument/relationships";

constexpr uLong kEncryptedFlag = 1;
constexpr uLong kStored = 0;
constexpr uLong kDeflated = 8;

// The member minizip stands on, opened for reading; closed on every way out.
class OpenMember {
public:
    explicit OpenMember(unzFile archive) : archive_(archive) {}
    ~OpenMember() {
        if (archive_) unzCloseCurrentFile(archive_);
    }
    OpenMember(const OpenMember&) = delete;
    OpenMember& operator=(const OpenMember&) = delete;
    // The result of closing: 0 unless minizip found a CRC-32 mismatch or
    // another fault.
    int Close() {
        const int result = unzCloseCurrentFile(archive_);
        // Cleared so that the destructor does not close the member a second time.
        archive_ = nullptr;
        return result;
    }

private:
    unzFile archive_;
};

}  // namespace

void Require(bool condition, const std::string& message) {
    // c_str() selects the overload that takes a C string; passing message itself would call this
    // function again without end.
    Require(condition, message.c_str());
}

Package::Package(const char* path) {
    archive = unzOpen64(path);
    Require(archive != nullptr, "Cannot open XLSX ZIP (or unsupported/encrypted workbook)");
    try {
        MapMembers();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the archive has to
        // be closed here.
        unzClose(archive);
        archive = nullptr;
        throw;
    }
}

Package::~Package() {
    if (archive) unzClose(archive);
}

void Package::MapMembers() {
    unz_global_info64 global{};
    Require(unzGetGlobalInfo64(archive, &global) == UNZ_OK && global.number_entry >= 1 &&
                global.number_entry <= kMaxPackageMembers,
            "Invalid ZIP directory or entry limit exceeded");
    Require(unzGoToFirstFile(archive) == UNZ_OK, "Invalid ZIP first entry");
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        Entry entry{};
        // The first call fetches the sizes alone, so that the name length is bounded before a
        // buffer is made from it.
        Require(unzGetCurrentFileInfo64(archive, &entry.fileInfo, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
                    entry.fileInfo.size_filename >= 1 && entry.fileInfo.size_filename <= kMaxMemberNameBytes,
                "Invalid ZIP filename");
        // One byte more than the name, zero filled, keeps the text terminated whatever minizip
        // writes.
        std::vector<char> buffer(entry.fileInfo.size_filename + 1, 0);
        Require(unzGetCurrentFileInfo64(archive, nullptr, buffer.data(), static_cast<uLong>(buffer.size()), nullptr, 0,
                                        nullptr, 0) == UNZ_OK,
                "Invalid ZIP entry");
        std::string name(buffer.data());
        // The string ends at the first NUL, so a name with a NUL inside comes out shorter than its
        // recorded length and is refused.
        Require(name.size() == entry.fileInfo.size_filename, "NUL in ZIP filename");
        Require(name[0] != '/' && name.find_first_of("\\:") == std::string::npos, "Unsafe ZIP member path");
        // A directory member loses its slash before the checks below, so "xl/" and "xl" in one
        // archive count as duplicates.
        if (name.back() == '/') name.pop_back();
        // Resolving against the package root must give the name back unchanged. "xl/./a.xml"
        // resolves to "xl/a.xml" and is refused, so two spellings cannot stand for one part.
        Require(ResolveTarget("", AsciiToWide(name)) == name, "Non-canonical ZIP member path");
        Require(unzGetFilePos64(archive, &entry.filePos) == UNZ_OK, "Cannot locate ZIP member");
        Require(entries.emplace(name, entry).second, "Duplicate ZIP member");
        // The step is left out after the last entry, where minizip would report the end of the
        // list instead of success.
        if (i + 1 < global.number_entry) Require(unzGoToNextFile(archive) == UNZ_OK, "Truncated ZIP directory");
    }
}

// Checks the directory facts first, then unpacks in chunks and compares the result with the
// declared size. Throws when the part is missing, encrypted, packed by another method, over a
// limit or damaged. The budget is charged after success, and reading the same part twice charges
// it twice.
std::string ReadPart(Package& package, const std::string& name) {
    const auto found = package.entries.find(name);
    Require(found != package.entries.end(), "Missing XLSX part: " + name);
    Entry& entry = found->second;
    const unz_file_info64& info = entry.fileInfo;
    Require((info.flag & kEncryptedFlag) == 0, "Encrypted XLSX part: " + name);
    Require(info.compression_method == kStored || info.compression_method == kDeflated,
            "Unsupported ZIP compression: " + name);
    const uint64_t declared = info.uncompressed_size;
    // bytesRead never passes the package limit through this function, so the subtraction does not
    // wrap. With 120 MiB already read, a part of 10 MiB is refused although it is below the limit
    // for one part.
    Require(declared <= kMaxPartBytes && declared <= kMaxPackageReadBytes - package.bytesRead,
            "XLSX decompression limit exceeded: " + name);
    Require(
        unzGoToFilePos64(package.archive, &entry.filePos) == UNZ_OK && unzOpenCurrentFile(package.archive) == UNZ_OK,
        "Cannot read XLSX part: " + name);
    // From here on a throw closes the member through the destructor.
    OpenMember member(package.archive);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(declared));
    // The advice concerns the reserved buffer, which stays in place because the loop never appends
    // more than the declared size.
    mivra::AdviseHugePages(bytes.data(), bytes.capacity());
    std::vector<char> chunk(kPartReadChunk);
    for (;;) {
        const int got = unzReadCurrentFile(package.archive, chunk.data(), kPartReadChunk);
        Require(got >= 0, "ZIP decompression error: " + name);
        if (got == 0) break;
        // Tested before appending, so a member that unpacks to more than it declares stops at the
        // first chunk too many.
        Require(bytes.size() + static_cast<uint64_t>(got) <= declared, "ZIP size mismatch: " + name);
        bytes.append(chunk.data(), static_cast<size_t>(got));
    }
    // minizip compares the CRC-32 when a fully read member is closed, so the result of Close() has
    // to be tested. The size test catches a member that ended early.
    Require(member.Close() == UNZ_OK && bytes.size() == declared, "ZIP CRC/size mismatch: " + name);
    package.bytesRead += bytes.size();
    return bytes;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a part at the root, "a.xml", gives
// "_rels/a.xml.rels".
std::string RelationshipsPartName(const std::string& sourcePart) {
    if (sourcePart.empty()) return "_rels/.rels";
    const size_t slash = sourcePart.rfind('/');
    const size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    return sourcePart.substr(0, fileStart) + "_rels/" + sourcePart.substr(fileStart) + ".rels";
}

// Throws when the source part has no relationships part, because ReadPart requires the name to
// exist. An absent TargetMode counts as internal.
Relationships ReadRelationships(Package& package, const std::string& sourcePart) {
    const std::string partName = RelationshipsPartName(sourcePart);
    const Xml document(ReadPart(package, partName));
    const std::u16string relationshipsNamespace = AsciiToWide(kPackageRelationshipsNamespace);
    const Node& root = document.nodes.front();
    Require(root.localName == u"Relationships" && root.namespaceUri == relationshipsNamespace,
            "Invalid relationships root: " + partName);
    Relationships relationships;
    for (const uint32_t index : root.children) {
        const Node& element = document.nodes[index];
        Require(element.localName == u"Relationship" && element.namespaceUri == relationshipsNamespace,
                "Invalid relationship element");
        Relationship relationship;
        relationship.type = ToAsciiName(GetAttribute(element, u"Type"));
        const std::u16string_view mode = GetAttribute(element, u"TargetMode");
        Require(mode.empty() || mode == u"Internal" || mode == u"External", "Invalid relationship mode");
        relationship.external = mode == u"External";
        // An external target is left unread: it may be a web address, which ResolveTarget would
        // refuse for its colon.
        if (!relationship.external) relationship.target = ResolveTarget(sourcePart, GetAttribute(element, u"Target"));
        const std::u16string id(GetAttribute(element, u"Id"));
        Require(!id.empty() && relationships.emplace(id, std::move(relationship)).second,
                "Missing/duplicate relationship ID");
    }
    return relationships;
}

// Joins the target to the folder of the source part, then rebuilds the path segment by segment.
// From "xl/workbook.xml", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and "../a.xml"
// gives "a.xml". Percent escapes are refused rather than decoded, so one part cannot be reached
// under two names.
std::string ResolveTarget(const std::string& sourcePart, std::u16string_view target) {
    std::string t = ToAsciiName(target);
    Require(!t.empty() && t.find_first_of("\\:%?#") == std::string::npos,
            "External/escaped/invalid relationship target");
    if (t[0] == '/') {
        // A leading slash means the package root, so the folder of the source part is not put in
        // front.
        t.erase(0, 1);
    } else {
        const size_t slash = sourcePart.rfind('/');
        if (slash != std::string::npos) t.insert(0, sourcePart, 0, slash + 1);
    }
    std::vector<std::string> kept;
    size_t start = 0;
    while (start < t.size()) {
        size_t end = t.find('/', start);
        if (end == std::string::npos) end = t.size();
        // Refuses "a//b". A single slash at the very end passes, since the loop stops there, and
        // is dropped from the result.
        Require(end > start, "Empty package path segment");
        const std::string segment = t.substr(start, end - start);
        if (segment == "..") {
            // A ".." may cancel folders of the source part but not climb above the root.
            Require(!kept.empty(), "Relationship escapes package root");
            kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    // Reached with nothing kept by targets such as "." or "a/..".
    Require(!kept.empty(), "Empty package path");
    std::string resolved = kept.front();
    for (size_t i = 1; i < kept.size(); ++i) resolved += "/" + kept[i];
    return resolved;
}

std::string ToAsciiName(std::u16string_view text) {
    std::string name;
    name.reserve(text.size());
    for (const char16_t unit : text) {
        Require(unit >= 1 && unit <= 127, "Non-ASCII package name or number");
        name += static_cast<char>(unit);
    }
    return name;
}

// The whole string must match, letter case included, so a longer type that merely begins with the
// short name is not taken for it.
bool IsRelationshipType(const std::string& type, const char* shortName) {
    for (const char* types : {kTransitionalRelationshipTypes, kStrictRelationshipTypes}) {
        if (type == std::string(types) + "/" + shortName) return true;
    }
    return false;
}

}  // namespace pnp_xlsx
