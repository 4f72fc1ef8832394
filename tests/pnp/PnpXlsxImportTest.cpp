// The workbook import of pick-and-place lists: the header search, the strict
// row checks with their part, row and column, and the dispatch's box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/pnp/PickAndPlaceClass.h"
#include "app/pnp/PnpXlsxImport.h"
#include "tests/pnp/PnpTestFiles.h"
#include "tests/xlsx/XlsxTestFiles.h"

using namespace mivra::test;

namespace {

// Builds small workbooks from tables of strings, loads each through the pick-and-place list class
// and compares the outcome with exact values and messages. Sheet turns rows of strings into
// worksheet XML, and Import writes the file, loads it and hands back the list with its error text
// and the boxes shown. The first character of a cell string picks its kind: '#' a number, '=' a
// formula, '!' an error, '%' a number in a date format, and otherwise text. Expected messages
// count rows and columns from 1, so moving a row or cell in a table changes them. The last two
// tests load stored files instead.
struct ImportResult {
    bool read = false;
    std::string error;
    std::vector<std::string> boxes;  // "title|text" of each box shown
    std::unique_ptr<TPickAndPlaceClass> list;
};

// Runs one whole import. The list is returned alive so that tests can look at its items, but the
// environment the file was written in ends with this call, so everything that needs the file must
// happen in Load.
ImportResult Import(const std::vector<WorkbookSheet>& sheets) {
    TestEnvironment environment;
    ImportResult result;
    // The hook holds a reference to the local result. It has to be in place before Load, or a
    // refusal's box would not be recorded.
    SetPnpMessageBox(
        [&](const std::string& title, const std::string& text) { result.boxes.push_back(title + "|" + text); });
    // kDateStyles gives the workbook the number formats that '%' cells refer to; the date cases
    // depend on it.
    const std::string path = WriteWorkbook(environment, "list.xlsx", sheets, "", kDateStyles);
    result.list = std::make_unique<TPickAndPlaceClass>(path.c_str(), 0, -1);
    result.read = result.list->Load();
    result.error = result.list->ErrorText;
    // Taken out before returning, since the lambda refers to a local and a later box would write
    // through a dead reference.
    SetPnpMessageBox(nullptr);
    return result;
}

// The position here gives the column in expected messages: Mid X is 2, Mid Y 3, Layer 4, Rotation
// 5 and Comment 6.
const std::vector<std::string> kHeader = {"Designator", "Mid X", "Mid Y", "Layer", "Rotation", "Comment"};

// Row r of the table becomes sheet row first + r, so with the default, rows[11] is reported as row
// 12. An empty inner vector still uses up a row number.
std::string Sheet(const std::vector<std::vector<std::string>>& rows, uint32_t first = 1) {
    std::string data;
    for (size_t r = 0; r < rows.size(); ++r) data += RowXml(first + static_cast<uint32_t>(r), rows[r]);
    return WorksheetXml(data);
}

}  // namespace

