/*
 * Turns a workbook into sheets of rows and cells with plain text values, and converts such text
 * further. LoadWorkbook is the entry and turns exceptions into an error text. Below it
 * ReadWorkbook follows the package relationships to the workbook part, loads the shared strings
 * and date styles that cells refer to by index, and parses the sheets in workbook order. Within a
 * sheet the cells are read first and merged ranges are spread afterwards. One WorkbookCounters
 * object goes through all of it, so the cell and text limits hold for the workbook rather than for
 * a sheet.
 */
#include "app/pnp/xlsx/XlsxWorkbook.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <stdexcept>

#include "app/core/Utf8Text.h"
#include "app/pnp/xlsx/XlsxPackage.h"
#include "app/pnp/xlsx/Xml.h"
#include "app/pnp/xlsx/XmlText.h"

namespace pnp_xlsx {

namespace {

// Counts the digits before and after the point together, leading zeros included, in
// NormalizeNumber and ParseDecimal alike.
constexpr size_t kMaxNumberDigits = 128;
constexpr uint32_t kMaxExponent = 308;

// The running totals of one load, across all its sheets.
struct WorkbookCounters {
    // Includes the empty cells made to fill gaps between listed ones, since they take memory too.
    uint64_t cells = 0;
    uint64_t textUnits = 0;
};

bool IsHexDigit(char16_t unit) {
    return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'F') || (unit >= u'a' && unit <= u'f');
}

// Expects a unit that IsHexDigit accepted. The comparisons rely on digits, capitals and small
// letters following one another in that order.
unsigned HexValue(char16_t unit) {
    if (unit <= u'9') return unit - u'0';
    if (unit <= u'F') return unit - u'A' + 10;
    return unit - u'a' + 10;
}

// Joins the "t" texts in document order and goes down into "r" runs, so a string split by
// formatting comes out whole. Other children are passed over, so their text does not get into the
// value. The limit is tested after each child, before the joined text can grow much beyond it.
std::u16string CollectRunText(const Xml& document, const Node& node) {
    std::u16string joined;
    for (const uint32_t index : node.children) {
        const Node& child = document.nodes[index];
        if (IsSpreadsheetElement(child, u"t"))
            joined += child.text;
        else if (IsSpreadsheetElement(child, u"r"))
            joined += CollectRunText(document, child);
        // This bounds the text before escapes are decoded; DecodeEscapes applies the same limit
        // again to its own result.
        Require(joined.size() <= kMaxCellTextUnits, "Cell/shared string length limit exceeded");
    }
    return joined;
}

// The shared strings of the workbook part's relationships; empty without a
// shared strings part.
// The one internal relationship of that type, null when there is none.
const Relationship* FindRelationship(const Relationships& relationships, const char* type, const char* ambiguous) {
    const Relationship* found = nullptr;
    for (const auto& [id, relationship] : relationships) {
        if (!IsRelationshipType(relationship.type, type)) continue;
        // The scan goes on after the first match so that a second one is noticed and refused,
        // instead of the order of the Ids deciding which part is read.
        Require(!found && !relationship.external, ambiguous);
        found = &relationship;
    }
    return found;
}

std::vector<std::u16string> ReadSharedStrings(Package& package, const Relationships& relationships) {
    const Relationship* found =
        FindRelationship(relationships, "sharedStrings", "Ambiguous/external shared strings relationship");
    std::vector<std::u16string> strings;
    if (!found) return strings;
    const Xml document(ReadPart(package, found->target));
    const Node& root = document.nodes.front();
    Require(IsSpreadsheetElement(root, u"sst"), "Invalid sharedStrings root");
    for (const uint32_t index : root.children) {
        const Node& item = document.nodes[index];
        // Skipped elements take no index: a string's place in the vector has to equal the number a
        // cell of type "s" gives.
        if (!IsSpreadsheetElement(item, u"si")) continue;
        Require(strings.size() < kMaxSharedStrings, "Shared string count limit exceeded");
        strings.push_back(DecodeEscapes(CollectRunText(document, item)));
    }
    return strings;
}

// Per cell style (the index a cell's "s" names): whether it shows a number
// as a date or a time.
using DateStyles = std::vector<bool>;

bool IsBuiltInDateFormat(uint32_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// The styles part of the workbook part's relationships; no styles without
// one.
DateStyles ReadDateStyles(Package& package, const Relationships& relationships) {
    const Relationship* found = FindRelationship(relationships, "styles", "Ambiguous/external styles relationship");
    DateStyles styles;
    if (!found) return styles;
    const Xml document(ReadPart(package, found->target));
    const Node& root = document.nodes.front();
    Require(IsSpreadsheetElement(root, u"styleSheet"), "Invalid styles root");
    // Each element of that name in each section of that name, in order.
    auto each = [&](std::u16string_view sectionName, std::u16string_view elementName, const auto& visit) {
        for (const uint32_t index : root.children) {
            const Node& section = document.nodes[index];
            if (!IsSpreadsheetElement(section, sectionName)) continue;
            for (const uint32_t child : section.children)
                if (IsSpreadsheetElement(document.nodes[child], elementName)) visit(document.nodes[child]);
        }
    };
    std::map<uint32_t, bool> customDates;  // numFmtId: its code shows a date
    each(u"numFmts", u"numFmt", [&](const Node& format) {
        Require(customDates.size() < kMaxNumberFormats, "Number format count limit exceeded");
        // When an id is defined twice, the later definition replaces the earlier one.
        customDates[ParseUnsigned(GetAttribute(format, u"numFmtId"), UINT32_MAX)] =
            IsDateFormatCode(GetAttribute(format, u"formatCode"));
    });
    // Runs after the formats whatever the order of the sections in the part, because the lookup
    // below needs the complete map.
    each(u"cellXfs", u"xf", [&](const Node& xf) {
        Require(styles.size() < kMaxCellStyles, "Cell style count limit exceeded");
        const std::u16string_view idText = GetAttribute(xf, u"numFmtId");
        const uint32_t id = idText.empty() ? 0 : ParseUnsigned(idText, UINT32_MAX);
        const auto custom = customDates.find(id);
        // A format defined in the workbook takes precedence; the built-in ranges are asked only
        // for ids without one.
        styles.push_back(custom != customDates.end() ? custom->second : IsBuiltInDateFormat(id));
    });
    return styles;
}

// Whether the cell's style (its "s", style 0 without one) shows numbers as
// dates; a style the workbook does not define shows none.
bool ShowsAsDate(const Node& element, const DateStyles& styles) {
    const std::u16string_view text = GetAttribute(element, u"s");
    size_t style = 0;
    for (const char16_t unit : text) {
        // Testing the range before each further digit also keeps the multiplication from
        // overflowing. With 12 styles, "10" goes 1, 10 and is found, while "123" stops at its
        // third digit because 12 is already outside.
        if (unit < u'0' || unit > u'9' || style >= styles.size()) return false;
        style = style * 10 + (unit - u'0');
    }
    return style < styles.size() && styles[style];
}

// The column of a cell reference, checked against the row; "A1" is 1.
uint32_t ReadCellColumn(std::u16string_view reference, const Row& row, uint32_t lastColumn) {
    uint32_t column = 0;
    size_t i = 0;
    for (; i < reference.size() && reference[i] >= u'A' && reference[i] <= u'Z'; ++i) {
        Require(column < kMaxColumns, "Column limit exceeded");
        column = column * 26 + (reference[i] - u'A' + 1);
    }
    const char* invalid = "Invalid/duplicate/unordered cell reference";
    // Columns must rise strictly within a row; ReadCell relies on this when it computes the growth
    // of the row.
    Require(column > lastColumn && column <= kMaxColumns && i < reference.size(), invalid);
    Require(ParseUnsigned(reference.substr(i), kMaxRowNumber) == row.number, invalid);
    return column;
}

// The cell's text by its type (the cell has no formula).
std::u16string TypedCellText(std::u16string_view type, std::u16string_view value, bool hasValue,
                             const std::u16string& inlineText, bool hasInline, Cell& cell,
                             const std::vector<std::u16string>& sharedStrings, const std::string& path,
                             std::u16string_view reference) {
    if (type == u"inlineStr") {
        Require(!hasValue, "Inline string has a numeric/shared value");
        return inlineText;
    }
    Require(!hasInline, "Unexpected inline string");
    if (type == u"s") {
        // Values up to and including the limit pass ParseUnsigned; the comparison with the real
        // number of strings follows.
        const uint32_t index = ParseUnsigned(TrimXmlSpace(value), kMaxSharedStrings);
        // The condition is tested outside Require so that the message is put together only for a
        // bad index, not for each string cell.
        if (index >= sharedStrings.size())
            Require(false, "Invalid shared string index: " + path + " " + ToAsciiName(reference));
        return sharedStrings[index];
    }
    if (type.empty() || type == u"n") {
        const std::u16string_view trimmed = TrimXmlSpace(value);
        // A styled cell without a value is legal and gives empty text, whereas NormalizeNumber
        // would throw on it.
        return trimmed.empty() ? std::u16string() : NormalizeNumber(trimmed);
    }
    if (type == u"str") return DecodeEscapes(value);
    if (type == u"b") {
        Require(value == u"0" || value == u"1", "Invalid boolean cell");
        return std::u16string(value);
    }
    if (type == u"e" || type == u"d") {
        cell.errorOrDate = true;
        return std::u16string(value);
    }
    // Require throws here; the return after it merely completes the function for the compiler.
    Require(false, "Unsupported worksheet cell type: " + ToAsciiName(type));
    return {};
}

// Appends one cell to the row. Cells left out of the file become empty ones, so that column c is
// found at index c - 1.
void ReadCell(const Xml& document, const Node& element, Row& row, uint32_t& lastColumn,
              const std::vector<std::u16string>& sharedStrings, const DateStyles& styles, const std::string& path,
              WorkbookCounters& counters) {
    Require(IsSpreadsheetElement(element, u"c"), "Unexpected worksheet row element");
    const std::u16string_view reference = GetAttribute(element, u"r");
    const uint32_t column = ReadCellColumn(reference, row, lastColumn);
    lastColumn = column;
    // The row holds lastColumn cells at this point and column is larger. After "A1", a cell "D1"
    // grows the row from 1 to 4, and all 3 new cells are counted.
    const uint64_t growth = column - row.cells.size();
    Require(growth <= kMaxWorkbookCells - counters.cells, "Workbook expanded cell limit exceeded");
    counters.cells += growth;
    row.cells.resize(column);
    // Taken after the resize, which may move the cells.
    Cell& cell = row.cells.back();

    const std::u16string_view type = GetAttribute(element, u"t");
    std::u16string_view value;
    std::u16string inlineText;
    bool hasValue = false, hasInline = false;
    for (const uint32_t index : element.children) {
        const Node& child = document.nodes[index];
        if (IsSpreadsheetElement(child, u"f")) {
            Require(!cell.hasFormula, "Duplicate cell formula");
            cell.hasFormula = true;
        } else if (IsSpreadsheetElement(child, u"v")) {
            Require(!hasValue, "Duplicate cell value");
            hasValue = true;
            value = child.text;
        } else if (IsSpreadsheetElement(child, u"is")) {
            Require(!hasInline, "Duplicate inline string");
            hasInline = true;
            inlineText = DecodeEscapes(CollectRunText(document, child));
        }
    }
    // A formula's stored result is not used: the cell keeps empty text and carries just the flag.
    // The return comes before the type checks, so they do not apply to formula cells.
    if (cell.hasFormula) return;
    cell.text = TypedCellText(type, value, hasValue, inlineText, hasInline, cell, sharedStrings, path, reference);
    // Only numbers can be shown as dates; digits in a string cell stay text whatever style the
    // cell has.
    cell.shownAsDate = (type.empty() || type == u"n") && !cell.text.empty() && ShowsAsDate(element, styles);
    Require(cell.text.size() <= kMaxWorkbookTextUnits - counters.textUnits, "Workbook expanded text limit exceeded");
    counters.textUnits += cell.text.size();
}

// A cell reference "B7": its 1-based column and row.
void ParseCellReference(std::u16string_view reference, uint32_t& column, uint32_t& row) {
    column = 0;
    size_t i = 0;
    for (; i < reference.size() && reference[i] >= u'A' && reference[i] <= u'Z'; ++i) {
        Require(column < kMaxColumns, "Column limit exceeded");
        column = column * 26 + (reference[i] - u'A' + 1);
    }
    Require(column >= 1 && column <= kMaxColumns && i < reference.size(), "Invalid merged cell range");
    row = ParseUnsigned(reference.substr(i), kMaxRowNumber);
    Require(row >= 1, "Invalid merged cell range");
}

// A merged range: its first and last column and row, 1-based.
struct MergedRange {
    uint32_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
};

MergedRange ParseMergedRange(std::u16string_view reference) {
    const size_t colon = reference.find(u':');
    MergedRange range;
    // Without a colon the substr takes the whole reference, and the range is that single cell.
    ParseCellReference(reference.substr(0, colon), range.firstColumn, range.firstRow);
    if (colon == std::u16string_view::npos) {
        range.lastColumn = range.firstColumn;
        range.lastRow = range.firstRow;
    } else {
        ParseCellReference(reference.substr(colon + 1), range.lastColumn, range.lastRow);
    }
    // The corners must run from top left to bottom right, so the width and height computed from
    // them cannot wrap.
    Require(range.firstColumn <= range.lastColumn && range.firstRow <= range.lastRow, "Invalid merged cell range");
    return range;
}

// A binary search, valid because ParseWorksheet accepts rising row numbers only and
// SpreadMergedValues keeps that order. The pointer is lost once the sheet's rows are added to or
// replaced.
Row* FindRow(Sheet& sheet, uint32_t number) {
    const auto at = std::lower_bound(sheet.rows.begin(), sheet.rows.end(), number,
                                     [](const Row& row, uint32_t n) { return row.number < n; });
    return at != sheet.rows.end() && at->number == number ? &*at : nullptr;
}

// A formula or an error counts as content although its text may be empty, so merged ranges pass on
// those flags too.
bool HoldsValue(const Cell& cell) {
    return !cell.text.empty() || cell.hasFormula || cell.errorOrDate;
}

// Every cell of each merged range takes the value of its first cell, as
// the sheet shows it across the range; the rows and cells this needs are
// made, within the workbook's cell budget.
void SpreadMergedValues(Sheet& sheet, const std::vector<MergedRange>& ranges, WorkbookCounters& counters) {
    // What the ranges will hold is counted against the budgets before any
    // of it is made.
    std::vector<std::pair<MergedRange, Cell>> spreads;
    std::set<uint32_t> newRows;
    uint64_t area = 0, text = 0;
    for (const MergedRange& range : ranges) {
        const Row* first = FindRow(sheet, range.firstRow);
        // The first cell does not exist, so there is nothing to spread.
        if (!first || first->cells.size() < range.firstColumn) continue;
        const Cell& value = first->cells[range.firstColumn - 1];
        // Widened to 64 bits before multiplying, since a range may cover whole rows and columns.
        const uint64_t cells =
            uint64_t(range.lastColumn - range.firstColumn + 1) * (range.lastRow - range.firstRow + 1);
        // A range with an empty first cell is left alone: other cells inside it keep what the file
        // gave them.
        if (!HoldsValue(value) || cells < 2) continue;
        area += cells;
        Require(area <= kMaxWorkbookCells - counters.cells, "Workbook expanded cell limit exceeded");
        // The first cell's own text is already counted. For "A1:C2" holding 5 units, the range has
        // 6 cells and adds 5 * 5 = 25.
        text += value.text.size() * (cells - 1);
        Require(text <= kMaxWorkbookTextUnits - counters.textUnits, "Workbook expanded text limit exceeded");
        // The cell is copied, because the rows are rebuilt below and references into them would no
        // longer hold.
        spreads.emplace_back(range, value);
        // The set counts a missing row once even when several ranges need it.
        for (uint32_t r = range.firstRow; r <= range.lastRow; ++r)
            if (!FindRow(sheet, r) && newRows.insert(r).second)
                Require(sheet.rows.size() + newRows.size() <= kMaxSheetRows, "Duplicate/unordered row or row limit");
    }
    counters.textUnits += text;
    if (!newRows.empty()) {
        // Merges two ascending sequences so that FindRow keeps working. Rows 1 and 4 with new rows
        // 2, 3 and 6 become 1, 2, 3, 4, 6.
        std::vector<Row> rows;
        rows.reserve(sheet.rows.size() + newRows.size());
        auto next = newRows.begin();
        for (Row& row : sheet.rows) {
            for (; next != newRows.end() && *next < row.number; ++next) rows.push_back(Row{*next, {}});
            rows.push_back(std::move(row));
        }
        for (; next != newRows.end(); ++next) rows.push_back(Row{*next, {}});
        sheet.rows = std::move(rows);
    }
    for (const auto& [range, value] : spreads) {
        for (uint32_t r = range.firstRow; r <= range.lastRow; ++r) {
            // FindRow cannot return null here, as the rows of these ranges were present or have
            // just been made.
            Row& row = *FindRow(sheet, r);
            if (row.cells.size() < range.lastColumn) {
                counters.cells += range.lastColumn - row.cells.size();
                row.cells.resize(range.lastColumn);
            }
            // Where ranges overlap, the later one in the list overwrites the earlier one.
            for (uint32_t c = range.firstColumn; c <= range.lastColumn; ++c)
                if (r != range.firstRow || c != range.firstColumn) row.cells[c - 1] = value;
        }
    }
}

// Expects sheet.path to be set and sheet.rows to be empty. Ranges are gathered during the pass and
// applied at the end, so it does not matter whether "mergeCells" comes before or after the rows.
void ParseWorksheet(Package& package, Sheet& sheet, const std::vector<std::u16string>& sharedStrings,
                    const DateStyles& styles, WorkbookCounters& counters) {
    const Xml document(ReadPart(package, sheet.path));
    const Node& root = document.nodes.front();
    Require(IsSpreadsheetElement(root, u"worksheet"), "Invalid worksheet root: " + sheet.path);
    uint32_t lastRow = 0;
    bool sheetDataSeen = false;
    std::vector<MergedRange> merged;
    for (const uint32_t dataIndex : root.children) {
        const Node& sheetData = document.nodes[dataIndex];
        if (IsSpreadsheetElement(sheetData, u"mergeCells")) {
            for (const uint32_t mergeIndex : sheetData.children) {
                const Node& merge = document.nodes[mergeIndex];
                if (IsSpreadsheetElement(merge, u"mergeCell"))
                    merged.push_back(ParseMergedRange(GetAttribute(merge, u"ref")));
            }
            continue;
        }
        if (!IsSpreadsheetElement(sheetData, u"sheetData")) continue;
        Require(!sheetDataSeen, "Duplicate sheetData");
        sheetDataSeen = true;
        for (const uint32_t rowIndex : sheetData.children) {
            const Node& element = document.nodes[rowIndex];
            Require(IsSpreadsheetElement(element, u"row"), "Unexpected sheetData element");
            const std::u16string_view r = GetAttribute(element, u"r");
            // A row without a number follows the one before it: after row 3 it becomes row 4. The
            // references of its cells must agree with the number derived here.
            const uint32_t number = r.empty() ? lastRow + 1 : ParseUnsigned(r, kMaxRowNumber);
            // lastRow starts at 0, so this also refuses a row numbered 0.
            Require(number > lastRow && sheet.rows.size() < kMaxSheetRows, "Duplicate/unordered row or row limit");
            lastRow = number;
            Row row;
            row.number = number;
            uint32_t lastColumn = 0;
            // Room for the listed cells at once; a row may list at most a
            // cell per column.
            row.cells.reserve(std::min<size_t>(element.children.size(), kMaxColumns));
            for (const uint32_t cellIndex : element.children)
                ReadCell(document, document.nodes[cellIndex], row, lastColumn, sharedStrings, styles, sheet.path,
                         counters);
            sheet.rows.push_back(std::move(row));
        }
    }
    Require(sheetDataSeen, "Missing sheetData: " + sheet.path);
    SpreadMergedValues(sheet, merged, counters);
}

// Throws on the first fault and may leave sheets already read in workbook; LoadWorkbook empties it
// before and after a failure. Expects an empty workbook, since sheets present would count against
// the limit.
void ReadWorkbook(const char* path, Workbook& workbook) {
    Package package(path);
    std::string workbookPart;
    bool found = false;
    for (const auto& [id, relationship] : ReadRelationships(package, "")) {
        if (!IsRelationshipType(relationship.type, "officeDocument")) continue;
        Require(!found && !relationship.external, "Ambiguous/external workbook relationship");
        found = true;
        // Copied, because the relationships looped over are a temporary that ends with the loop.
        workbookPart = relationship.target;
    }
    Require(found, "Missing workbook relationship");
    const Xml document(ReadPart(package, workbookPart));
    const Node& root = document.nodes.front();
    Require(IsSpreadsheetElement(root, u"workbook"), "Invalid workbook root");
    const Relationships relationships = ReadRelationships(package, workbookPart);
    // Strings and styles are needed before the first sheet, since its cells refer to both by
    // index.
    const std::vector<std::u16string> sharedStrings = ReadSharedStrings(package, relationships);
    const DateStyles styles = ReadDateStyles(package, relationships);

    WorkbookCounters counters;
    std::set<std::u16string> names;
    std::set<std::string> paths;
    for (const uint32_t sheetsIndex : root.children) {
        const Node& sheets = document.nodes[sheetsIndex];
        if (!IsSpreadsheetElement(sheets, u"sheets")) continue;
        for (const uint32_t index : sheets.children) {
            const Node& element = document.nodes[index];
            Require(IsSpreadsheetElement(element, u"sheet"), "Invalid sheets element");
            const auto relationship = relationships.find(GetRelationshipId(element));
            Require(relationship != relationships.end() && !relationship->second.external,
                    "Missing/external worksheet relationship");
            // Entries of another kind, such as chart sheets, are left out without an error, and
            // they take neither a name nor a path in the sets below.
            if (!IsRelationshipType(relationship->second.type, "worksheet")) continue;
            Sheet sheet;
            sheet.name = GetAttribute(element, u"name");
            sheet.path = relationship->second.target;
            // Two entries that lead to the same part are refused as well as two with the same
            // name, so a part is parsed once.
            Require(!sheet.name.empty() && workbook.sheets.size() < kMaxWorksheets && names.insert(sheet.name).second &&
                        paths.insert(sheet.path).second,
                    "Duplicate worksheet or worksheet limit exceeded");
            ParseWorksheet(package, sheet, sharedStrings, styles, counters);
            workbook.sheets.push_back(std::move(sheet));
        }
    }
    Require(!workbook.sheets.empty(), "No worksheets in XLSX");
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

bool LoadWorkbook(const char* path, Workbook& workbook, std::string& errorText) {
    // Emptied first, so a workbook object can be used for a second load without mixing in the old
    // sheets.
    workbook.sheets.clear();
    errorText.clear();
    try {
        ReadWorkbook(path, workbook);
        // std::bad_alloc derives from std::exception, so its handler has to stand first to give
        // its own message.
        return true;
    } catch (const std::bad_alloc&) {
        errorText = "Not enough memory to read XLSX";
    } catch (const std::exception& error) {
        errorText = error.what();
    } catch (...) {
        errorText = "Unexpected XLSX reader failure";
    }
    // The swap also gives back the vector's memory, which clear() would keep; after a failure no
    // half-read sheet remains.
    std::vector<Sheet>().swap(workbook.sheets);
    return false;
}

// Accepts plain digits up to and including limit; signs, blanks and empty text throw. The limit
// must be at least 9, because a digit is subtracted from it without a sign.
uint32_t ParseUnsigned(std::u16string_view text, uint32_t limit) {
    Require(!text.empty(), "Missing unsigned integer");
    uint32_t value = 0;
    for (const char16_t unit : text) {
        Require(unit >= u'0' && unit <= u'9', "Invalid unsigned integer");
        const uint32_t digit = unit - u'0';
        // Tests before multiplying, so value cannot overflow. With limit 308, the last digit of
        // "308" is checked as 30 <= 300 / 10 and passes, that of "309" as 30 <= 299 / 10 = 29 and
        // throws.
        Require(value <= (limit - digit) / 10, "Integer/index limit exceeded");
        value = value * 10 + digit;
    }
    return value;
}

// Rewrites a number without an exponent by moving the point through its digits as text, so no
// digit is lost to rounding. "-1.5e3" has digits "15" and point 1, which becomes 4, and gives
// "-1500". "2.5E-3" moves the point to -2 and gives "0.0025". Zeros that were written, as in
// "1.50", stay.
std::u16string NormalizeNumber(std::u16string_view text) {
    const std::u16string_view number = TrimXmlSpace(text);
    size_t i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == u'-' || number[i] == u'+')) negative = number[i++] == u'-';
    std::u16string digits;
    long long point = -1;
    for (; i < number.size(); ++i) {
        const char16_t unit = number[i];
        if (unit >= u'0' && unit <= u'9') {
            digits += unit;
        } else if (unit == u'.') {
            Require(point < 0, "Invalid XML number");
            // The point is kept as the number of digits before it; -1 means that none has been
            // seen.
            point = static_cast<long long>(digits.size());
        } else {
            break;
        }
    }
    // Without a written point it stands behind the last digit. This must come before the exponent
    // is added, as that may make point negative.
    if (point < 0) point = static_cast<long long>(digits.size());
    Require(!digits.empty() && digits.size() <= kMaxNumberDigits, "Invalid/oversized XML number");
    if (i < number.size() && (number[i] == u'e' || number[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < number.size() && (number[i] == u'+' || number[i] == u'-')) negativeExponent = number[i++] == u'-';
        const long long exponent = ParseUnsigned(number.substr(i), kMaxExponent);
        point += negativeExponent ? -exponent : exponent;
        // ParseUnsigned accepts nothing but digits, so the rest of the text has been used up. Its
        // limit also bounds the zeros added below to 308.
        i = number.size();
    }
    Require(i == number.size(), "Invalid XML number");
    std::u16string result = negative ? u"-" : u"";
    const long long count = static_cast<long long>(digits.size());
    if (point <= 0) {
        // Covers a point at or before the first digit; ".5" has point 0 and gives "0.5".
        result += u"0.";
        result.append(static_cast<size_t>(-point), u'0');
        result += digits;
    } else if (point < count) {
        result += std::u16string_view(digits).substr(0, static_cast<size_t>(point));
        result += u'.';
        result += std::u16string_view(digits).substr(static_cast<size_t>(point));
    } else {
        // The point lies at or behind the last digit and is not written: "1." gives "1".
        result += digits;
        result.append(static_cast<size_t>(point - count), u'0');
    }
    return result;
}

// Replaces "_xHHHH_" by the UTF-16 unit it names and leaves incomplete forms as they are:
// "_x0041_" gives "A". A decoded underscore is not looked at again, so "_x005F_x0041_" gives the
// literal text "_x0041_". Surrogates are not paired here; CellTextToUtf8 checks them.
std::u16string DecodeEscapes(std::u16string_view text) {
    std::u16string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && IsHexDigit(text[i + 2]) &&
            IsHexDigit(text[i + 3]) && IsHexDigit(text[i + 4]) && IsHexDigit(text[i + 5]) && text[i + 6] == u'_') {
            const char16_t unit = static_cast<char16_t>(HexValue(text[i + 2]) << 12 | HexValue(text[i + 3]) << 8 |
                                                        HexValue(text[i + 4]) << 4 | HexValue(text[i + 5]));
            Require(unit != 0, "NUL in spreadsheet text is unsupported");
            decoded += unit;
            // Together with the loop's own step this passes the 7 units of the escape.
            i += 6;
        } else {
            decoded += text[i];
        }
    }
    Require(decoded.size() <= kMaxCellTextUnits, "Spreadsheet text limit exceeded");
    return decoded;
}

