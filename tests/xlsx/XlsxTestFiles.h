#pragma once
// Helpers of the workbook tests: ZIP archives written member by member with
// minizip's writer, and small workbooks made of worksheet XML.

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace mivra::test {

// The message of the std::runtime_error the callable throws; "" when it
// throws nothing.
template <typename Call>
std::string ThrownMessage(Call call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

struct ZipMember {
    std::string name;
    std::string bytes;
    int method = Z_DEFLATED;  // or 0: stored
    // Above 0: the bytes are written as they stand (raw) and the directory
    // declares this size and a CRC of 0.
    uint64_t declaredSize = 0;
};

// Writes the archive; false when minizip refuses.
inline bool WriteZip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
    if (members.empty()) {
        // An end-of-directory record alone.
        const std::string empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
        FILE* file = std::fopen(path.string().c_str(), "wb");
        if (!file) return false;
        const bool written = std::fwrite(empty.data(), 1, empty.size(), file) == empty.size();
        return std::fclose(file) == 0 && written;
    }
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool written = true;
    for (const ZipMember& member : members) {
        zip_fileinfo info{};
        const bool large = member.bytes.size() > 0xFFFFFFFFull;
        const int raw = member.declaredSize > 0 ? 1 : 0;
        written =
            written &&
            zipOpenNewFileInZip2_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, member.method,
                                    member.method ? Z_BEST_SPEED : 0, raw, large ? 1 : 0) == ZIP_OK &&
            (member.bytes.empty() ||
             zipWriteInFileInZip(zip, member.bytes.data(), static_cast<unsigned>(member.bytes.size())) == ZIP_OK) &&
            (raw ? zipCloseFileInZipRaw64(zip, member.declaredSize, 0) : zipCloseFileInZip(zip)) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && written;
}

inline const char* const kSpreadsheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* const kRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char* const kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";

// A relationships part with (Id, short type, target) entries.
inline std::string RelationshipsXml(const std::vector<std::vector<std::string>>& entries) {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") +
                      kPackageRelationships + "\">";
    for (const auto& entry : entries)
        xml += "<Relationship Id=\"" + entry[0] + "\" Type=\"" + kRelationshipTypes + "/" + entry[1] + "\" Target=\"" +
               entry[2] + "\"/>";
    return xml + "</Relationships>";
}

// sheetData content wrapped into a worksheet part.
inline std::string WorksheetXml(const std::string& sheetData) {
    return std::string("<worksheet xmlns=\"") + kSpreadsheetNamespace + "\"><sheetData>" + sheetData +
           "</sheetData></worksheet>";
}

struct WorkbookSheet {
    std::string name;
    std::string xml;  // the whole worksheet part
};

// The members of a workbook of these worksheets (xl/worksheets/sheetN.xml)
// with an optional shared strings part (the content of its sst element).
inline std::vector<ZipMember> WorkbookMembers(const std::vector<WorkbookSheet>& sheets,
                                              const std::string& sharedStrings = "") {
    std::vector<ZipMember> members;
    members.push_back({"_rels/.rels", RelationshipsXml({{"rId1", "officeDocument", "xl/workbook.xml"}})});
    std::string workbook = std::string("<workbook xmlns=\"") + kSpreadsheetNamespace + "\" xmlns:r=\"" +
                           kRelationshipTypes + "\"><sheets>";
    std::vector<std::vector<std::string>> relationships;
    for (size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        workbook += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships.push_back({"rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"});
        members.push_back({"xl/worksheets/sheet" + n + ".xml", sheets[i].xml});
    }
    if (!sharedStrings.empty()) {
        relationships.push_back({"rIdS", "sharedStrings", "sharedStrings.xml"});
        members.push_back({"xl/sharedStrings.xml",
                           std::string("<sst xmlns=\"") + kSpreadsheetNamespace + "\">" + sharedStrings + "</sst>"});
    }
    members.push_back({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    members.push_back({"xl/_rels/workbook.xml.rels", RelationshipsXml(relationships)});
    return members;
}

// Writes the workbook below the environment's root; its path.
inline std::string WriteWorkbook(const TestEnvironment& environment, const std::string& name,
                                 const std::vector<WorkbookSheet>& sheets, const std::string& sharedStrings = "") {
    const std::filesystem::path path = environment.root() / name;
    return WriteZip(path, WorkbookMembers(sheets, sharedStrings)) ? path.string() : std::string();
}

}  // namespace mivra::test