// Sheet rows are 1 title, 2 header, 3 first part, 4 empty, 5 second part. The title and the empty
// row must be passed over without an error, and a clean read must show no box.
TEST(PnpXlsxImport, AWorkbookGivesItsComponentsInReadingOrder) {
    const ImportResult result = Import({{"Parts", Sheet({{"Title"},
                                                         kHeader,
                                                         {"r\xCE\xA9"
                                                          "1",
                                                          "#12.5", "#-3", "B", "#90", "\xCE\xA9 1k"},
                                                         {},
                                                         {"C2", "12,5 mm", "#1E-1", "", "#-45.5", "\xE4\xB8\xAD"}})}});
    ASSERT_TRUE(result.read) << result.error;
    EXPECT_TRUE(result.boxes.empty());
    const TPickAndPlaceClass& list = *result.list;
    // Stops the test on a wrong count, because the checks below index Items[0] and Items[1].
    ASSERT_EQ(list.Count(), 2);
    // Every text column reaches the parsers as UTF-8: no '?' for a character
    // above U+00FF in a designator.
    EXPECT_STREQ(list.Items[0].Designator,
                 "R\xCE\xA9"
                 "1");
    EXPECT_EQ(list.Items[0].Layer, 'B');
    // Coordinates without a unit are taken here as millimetres and stored in inches: 12.5 / 25.4
    // is about 0.492.
    EXPECT_NEAR(list.Items[0].MidX, 12.5 / 25.4, 1e-12);
    // Y is stored with its sign turned: the cell holds -3 and the item 3 / 25.4. The second part
    // shows the same for a top part, where 1E-1 becomes -0.1 / 25.4. Rotation keeps its sign.
    EXPECT_NEAR(list.Items[0].MidY, 3 / 25.4, 1e-12);
    EXPECT_EQ(list.Items[0].Rotation, 90);
    EXPECT_STREQ(list.Items[0].Comment, "\xCE\xA9 1k");
    // The Layer cell of this row is blank, and the part goes to the top.
    EXPECT_EQ(list.Items[1].Layer, 'T');
    // Counts components from 0, not sheet rows: this part stands in sheet row 5.
    EXPECT_EQ(list.Items[1].RowIndex, 1);
    // The cell is the text "12,5 mm", so the decimal comma and the unit are both read, giving the
    // same X as the numeric cell of the first part.
    EXPECT_NEAR(list.Items[1].MidX, 12.5 / 25.4, 1e-12);
    EXPECT_NEAR(list.Items[1].MidY, -0.1 / 25.4, 1e-12);
    EXPECT_EQ(list.Items[1].Rotation, -45.5);
    EXPECT_STREQ(list.Items[1].Comment, "\xE4\xB8\xAD");
    EXPECT_EQ(list.TopCount, 1);
    EXPECT_EQ(list.BottomCount, 1);
    EXPECT_TRUE(list.HasComponents());
    EXPECT_FALSE(list.XlsxNumbers);
}

TEST(PnpXlsxImport, ARefusedRowIsNamedByPartRowAndColumnInTheDispatchBox) {
    std::vector<std::vector<std::string>> rows(13);
    rows[0] = {"Designator", "X", "Y", "Rotation"};
    rows[0] = {"Designator", "Mid X", "Mid Y", "Rotation"};
    for (size_t r = 1; r < 13; ++r) rows[r] = {"R" + std::to_string(r), "#1", "#2", "#0"};
    // Index 11 is sheet row 12, and the formula is its third cell, hence "row 12, column 3" below.
    rows[11] = {"R11", "#1", "=B2*2", "#0"};
    const ImportResult result = Import({{"Sheet1", Sheet(rows)}});
    EXPECT_FALSE(result.read);
    const std::string text =
        "xl/worksheets/sheet1.xml row 12, column 3: Formulas in imported fields are not supported. Export values "
        "instead.";
    EXPECT_EQ(result.error, text);
    // Exactly one box: the import must not report the refusal a second time on its way out.
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0], "Pick & Place XLSX import|" + text);
    // Ten good rows come before the refused one, and none of them may stay: a refusal leaves the
    // list empty and its found columns cleared.
    EXPECT_EQ(result.list->Count(), 0);
    EXPECT_EQ(result.list->FoundColumns, 0u);
    EXPECT_FALSE(result.list->XlsxNumbers);
}

