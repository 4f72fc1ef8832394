// The workbook and worksheet reader: sheets, rows, cell references, cell
// types, shared and inline strings, numbers, escapes and the conversions of
// cell texts.

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/pnp/xlsx/XlsxWorkbook.h"
#include "tests/xlsx/XlsxTestFiles.h"

using namespace mivra::test;
using namespace pnp_xlsx;

namespace {

// Makes UTF-16 texts comparable and printable: ASCII stays, and each other code unit becomes "~",
// so a character beyond U+FFFF gives two. Different non-ASCII texts can look alike here, so their
// exact content has to be tested elsewhere.
std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (const char16_t unit : text) narrow += unit < 128 ? static_cast<char>(unit) : '~';
    return narrow;
}

// The rows of the first sheet as "ROW:cell|cell" lines, a cell as its text
// with "=" for a formula, "!" for an error or date and "@" for a number
// shown as a date; or the error text.
std::string Load(const std::vector<WorkbookSheet>& sheets, const std::string& sharedStrings = "",
                 const std::string& styles = "") {
    TestEnvironment environment;
    const std::string path = WriteWorkbook(environment, "book.xlsx", sheets, sharedStrings, styles);
    if (path.empty()) return "(not written)";
    Workbook workbook;
    // Sheets from an earlier use are imitated, so that a load which adds to them or leaves them
    // behind on failure shows up in the result.
    workbook.sheets.resize(3);  // replaced by every load
    std::string error;
    const bool loaded = LoadWorkbook(path.c_str(), workbook, error);
    // A failed load has to leave the workbook without sheets. If it does not, the prefix makes the
    // result differ from every expected message, so each error case in this file that goes through
    // here also checks the clearing.
    if (!loaded) return workbook.sheets.empty() ? error : "(sheets left) " + error;
    std::string dump;
    // Only the first sheet is dumped. front() needs one to exist, and a workbook without
    // worksheets is refused by the load.
    for (const Row& row : workbook.sheets.front().rows) {
        dump += std::to_string(row.number) + ":";
        // The index of a cell is its column, so skipped columns appear as empty texts: cells in B1
        // and D1 give "|2||4".
        for (size_t i = 0; i < row.cells.size(); ++i) {
            const Cell& cell = row.cells[i];
            dump += (i ? "|" : "") + std::string(cell.hasFormula ? "=" : "") + (cell.errorOrDate ? "!" : "") +
                    (cell.shownAsDate ? "@" : "") + Narrow(cell.text);
        }
        dump += "\n";
    }
    return dump;
}

// For tests that need neither styles nor merged ranges: the rows become the only sheet, named
// "Data".
std::string LoadRows(const std::string& sheetData, const std::string& sharedStrings = "") {
    return Load({{"Data", WorksheetXml(sheetData)}}, sharedStrings);
}

}  // namespace