// Looks for date or time letters outside quoted text, escaped characters and brackets.
// "yyyy-mm-dd" is a date, "0.00" and "General" are not, and letters in "0 \"days\"" do not count.
// An unclosed quote or bracket gives false.
bool IsDateFormatCode(std::u16string_view code) {
    auto isTimeLetter = [](char16_t c) {
        return c == u'h' || c == u'H' || c == u'm' || c == u'M' || c == u's' || c == u'S';
    };
    for (size_t i = 0; i < code.size(); ++i) {
        switch (code[i]) {
            case u'"':
                i = code.find(u'"', i + 1);
                if (i == std::u16string_view::npos) return false;
                break;
            case u'\\':
            case u'_':
            case u'*':
                ++i;  // the next character is shown as it stands
                break;
            case u'[': {
                const size_t end = code.find(u']', i + 1);
                if (end == std::u16string_view::npos) return false;
                const std::u16string_view inside = code.substr(i + 1, end - i - 1);
                // Elapsed time such as "[h]" consists of time letters alone; "[Red]" does not and
                // is skipped like other bracket contents.
                if (!inside.empty() && std::all_of(inside.begin(), inside.end(), isTimeLetter)) return true;
                i = end;
                break;
            }
            case u'y':
            case u'Y':
            case u'd':
            case u'D':
                return true;
            default:
                if (isTimeLetter(code[i])) return true;
                break;
        }
    }
    return false;
}