TEST(PnpXlsxImport, RowsAreCheckedStrictly) {
    // Each case is a header in row 1 and one data row in row 2, so a case's error starts at the
    // column number. Where a designator or coordinate is missing, the column named is the last one
    // of the header (6, or 5 in the Ref/Mid case), not the blank cell. The coordinate limit lies
    // between "-12345678.1234" with 14 characters, which is read, and "-123456789.1234" with 15,
    // which is refused.
    const std::string context = "xl/worksheets/sheet1.xml row 2, column ";
    const struct {
        std::vector<std::string> header;
        std::vector<std::string> row;
        std::string error;  // "" when the row is read
    } cases[] = {
        {kHeader, {"R1", "#1", "#2", "T", "#0", "12,5"}, ""},
        {kHeader, {"R1", "12,5 mm", "#2", "T", "#0"}, ""},
        {kHeader, {"R1", "#1", "#2", "T", "12,5"}, "5: Unsupported numeric value or unit"},
        {kHeader, {"R1", "#1", "#2", "T", "1.5 deg"}, "5: Unsupported numeric value or unit"},
        {kHeader,
         {"R1", "#1", "#2", "T", ""},
         "5: Invalid number or coordinate precision exceeds the existing P&P reader limit"},
        {kHeader,
         {"R1", "-123456789.1234", "#2", "T", "#0"},
         "2: Invalid number or coordinate precision exceeds the existing P&P reader limit"},
        {kHeader, {"R1", "-12345678.1234", "#2", "T", "#0"}, ""},
        {kHeader, {"R1", "1 mils", "#2", "T", "#0"}, ""},
        {kHeader, {"R1", "1 mic", "#2", "T", "#0"}, "2: Unsupported numeric value or unit"},
        {kHeader, {"R1", "1 INCH", "#2", "T", "#0"}, ""},
        {kHeader, {"R1", "#1", "!#N/A", "T", "#0"}, "3: Error/date cell in an imported field"},
        {kHeader, {"", "#1", "#2", "T", "#0"}, "6: Component row is missing Designator or X/Y coordinates"},
        {kHeader, {"R1", "#1", "", "T", "#0"}, "6: Component row is missing Designator or X/Y coordinates"},
        // Text in an unmapped column alone does not skip the row: its
        // Rotation, checked before the row's completeness, is empty.
        {kHeader,
         {"", "", "", "", "", "", "x"},
         "5: Invalid number or coordinate precision exceeds the existing P&P reader limit"},
        {kHeader, {"R1", "#1", "#2", "T", "#0", std::string(127, 'a')}, ""},
        {kHeader,
         {"R1", "#1", "#2", "T", "#0", std::string(128, 'a')},
         "6: COMMENT exceeds the UTF-8 byte capacity of the P&P field"},
        {kHeader,
         {"R1", "#1", "#2", "T", "#0",
          [] {
              std::string cjk;
              // 64 characters of 3 bytes make 192 bytes. The field takes 127, so this fails only
              // if bytes are counted and not characters.
              for (int i = 0; i < 64; ++i) cjk += "\xE4\xB8\xAD";
              return cjk;
          }()},
         "6: COMMENT exceeds the UTF-8 byte capacity of the P&P field"},
        {kHeader,
         {std::string(255, 'R'), "#1", "#2", "T", "#0"},
         "1: Imported cell exceeds the existing P&P field length limit"},
        // The pair a row needs is Mid while a Mid X column exists.
        {{"Designator", "Rotation", "Ref X", "Ref Y", "Mid X"},
         {"R1", "#0", "#1", "#2", "#3"},
         "5: Component row is missing Designator or X/Y coordinates"},
        {{"Designator", "Rotation", "Ref X", "Ref Y"}, {"R1", "#0", "#1", "#2"}, ""},
    };
    for (const auto& c : cases) {
        const ImportResult result = Import({{"Sheet1", Sheet({c.header, c.row})}});
        EXPECT_EQ(result.read, c.error.empty()) << c.row[0] << " " << result.error;
        if (!c.error.empty()) {
            EXPECT_EQ(result.error, context + c.error) << c.row[1];
        }
    }
}

// The limit counts rows present in the XML, not row numbers, and a sheet whose header lies beyond
// it counts as having none.
TEST(PnpXlsxImport, TheHeaderIsSoughtInTheFirst64ListedRowsOfEachSheet) {
    const std::vector<std::string> row = {"R1", "#1", "#2", "T", "#0"};
    // 69 note rows put the header at the 70th listed row, past the 64 searched.
    std::vector<std::vector<std::string>> late(69, std::vector<std::string>{"note"});
    late.push_back(kHeader);
    late.push_back(row);
    const std::string none =
        "No unambiguous Pick & Place header (Designator, X/Y coordinates and Rotation) found in the first 64 rows.";
    EXPECT_EQ(Import({{"S", Sheet(late)}}).error, none);
    // Rows 1 and 70 only: the header is the second listed row.
    const std::string sparse = WorksheetXml(RowXml(1, {"note"}) + RowXml(70, kHeader) + RowXml(71, row));
    EXPECT_TRUE(Import({{"S", sparse}}).read);
    // Every sheet with a header gives its placements.
    const ImportResult two = Import({{"A", Sheet({kHeader, row})}, {"B", Sheet({{"x"}, kHeader, row})}});
    ASSERT_TRUE(two.read) << two.error;
    // One placement from each sheet; the header stands in row 1 of the first and row 2 of the
    // second.
    EXPECT_EQ(two.list->Count(), 2);
    // A second header in the same sheet is an ordinary (refused) row.
    EXPECT_EQ(Import({{"S", Sheet({kHeader, row, kHeader})}}).error,
              "xl/worksheets/sheet1.xml row 3, column 2: Invalid number or coordinate precision exceeds the existing "
              "P&P reader limit");
    // A header with nothing below it has its own message, distinct from a header not found.
    EXPECT_EQ(Import({{"S", Sheet({kHeader})}}).error, "The Pick & Place worksheet contains no components");
    // Without a Y column the row does not qualify as a header, so the search ends with the same
    // message as for a late one.
    EXPECT_EQ(Import({{"S", Sheet({{"Designator", "Mid X", "Rotation"}, row})}}).error, none);
    // An unknown cell type ends the import with its own message, although this sheet has no header
    // either.
    EXPECT_EQ(Import({{"S", WorksheetXml("<row r='1'><c r='A1' t='q'/></row>")}}).error,
              "Unsupported worksheet cell type: q");
}