// Rows must ascend and so must the cells within a row; gaps are allowed in both. A row without a
// number follows the one before it, so the row after 5 is 6. A cell has no such default and needs
// its reference, whose row must be that of its row element.
TEST(XlsxWorkbook, RowsAndCellReferencesPlaceEveryCell) {
    // IV is column 256 (9 * 26 + 22) and the last one allowed. Which message a later column gives
    // depends on the value before its last letter: AAA has reached 27 by then and fails as an
    // invalid reference, while IVA has reached 256 and ZZA 702, and both report the column limit.
    const struct {
        const char* sheetData;
        const char* expected;
    } cases[] = {
        {"<row r='5'><c r='A5'><v>1</v></c></row><row><c r='A6'><v>2</v></c></row>", "5:1\n6:2\n"},
        {"<row r='1'/><row r='3'/>", "1:\n3:\n"},
        {"<row r='5'/><row r='5'/>", "Duplicate/unordered row or row limit"},
        {"<row r='0'/>", "Duplicate/unordered row or row limit"},
        {"<row r='1048577'/>", "Integer/index limit exceeded"},
        {"<row r='1'><c r='B1'><v>2</v></c><c r='D1'><v>4</v></c></row>", "1:|2||4\n"},
        {"<row r='1'><c r='IV1'><v>1</v></c></row>", nullptr},
        {"<row r='1'><c r='IW1'/></row>", "Invalid/duplicate/unordered cell reference"},
        {"<row r='1'><c r='AAA1'/></row>", "Invalid/duplicate/unordered cell reference"},
        {"<row r='1'><c r='IVA1'/></row>", "Column limit exceeded"},
        {"<row r='1'><c r='ZZA1'/></row>", "Column limit exceeded"},
        {"<row r='1'><c r='b1'/></row>", "Invalid/duplicate/unordered cell reference"},
        {"<row r='1'><c r='A2'/></row>", "Invalid/duplicate/unordered cell reference"},
        {"<row r='1'><c r='B1'/><c r='A1'/></row>", "Invalid/duplicate/unordered cell reference"},
        {"<row r='1'><c r='A1'/><c r='A1'/></row>", "Invalid/duplicate/unordered cell reference"},
        {"<row r='1'><c r='A'/></row>", "Invalid/duplicate/unordered cell reference"},
        {"<row r='1'><c><v>1</v></c></row>", "Invalid/duplicate/unordered cell reference"},
        {"<row r='1'><c r='A1x'/></row>", "Invalid unsigned integer"},
        {"<row r='1'><x r='A1'/></row>", "Unexpected worksheet row element"},
        {"<c r='A1'/>", "Unexpected sheetData element"},
    };
    for (const auto& c : cases) {
        const std::string result = LoadRows(c.sheetData);
        // A null expectation stands for the cell in column 256, whose 255 empty predecessors would
        // make an unreadable literal: the dump is 255 bars and then the value.
        if (c.expected)
            EXPECT_EQ(result, c.expected) << c.sheetData;
        else
            EXPECT_EQ(result, "1:" + std::string(255, '|') + "1\n") << c.sheetData;
    }
}

