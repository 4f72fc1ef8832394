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

// sheetData content wrapped into a worksheet part, with its merged ranges
// ("A2:A5").
inline std::string WorksheetXml(const std::string& sheetData, const std::vector<std::string>& mergedRanges = {}) {
    std::string merges;
    for (const std::string& range : mergedRanges) merges += "<mergeCell ref='" + range + "'/>";
    return std::string("<worksheet xmlns=\"") + kSpreadsheetNamespace + "\"><sheetData>" + sheetData + "</sheetData>" +
           (merges.empty() ? "" : "<mergeCells>" + merges + "</mergeCells>") + "</worksheet>";
}

// The letters of a 0-based column: 0 is A, 26 is AA.
inline std::string ColumnName(size_t column) {
    std::string name;
    for (size_t c = column + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name;
}

// Style 1 of this styles part shows a number as a date (the built-in
// format 14).
inline const char* const kDateStyles = "<cellXfs><xf numFmtId='0'/><xf numFmtId='14'/></cellXfs>";

// A row of cells: "=..." a formula, "#..." a number (the rest), "%..." a
// number in style 1 of kDateStyles, "!..." an error value, "" no cell; any
// other text an inline string.
inline std::string RowXml(uint32_t number, const std::vector<std::string>& cells) {
    std::string xml = "<row r='" + std::to_string(number) + "'>";
    for (size_t c = 0; c < cells.size(); ++c) {
        const std::string& text = cells[c];
        if (text.empty()) continue;
        const std::string ref = "r='" + ColumnName(c) + std::to_string(number) + "'";
        if (text[0] == '=')
            xml += "<c " + ref + "><f>" + text.substr(1) + "</f><v>1</v></c>";
        else if (text[0] == '#')
            xml += "<c " + ref + "><v>" + text.substr(1) + "</v></c>";
        else if (text[0] == '%')
            xml += "<c " + ref + " s='1'><v>" + text.substr(1) + "</v></c>";
        else if (text[0] == '!')
            xml += "<c " + ref + " t='e'><v>" + text.substr(1) + "</v></c>";
        else
            xml += "<c " + ref + " t='inlineStr'><is><t>" + text + "</t></is></c>";
    }
    return xml + "</row>";
}

struct WorkbookSheet {
    std::string name;
    std::string xml;  // the whole worksheet part
};

// The members of a workbook of these worksheets (xl/worksheets/sheetN.xml)
// with an optional shared strings part (the content of its sst element) and
// an optional styles part (the content of its styleSheet element).
inline std::vector<ZipMember> WorkbookMembers(const std::vector<WorkbookSheet>& sheets,
                                              const std::string& sharedStrings = "", const std::string& styles = "") {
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
    if (!styles.empty()) {
        relationships.push_back({"rIdT", "styles", "styles.xml"});
        members.push_back({"xl/styles.xml", std::string("<styleSheet xmlns=\"") + kSpreadsheetNamespace + "\">" +
                                                styles + "</styleSheet>"});
    }
    members.push_back({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    members.push_back({"xl/_rels/workbook.xml.rels", RelationshipsXml(relationships)});
    return members;
}

// Writes the workbook below the environment's root; its path.
inline std::string WriteWorkbook(const TestEnvironment& environment, const std::string& name,
                                 const std::vector<WorkbookSheet>& sheets, const std::string& sharedStrings = "",
                                 const std::string& styles = "") {
    const std::filesystem::path path = environment.root() / name;
    return WriteZip(path, WorkbookMembers(sheets, sharedStrings, styles)) ? path.string() : std::string();
}

}  // namespace mivra::test