// Takes an optional sign, digits and at most one point, always a dot whatever the locale.
// Exponents and blanks throw, as do null and empty text. "-2.5" builds 2, then adds 5 * 0.1 and
// negates the sum.
double ParseDecimal(const char* text) {
    const char* p = text ? text : "";
    if (*p == '-' || *p == '+') ++p;
    const bool negative = text && *text == '-';
    double value = 0, scale = 1;
    bool point = false;
    size_t digits = 0;
    for (; *p; ++p) {
        if (*p == '.' && !point) {
            point = true;
        } else if (*p >= '0' && *p <= '9' && digits < kMaxNumberDigits) {
            ++digits;
            const int digit = *p - '0';
            if (point) {
                scale *= 0.1;
                value += digit * scale;
            } else {
                value = value * 10 + digit;
            }
        } else {
            Require(false, "Invalid decimal value");
        }
    }
    // Catches text without a digit, such as "-" or ".".
    Require(digits > 0, "Empty decimal value");
    return negative ? -value : value;
}

std::string CellTextToUtf8(const std::u16string& text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        Require(unit != 0, "NUL in spreadsheet text is unsupported");
        char32_t codePoint = unit;
        if (IsHighSurrogate(unit)) {
            Require(i + 1 < text.size() && IsLowSurrogate(text[i + 1]), "Invalid UTF-16 in COMMENT");
            // The increment inside the expression consumes the low half of the pair. D83D and DE00
            // give 10000 + F400 + 200 = 1F600, all hexadecimal.
            codePoint = 0x10000 + ((unit - 0xD800u) << 10) + (text[++i] - 0xDC00u);
        } else {
            // A low half met here has no high half before it.
            Require(!IsLowSurrogate(unit), "Invalid UTF-16 in COMMENT");
        }
        AppendUtf8(utf8, codePoint);
    }
    return utf8;
}

bool IsXlsxFileName(const char* name) {
    if (!name) return false;
    // The last dot decides, so "a.xlsx.bak" is refused.
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    const char kSuffix[] = ".xlsx";
    // sizeof counts the terminating NUL, so the name must end where the suffix does. A shorter
    // ending such as ".xls" differs at its own NUL, and the loop returns before reading past it.
    for (size_t i = 0; i < sizeof kSuffix; ++i) {
        const char c = dot[i] >= 'A' && dot[i] <= 'Z' ? static_cast<char>(dot[i] - 'A' + 'a') : dot[i];
        if (c != kSuffix[i]) return false;
    }
    return true;
}

}  // namespace pnp_xlsx