// Covers the type attribute of a cell together with the child elements each type accepts. Formula
// cells are marked but lose their cached value: SUM(B1) with the value 3 gives "=" alone.
TEST(XlsxWorkbook, CellTypesGiveTheirTexts) {
    // Index 1 joins its formatted runs and leaves out the phonetic text. Index 2 keeps its outer
    // spaces and decodes the escape _x0041_ to "A". With three strings, index 3 is the first
    // invalid one.
    const std::string shared =
        "<si><t>first</t></si><si><r><t>Hello</t></r><r><rPr/><t>World</t></r>"
        "<rPh><t>phonetic</t></rPh></si><si><t xml:space='preserve'> _x0041_ </t></si>";
    // An escape needs four hex digits and the closing underscore. In "_x0041__x00G1__x0042" only
    // the first part qualifies; the others stay as they are written.
    const struct {
        const char* cell;
        const char* expected;
    } cases[] = {
        {"<c r='A1' t='s'><v>1</v></c>", "HelloWorld"},
        {"<c r='A1' t='s'><v> 2 </v></c>", " A "},
        {"<c r='A1' t='s'><v>3</v></c>", "Invalid shared string index: xl/worksheets/sheet1.xml A1"},
        {"<c r='A1' t='s'/>", "Missing unsigned integer"},
        {"<c r='A1' t='s'><v> </v></c>", "Missing unsigned integer"},
        {"<c r='A1'><f>SUM(B1)</f><v>3</v></c>", "="},
        {"<c r='A1' t='e'><v>#DIV/0!</v></c>", "!#DIV/0!"},
        {"<c r='A1' t='d'><v>2024-01-02</v></c>", "!2024-01-02"},
        {"<c r='A1' t='inlineStr'><is><r><t>in</t></r><r><t>line</t></r></is></c>", "inline"},
        {"<c r='A1' t='inlineStr'/>", ""},
        {"<c r='A1' t='inlineStr'><v>1</v></c>", "Inline string has a numeric/shared value"},
        {"<c r='A1' t='n'><is><t>x</t></is></c>", "Unexpected inline string"},
        {"<c r='A1' t='str'><v>_x0041__x00G1__x0042</v></c>", "A_x00G1__x0042"},
        {"<c r='A1' t='str'><v>_x0000_</v></c>", "NUL in spreadsheet text is unsupported"},
        {"<c r='A1' t='b'><v>1</v></c>", "1"},
        {"<c r='A1' t='b'><v>true</v></c>", "Invalid boolean cell"},
        {"<c r='A1' t='n'><v> 1.5E3 </v></c>", "1500"},
        {"<c r='A1'><v>1E-3</v></c>", "0.001"},
        {"<c r='A1'><v></v></c>", ""},
        {"<c r='A1'><v>1e309</v></c>", "Integer/index limit exceeded"},
        {"<c r='A1'><v>1.2.3</v></c>", "Invalid XML number"},
        {"<c r='A1' t='x'><v>1</v></c>", "Unsupported worksheet cell type: x"},
        {"<c r='A1'><f/><f/></c>", "Duplicate cell formula"},
        {"<c r='A1'><v>1</v><v>1</v></c>", "Duplicate cell value"},
        {"<c r='A1' t='inlineStr'><is/><is/></c>", "Duplicate inline string"},
    };
    for (const auto& c : cases) {
        const std::string result = LoadRows("<row r='1'>" + std::string(c.cell) + "</row>", shared);
        const std::string expected = c.expected;
        // An expectation with a space that does not begin with one is an error message and is
        // compared whole; any other is a cell text and gets the row prefix. " A " begins with a
        // space and so counts as a text. A new cell text with only an inner space would be taken
        // for a message.
        EXPECT_EQ(result,
                  expected.find(' ') != std::string::npos && expected[0] != ' ' ? expected : "1:" + expected + "\n")
            << c.cell;
    }
    EXPECT_EQ(LoadRows("<row r='1'><c r='A1'><v>" + std::string(129, '1') + "</v></c></row>"),
              "Invalid/oversized XML number");
    // The length limit applies to the joined text: 32767 characters and one more from a second t
    // element make 32768, though neither element is too long alone.
    EXPECT_EQ(LoadRows("<row r='1'><c r='A1' t='inlineStr'><is><t>" + std::string(32767, 'a') +
                       "</t><t>b</t></is></c></row>"),
              "Cell/shared string length limit exceeded");
}

TEST(XlsxWorkbook, SheetsAreNamedOnceAndCountedUpTo32) {
    const std::string row = WorksheetXml("<row r='1'><c r='A1'><v>1</v></c></row>");
    // Every sheet gets the same single row, so "1:1" means that the load succeeded, whatever the
    // names are.
    auto sheets = [&](std::vector<std::string> names) {
        std::vector<WorkbookSheet> list;
        for (const std::string& name : names) list.push_back({name, row});
        return Load(list);
    };
    // Sheet names are compared case-sensitively: "Data" and "data" are two sheets.
    EXPECT_EQ(sheets({"Data", "data"}), "1:1\n");
    EXPECT_EQ(sheets({"Data", "Data"}), "Duplicate worksheet or worksheet limit exceeded");
    // An empty name is refused with the same message as a repeated one.
    EXPECT_EQ(sheets({""}), "Duplicate worksheet or worksheet limit exceeded");
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i) names.push_back("S" + std::to_string(i));
    EXPECT_EQ(sheets(names), "1:1\n");
    names.push_back("S32");
    // The first 32 were read completely; the failure leaves none of them.
    EXPECT_EQ(sheets(names), "Duplicate worksheet or worksheet limit exceeded");
    EXPECT_EQ(Load({{"Data", "<worksheet xmlns='" + std::string(kSpreadsheetNamespace) + "'/>"}}),
              "Missing sheetData: xl/worksheets/sheet1.xml");
    // Without the spreadsheet namespace the root itself is refused, before the missing sheetData
    // matters.
    EXPECT_EQ(Load({{"Data", "<worksheet/>"}}), "Invalid worksheet root: xl/worksheets/sheet1.xml");
    EXPECT_EQ(Load({{"Data", "<worksheet xmlns='" + std::string(kSpreadsheetNamespace) +
                                 "'><sheetData/><sheetData/></worksheet>"}}),
              "Duplicate sheetData");
}