// Workbooks read as the spreadsheet shows them: a merged side cell gives
// every row it covers that side; a number shown as a date is no number;
// sheets named after a side hold that side's parts.
TEST(PnpXlsxImport, MergedCellsDatesAndSheetsPerSide) {
    // Without a Layer column the side can come only from the worksheet's name.
    const std::vector<std::string> noLayer = {"Designator", "Mid X", "Mid Y", "Rotation"};
    // Only D2 holds "Bottom"; D3 and D4 are blank. With D2:D4 merged all three parts are on the
    // bottom, while D2:D3 leaves row 4 without a side, so R3 goes to the top and the list's note
    // names that row.
    auto merged = [&](const std::string& ref) {
        return WorksheetXml(RowXml(1, kHeader) + RowXml(2, {"R1", "#1", "#2", "Bottom", "#0"}) +
                                RowXml(3, {"R2", "#1", "#2", "", "#0"}) + RowXml(4, {"R3", "#1", "#2", "", "#0"}),
                            {ref});
    };
    // A sheet's name fills in blank side cells and may agree with filled ones, but a cell that
    // contradicts it is refused. A lone sheet may have any name, as "Parts" does; once two sheets
    // hold placements, one with neither a Layer column nor a side in its name is refused.
    const struct {
        const char* name;
        std::vector<WorkbookSheet> sheets;
        std::string sides;  // per component in reading order; "" when refused
        std::string error;  // the refusal, or the note of a read list
    } cases[] = {
        {"merged side", {{"Parts", merged("D2:D4")}}, "BBB", ""},
        {"merged side, short",
         {{"Parts", merged("D2:D3")}},
         "BBT",
         "placed on top without a side: xl/worksheets/sheet1.xml row 4"},
        {"date in rotation",
         {{"Parts", Sheet({kHeader, {"R1", "#1", "#2", "T", "%1"}})}},
         "",
         "xl/worksheets/sheet1.xml row 2, column 5: Number shown as a date or time in an imported field"},
        {"date in X",
         {{"Parts", Sheet({kHeader, {"R1", "%1", "#2", "T", "#0"}})}},
         "",
         "xl/worksheets/sheet1.xml row 2, column 2: Number shown as a date or time in an imported field"},
        {"sheets per side",
         {{"Top", Sheet({noLayer, {"R1", "#1", "#2", "#0"}, {"R2", "#1", "#2", "#0"}})},
          {"Bottom Side", Sheet({noLayer, {"R3", "#1", "#2", "#0"}})}},
         "TTB",
         ""},
        {"sheet side and a blank side cell",
         {{"Top", Sheet({kHeader, {"R1", "#1", "#2", "", "#0"}})},
          {"Bottom", Sheet({kHeader, {"R2", "#1", "#2", "", "#0"}, {"R3", "#1", "#2", "B", "#0"}})}},
         "TBB",
         ""},
        {"side cell against the sheet",
         {{"Top", Sheet({kHeader, {"R1", "#1", "#2", "", "#0"}})},
          {"Bottom", Sheet({kHeader, {"R2", "#1", "#2", "Top", "#0"}})}},
         "",
         "xl/worksheets/sheet2.xml row 2, column 4: Side \"Top\" disagrees with the worksheet \"Bottom\""},
        {"two sheets, one without a side",
         {{"Top", Sheet({noLayer, {"R1", "#1", "#2", "#0"}})}, {"More", Sheet({noLayer, {"R2", "#1", "#2", "#0"}})}},
         "",
         "Worksheet \"More\" holds placements but names no side: name it Top or Bottom, or give it a Layer column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportResult result = Import(c.sheets);
        // An empty sides string stands for a refusal, so a case that is meant to be read has to
        // list at least one part.
        ASSERT_EQ(result.read, !c.sides.empty()) << result.error;
        if (!result.read) {
            EXPECT_EQ(result.error, c.error);
            continue;
        }
        std::string sides;
        for (const PNP_COMPONENT_STRUCT& record : result.list->Items) sides += record.Layer;
        EXPECT_EQ(sides, c.sides);
        // For a list that was read, the error column holds the expected note, and "" demands that
        // there is none.
        EXPECT_EQ(result.list->Note, c.error);
        EXPECT_EQ(result.list->BottomCount, std::count(sides.begin(), sides.end(), 'B'));
    }
}

TEST(PnpXlsxImport, CellContextNamesPartRowAndColumn) {
    pnp_xlsx::Sheet sheet;
    sheet.path = "xl/worksheets/sheet1.xml";
    // The row is passed as it is shown, the column counted from 0: index 2 prints as column 3.
    EXPECT_EQ(FormatCellContext(sheet, 12, 2), "xl/worksheets/sheet1.xml row 12, column 3: ");
    // The second argument admits a decimal comma and a unit. Without it only a plain number with a
    // point passes, though blanks around it are allowed; a second point is refused either way.
    EXPECT_NO_THROW(ValidateNumberCell("  -1.5  ", false));
    EXPECT_NO_THROW(ValidateNumberCell("+1,5 Mil", true));
    EXPECT_THROW(ValidateNumberCell("1,5", false), std::runtime_error);
    EXPECT_THROW(ValidateNumberCell("1.5.", true), std::runtime_error);
    // Long fractions are rounded to 14 characters in all, sign and point included, which is the
    // longest coordinate the row check above accepts. Rounding can add a digit before the point:
    // 99.999999999999999 becomes 100 and so keeps 10 places, not 11. Text with a unit, whole
    // numbers and numbers with at most 13 significant digits stay as written, even when they are
    // longer than 14 characters.
    const struct {
        const char* text;
        const char* fitted;
    } numbers[] = {
        {"-94.99479599999999", "-94.9947960000"},
        {"0.30000000000000004", "0.300000000000"},
        {"99.999999999999999", "100.0000000000"},
        {"-123456789.1234", "-123456789.1234"},          // 13 significant digits: as written
        {"-1234567890123.5678", "-1234567890123.5678"},  // no fraction place fits
        {"12345678901234567", "12345678901234567"},
        {"1.2345678901234567 mm", "1.2345678901234567 mm"},
        {"0.000012345678901234567", "0.000012345679"},
    };
    for (const auto& n : numbers) EXPECT_EQ(FitSpreadsheetNumber(n.text), n.fitted) << n.text;
}

// KiCad's CSV position files, saved as workbooks by openpyxl with numeric
// coordinate and rotation cells (tests/data/xlsx/make_workbooks.py), give
// the lists their CSV files give.
TEST(PnpXlsxImport, PlacementWorkbooksGiveTheListsOfTheirCsvFiles) {
    const struct {
        const char* csv;
        const char* workbook;
    } files[] = {
        {"kicad/positions/StickHub-all-pos.csv", "xlsx/StickHub-all-pos.xlsx"},
        {"kicad/positions/coldfire-all-pos.csv", "xlsx/coldfire-all-pos.xlsx"},
        {"kicad/ecc83-pp-all-pos.csv", "xlsx/ecc83-pp-all-pos.xlsx"},
    };
    for (const auto& f : files) {
        const auto csv = LoadList(TestDataPath(f.csv).string());
        const auto workbook = LoadList(TestDataPath(f.workbook).string());
        // Two lists that both failed to load would agree in everything below, so each must hold
        // components first.
        ASSERT_TRUE(csv->HasComponents()) << f.csv;
        ASSERT_TRUE(workbook->HasComponents()) << f.workbook << " " << workbook->ErrorText;
        // Must stop the test on a difference, since the loop indexes both lists by the CSV's
        // count.
        ASSERT_EQ(workbook->Count(), csv->Count()) << f.workbook;
        EXPECT_EQ(workbook->FoundColumns, csv->FoundColumns) << f.workbook;
        EXPECT_EQ(workbook->TopCount, csv->TopCount) << f.workbook;
        EXPECT_EQ(workbook->BottomCount, csv->BottomCount) << f.workbook;
        EXPECT_EQ(workbook->Units, csv->Units) << f.workbook;
        for (int i = 0; i < csv->Count(); ++i) {
            const PNP_COMPONENT_STRUCT& a = csv->Items[i];
            const PNP_COMPONENT_STRUCT& b = workbook->Items[i];
            EXPECT_STREQ(b.Designator, a.Designator) << f.workbook << " " << i;
            EXPECT_STREQ(b.Footprint, a.Footprint) << a.Designator;
            EXPECT_STREQ(b.Comment, a.Comment) << a.Designator;
            EXPECT_EQ(b.Layer, a.Layer) << a.Designator;
            EXPECT_EQ(b.RowIndex, a.RowIndex) << a.Designator;
            // Compared with a tolerance because a numeric cell can carry other digits than the CSV
            // field, such as -94.99479599999999, and is rounded before it is parsed.
            EXPECT_NEAR(b.RefX, a.RefX, 1e-9) << a.Designator;
            EXPECT_NEAR(b.RefY, a.RefY, 1e-9) << a.Designator;
            EXPECT_NEAR(b.Rotation, a.Rotation, 1e-9) << a.Designator;
        }
    }
}

// The archives of tests/data/xlsx/hostile (make_workbooks.py): each refused
// with its message, leaving no sheets and no components.
TEST(PnpXlsxImport, HostileArchivesAreRefusedWithTheirMessage) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        // Stops at the declared 4,096 bytes of a part inflating to 64 MiB.
        {"bomb-small-size", "ZIP CRC/size mismatch: xl/worksheets/sheet1.xml"},
        // Refused before inflating: the data does not inflate.
        {"declared-over-limit", "XLSX decompression limit exceeded: xl/worksheets/sheet1.xml"},
        // Three sheets of 32 MiB read, the fourth over the 128 MiB budget.
        {"many-over-one-bomb", "XLSX decompression limit exceeded: xl/worksheets/sheet4.xml"},
        {"members-10001", "Invalid ZIP directory or entry limit exceeded"},
        {"encrypted", "Encrypted XLSX part: xl/worksheets/sheet1.xml"},
        {"bzip2", "Unsupported ZIP compression: _rels/.rels"},
        {"crc", "ZIP CRC/size mismatch: xl/worksheets/sheet1.xml"},
        {"dotdot", "Relationship escapes package root"},
        {"nul-name", "NUL in ZIP filename"},
    };
    // Each archive is read twice: by the workbook reader alone, then through the list, which must
    // pass the reader's message on unchanged.
    for (const auto& c : cases) {
        const std::string path = TestDataPath(std::string("xlsx/hostile/") + c.file + ".xlsx").string();
        pnp_xlsx::Workbook workbook;
        std::string error;
        EXPECT_FALSE(pnp_xlsx::LoadWorkbook(path.c_str(), workbook, error)) << c.file;
        EXPECT_EQ(error, c.message) << c.file;
        // Holds even when earlier sheets were read before the refusal, as in the archive whose
        // fourth sheet goes over the budget.
        EXPECT_TRUE(workbook.sheets.empty()) << c.file;
        // Skips only the second reading, which would inflate three sheets of 32 MiB again. The
        // std::string is needed to compare the text and not the pointers.
        if (std::string(c.file) == "many-over-one-bomb") continue;  // read once is enough
        const auto list = LoadList(path);
        EXPECT_EQ(list->ErrorText, c.message) << c.file;
        EXPECT_EQ(list->Count(), 0) << c.file;
    }
}
