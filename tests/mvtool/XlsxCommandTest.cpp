// mvtool xlsx: workbooks written by openpyxl read cell by cell as openpyxl
// reads them (tests/data/xlsx/NAME.cells, written by make_workbooks.py),
// numbers compared as values; the rewritten copies (shared strings,
// rich-text runs, Strict namespaces) read as their original; a refused
// workbook's message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::RunMvtool;
using mivra::test::TestDataPath;

struct CellLine {
    std::string kind;  // flags of mvtool, kind of the reference
    std::string text;
};

// A cell's key joins both words, for instance "0 B2", so equal references on different sheets stay
// apart.
struct SheetCells {
    size_t sheets = 0;
    std::map<std::string, std::string> names;  // by index
    std::map<std::string, CellLine> cells;     // by "INDEX REF"
};

// "sheets N", "sheet INDEX [PATH ROWS] NAME", "cell INDEX REF KIND TEXT".
SheetCells ParseCells(const std::string& text, bool withPathAndRows) {
    // One parser serves both texts: the mvtool output carries a path and a row count before the
    // sheet name, the reference does not.
    SheetCells parsed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, index;
        // On a "sheets" line the second word is the number of sheets, not an index.
        words >> key >> index;
        if (key == "sheets") {
            parsed.sheets = std::stoul(index);
        } else if (key == "sheet") {
            std::string skipped;
            if (withPathAndRows) words >> skipped >> skipped;
            // Drops just the one separating blank, so blanks that begin the name itself are kept
            // and compared.
            words.get();
            std::getline(words, parsed.names[index]);
        } else if (key == "cell") {
            std::string ref;
            CellLine cell;
            words >> ref >> cell.kind;
            // As with the name, only the separator goes. If nothing follows the kind, both reads
            // fail and the text stays empty.
            words.get();
            std::getline(words, cell.text);
            parsed.cells[index + " " + ref] = cell;
        }
    }
    return parsed;
}

// A file that cannot be opened gives an empty text, which the check for at least one expected cell
// then reports.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An ASSERT leaves only this function, so the caller's loop still goes on to the next workbook.
void ExpectReadAsOpenpyxl(const std::string& workbook, const std::string& reference) {
    const auto result = RunMvtool("xlsx " + TestDataPath("xlsx/" + workbook + ".xlsx").string());
    ASSERT_EQ(result.exitCode, 0) << workbook << "\n" << result.output;
    const SheetCells read = ParseCells(result.output, true);
    const SheetCells expected = ParseCells(ReadText(TestDataPath("xlsx/" + reference + ".cells").string()), false);
    ASSERT_GT(expected.cells.size(), 0u) << reference;
    EXPECT_EQ(read.sheets, expected.sheets) << workbook;
    EXPECT_EQ(read.names, expected.names) << workbook;
    // With equal counts, finding every expected cell below also proves that mvtool printed no
    // extra ones.
    EXPECT_EQ(read.cells.size(), expected.cells.size()) << workbook;
    for (const auto& [place, cell] : expected.cells) {
        const auto found = read.cells.find(place);
        ASSERT_NE(found, read.cells.end()) << workbook << " " << place;
        const CellLine& got = found->second;
        // Numbers are compared as doubles because the two writers may spell one value differently,
        // such as 0.1 and 1e-1.
        if (cell.kind == "n") {
            EXPECT_EQ(got.kind, "-") << workbook << " " << place;
            EXPECT_EQ(std::strtod(got.text.c_str(), nullptr), std::strtod(cell.text.c_str(), nullptr))
                << workbook << " " << place << " " << got.text << " " << cell.text;
        } else if (cell.kind == "f") {
            // For a formula only its place and its flag are compared; mvtool is expected to print
            // no text for it.
            EXPECT_EQ(got.kind, "f") << workbook << " " << place;
            EXPECT_EQ(got.text, "") << workbook << " " << place;
        } else {
            // Of the remaining kinds only an error has a flag of its own; the others appear as "-"
            // and must match in text exactly.
            EXPECT_EQ(got.kind, cell.kind == "e" ? "e" : "-") << workbook << " " << place;
            EXPECT_EQ(got.text, cell.text) << workbook << " " << place;
        }
    }
}

}  // namespace

TEST(XlsxCommand, WorkbooksReadCellByCellAsOpenpyxlReadsThem) {
    for (const char* workbook : {"features", "sheets32", "StickHub-all-pos", "coldfire-all-pos", "ecc83-pp-all-pos"})
        ExpectReadAsOpenpyxl(workbook, workbook);
}

TEST(XlsxCommand, RewrittenCopiesReadAsTheirOriginal) {
    // All three copies are held against the one reference of "features", so a difference points at
    // how the copy is stored.
    for (const char* copy : {"features-shared", "features-rich", "features-strict"})
        ExpectReadAsOpenpyxl(copy, "features");
}

TEST(XlsxCommand, ARefusedWorkbookPrintsTheReadersMessage) {
    const auto result = RunMvtool("xlsx " + TestDataPath("xlsx/hostile/nul-name.xlsx").string());
    EXPECT_EQ(result.exitCode, 1);
    // The whole output is compared, so nothing may be printed before or after the message.
    EXPECT_EQ(result.output, "error NUL in ZIP filename\n");
}