TEST(XlsxWorkbook, ChartSheetsAreSkippedAndAWorkbookNeedsAWorksheet) {
    TestEnvironment environment;
    // The worksheet part stays in the archive, but its relationship is replaced by one to a chart
    // sheet. No chart sheet part exists, and the load still does not report a missing part: the
    // type of the relationship alone decides that the sheet is skipped.
    std::vector<ZipMember> members = WorkbookMembers({{"Data", WorksheetXml("")}});
    for (ZipMember& member : members) {
        if (member.name == "xl/_rels/workbook.xml.rels")
            member.bytes = RelationshipsXml({{"rId1", "chartsheet", "chartsheets/sheet1.xml"}});
    }
    const std::filesystem::path path = environment.root() / "chart.xlsx";
    ASSERT_TRUE(WriteZip(path, members));
    Workbook workbook;
    std::string error;
    EXPECT_FALSE(LoadWorkbook(path.string().c_str(), workbook, error));
    EXPECT_EQ(error, "No worksheets in XLSX");
}

// Three readers of numbers with different rules: NormalizeNumber works on the text and accepts an
// exponent, ParseDecimal gives a double and refuses exponents, and ParseUnsigned takes digits up
// to a limit given by the caller.
TEST(XlsxWorkbook, NumbersAndDecimalsFollowTheirStrictForms) {
    // The exponent is applied by moving the decimal point, so digits are kept and not rounded:
    // "-2.50e1" moves it one place and gives "-25.0" with its last zero. Numbers without an
    // exponent keep their leading and trailing zeros; ".5" only gains the zero before its point.
    const struct {
        const char16_t* text;
        const char16_t* normalized;
    } numbers[] = {{u"1.5E3", u"1500"}, {u"1E-3", u"0.001"}, {u".5", u"0.5"},    {u"-2.50e1", u"-25.0"},
                   {u"12", u"12"},      {u"007", u"007"},    {u"1.50", u"1.50"}, {u"-0", u"-0"},
                   {u"+1e+2", u"100"},  {u"1.5e-1", u"0.15"}};
    for (const auto& n : numbers) EXPECT_EQ(Narrow(NormalizeNumber(n.text)), Narrow(n.normalized));
    // The accepted values are exact in binary, so they can be compared without a tolerance. A sign
    // alone counts as empty, and neither spaces nor a decimal comma are accepted.
    const struct {
        const char* text;
        double value;
        const char* message;
    } decimals[] = {
        {"-12.5", -12.5, ""},
        {"+.5", 0.5, ""},
        {"1.", 1, ""},
        {"-", 0, "Empty decimal value"},
        {"", 0, "Empty decimal value"},
        {"1e3", 0, "Invalid decimal value"},
        {"1,5", 0, "Invalid decimal value"},
        {" 1", 0, "Invalid decimal value"},
        {"1.2.3", 0, "Invalid decimal value"},
        {"+-1", 0, "Invalid decimal value"},
    };
    for (const auto& d : decimals) {
        // A refused text throws before the assignment, so the value stays 0, which is what the
        // table lists for those cases.
        double value = 0;
        EXPECT_EQ(ThrownMessage([&] { value = ParseDecimal(d.text); }), d.message) << d.text;
        EXPECT_EQ(value, d.value) << d.text;
    }
    EXPECT_EQ(ThrownMessage([] { ParseDecimal(std::string(129, '1').c_str()); }), "Invalid decimal value");
    // The limit is on the value and not on the number of digits, so leading zeros do no harm; the
    // limit itself is still allowed.
    EXPECT_EQ(ParseUnsigned(u"0001048576", 1048576), 1048576u);
    EXPECT_EQ(ThrownMessage([] { ParseUnsigned(u"1048577", 1048576); }), "Integer/index limit exceeded");
    EXPECT_EQ(ThrownMessage([] { ParseUnsigned(u"-1", 10); }), "Invalid unsigned integer");
}

TEST(XlsxWorkbook, CellTextsConvertToUtf8) {
    // One character for each UTF-8 length: two of two bytes, one of three, and one of four that
    // arrives as a surrogate pair and must be joined before it is encoded.
    EXPECT_EQ(CellTextToUtf8(u"\u00b5\u03a9\u4e2d\U0001F600"), "\xC2\xB5\xCE\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // A surrogate without its partner is refused, be it the low half here or the high half at the
    // end of the text below. Both are built from numbers, because a universal character name may
    // not denote a surrogate.
    EXPECT_EQ(ThrownMessage([] { CellTextToUtf8(std::u16string(1, 0xDC00)); }), "Invalid UTF-16 in COMMENT");
    EXPECT_EQ(ThrownMessage([] { CellTextToUtf8(std::u16string(1, 0xD800)); }), "Invalid UTF-16 in COMMENT");
    EXPECT_EQ(ThrownMessage([] { CellTextToUtf8(std::u16string(1, 0)); }), "NUL in spreadsheet text is unsupported");
    // Only the end of the name decides, in either case of letters. A dot in a folder name does not
    // matter, and "xlsx" without a dot is no extension.
    EXPECT_TRUE(IsXlsxFileName("LIST.XLSX"));
    EXPECT_TRUE(IsXlsxFileName("a.b/list.xlsx"));
    EXPECT_FALSE(IsXlsxFileName("list.xlsx.bak"));
    EXPECT_FALSE(IsXlsxFileName("xlsx"));
}

// A merged range shows its first cell's value in every cell it covers: the
// rows and cells it needs are made, within the workbook's cell budget.
TEST(XlsxWorkbook, EveryCellOfAMergedRangeHoldsItsFirstCellsValue) {
    // Row 2 is absent and A3 has a value of its own, so a range can be seen both to create rows
    // and to overwrite what it covers.
    const std::string rows =
        "<row r='1'><c r='A1' t='inlineStr'><is><t>B</t></is></c><c r='B1'><v>5</v></c></row>"
        "<row r='3'><c r='A3'><v>7</v></c></row>";
    // B1:C2 adds C1, then creates row 2 with an empty A2 to reach columns B and C. A1:A3 replaces
    // the 7 in A3. A range of one cell is valid and changes nothing. A1:IV4000 would cover 256 *
    // 4000 = 1024000 cells, which is over the cell budget.
    const struct {
        std::vector<std::string> merges;
        const char* expected;
    } cases[] = {
        {{"A1:A3"}, "1:B|5\n2:B\n3:B\n"},
        {{"B1:D1"}, "1:B|5|5|5\n3:7\n"},
        {{"B1:C2"}, "1:B|5|5\n2:|5|5\n3:7\n"},
        {{"A3:A5", "A1"}, "1:B|5\n3:7\n4:7\n5:7\n"},
        // An empty first cell spreads nothing.
        {{"C1:C9", "A2:A3"}, "1:B|5\n3:7\n"},
        {{"A1:IV4000"}, "Workbook expanded cell limit exceeded"},
        {{"B1:A1"}, "Invalid merged cell range"},
        {{"A0:A2"}, "Invalid merged cell range"},
        {{"1:2"}, "Invalid merged cell range"},
    };
    for (const auto& c : cases) EXPECT_EQ(Load({{"Data", WorksheetXml(rows, c.merges)}}), c.expected) << c.merges[0];
    // The rows and texts a range would make are counted before any is made.
    EXPECT_EQ(Load({{"Data", WorksheetXml(rows, {"A1:B100101"})}}), "Duplicate/unordered row or row limit");
    const std::string wide =
        "<row r='1'><c r='A1' t='inlineStr'><is><t>" + std::string(32767, 'w') + "</t></is></c></row>";
    // The range covers only 256 * 5 = 1280 cells, but with 32767 characters in each they would
    // hold 41941760: the text budget stops it, not the cell budget.
    EXPECT_EQ(Load({{"Data", WorksheetXml(wide, {"A1:IV5"})}}), "Workbook expanded text limit exceeded");
}

// A number is marked where its style shows it as a date or a time, by a
// built-in format or a format code; texts and other numbers are not.
TEST(XlsxWorkbook, NumbersStyledAsDatesAreMarked) {
    // The s attribute of a cell is a 0-based index into cellXfs, not a format number: s='2' leads
    // to format 164, a date, and s='3' to 165, where "mm" is quoted text.
    const std::string styles =
        "<numFmts><numFmt numFmtId='164' formatCode='yyyy\\-mm\\-dd'/><numFmt numFmtId='165' "
        "formatCode='0.00\"mm\"'/><numFmt numFmtId='14' formatCode='0.0'/></numFmts>"
        "<cellXfs><xf numFmtId='0'/><xf numFmtId='14'/><xf numFmtId='164'/><xf numFmtId='165'/><xf "
        "numFmtId='22'/><xf numFmtId='2'/></cellXfs>";
    // F1 has the date style but holds text, so it stays unmarked. G1 names style 99 of a list of
    // six: this is no error, and the number simply counts as no date.
    const std::string rows =
        "<row r='1'><c r='A1'><v>1</v></c><c r='B1' s='2'><v>1</v></c><c r='C1' s='3'><v>1</v></c>"
        "<c r='D1' s='4'><v>1</v></c><c r='E1' s='5'><v>1</v></c><c r='F1' s='2' t='inlineStr'><is><t>x</t></is></c>"
        "<c r='G1' s='99'><v>1</v></c><c r='H1' s='1'><v>1</v></c></row>";
    // Format 14 is redefined by the workbook as 0.0: no date.
    EXPECT_EQ(Load({{"Data", WorksheetXml(rows)}}, "", styles), "1:1|@1|1|@1|1|x|1|1\n");
    EXPECT_EQ(Load({{"Data", WorksheetXml(rows)}}), "1:1|1|1|1|1|x|1|1\n") << "no styles part, no dates";

    // Date and time letters count only where they act as format codes, not when quoted, escaped by
    // a backslash or skipped by an underscore. Brackets are ignored when they hold a colour or a
    // currency, as the "d" in [Red] shows, but [h] and [mm] are elapsed times and count. An
    // unclosed quote runs to the end of the code.
    const struct {
        const char16_t* code;
        bool date;
    } codes[] = {
        {u"General", false},
        {u"0.00", false},
        {u"#,##0.00;[Red]-#,##0.00", false},
        {u"0.00E+00", false},
        {u"\"d\"0", false},
        {u"0\\d", false},
        {u"[$\u20AC-407]0.00", false},
        {u"@", false},
        {u"d-mmm-yy", true},
        {u"h:mm AM/PM", true},
        {u"[h]:mm:ss", true},
        {u"[mm]", true},
        {u"yyyy", true},
        {u"0.0_m", false},
        {u"\"open", false},
    };
    for (const auto& c : codes) EXPECT_EQ(IsDateFormatCode(c.code), c.date) << Narrow(c.code);
}
