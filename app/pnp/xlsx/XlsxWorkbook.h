#pragma once
// The workbook and worksheet reader: an .xlsx file turned into plain cell
// texts, as the sheet shows them where that changes what a cell holds.
// Shared strings, inline strings and rich-text runs are resolved and
// numbers rewritten as plain decimal text; a number whose style shows it as
// a date or a time is marked; every cell of a merged range holds the value
// of its first cell.  Formulas and other number formats are not
// interpreted.  Every count and length is bounded, so a
// hostile file cannot exhaust memory.  Failures inside throw
// std::runtime_error with a fixed English sentence; `LoadWorkbook` alone
// turns them into a result and an error text.
//
// Also the small conversions the pick-and-place readers apply to cell texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pnp_xlsx {

constexpr size_t kMaxWorksheets = 32;
constexpr size_t kMaxSharedStrings = 1000000;
constexpr size_t kMaxSheetRows = 100100;
constexpr uint32_t kMaxRowNumber = 1048576;
constexpr uint32_t kMaxColumns = 256;
constexpr uint64_t kMaxWorkbookCells = 1000000;
constexpr uint64_t kMaxWorkbookTextUnits = 33554432;
constexpr size_t kMaxCellTextUnits = 32767;
constexpr size_t kMaxCellStyles = 65536;
constexpr size_t kMaxNumberFormats = 65536;

// A new cell (also a blank one standing for a skipped column) has empty
// text and every flag false.
struct Cell {
    std::u16string text;       // empty for blank and formula cells
    bool hasFormula = false;   // the cached result is not kept
    bool errorOrDate = false;  // type "e" or "d": text is the value as written
    // A number whose style shows it as a date or a time: the sheet shows
    // no number (the text is the serial number).
    bool shownAsDate = false;
};

// One listed row; cells[i] is column i + 1, up to the last listed cell.
struct Row {
    uint32_t number = 0;  // 1-based
    std::vector<Cell> cells;
};

struct Sheet {
    std::u16string name;    // never empty, unique in its workbook
    std::string path;       // canonical part name, unique in its workbook
    std::vector<Row> rows;  // strictly increasing numbers; unlisted rows absent
};

struct Workbook {
    std::vector<Sheet> sheets;  // 1 to 32 after a successful load
};

// Loads the file.  False with the error text set and no sheets on failure.
bool LoadWorkbook(const char* path, Workbook& workbook, std::string& errorText);

// Optional sign, digits and at most one '.', nothing else; throws "Invalid
// decimal value" or "Empty decimal value".
double ParseDecimal(const char* text);

// The text as UTF-8; a broken surrogate fails with "Invalid UTF-16 in
// COMMENT".
std::string CellTextToUtf8(const std::u16string& text);

// The text from the last '.' on is ".xlsx", letter case ignored.
bool IsXlsxFileName(const char* name);

// ---- the steps of a load, open for tests ----

// Digits only, each step within the limit.
uint32_t ParseUnsigned(std::u16string_view text, uint32_t limit);
// A spreadsheet number's lexical form as plain decimal text, every digit
// kept ("1.5E3" gives "1500").
std::u16string NormalizeNumber(std::u16string_view text);
// "_xHHHH_" escapes replaced by their unit.
std::u16string DecodeEscapes(std::u16string_view text);
// Whether a number format code shows a number as a date or a time: a date
// or time part (y, m, d, h, s outside quotes, escapes and brackets, or an
// elapsed-time bracket such as [h]).  The built-in formats 14-22, 27-36,
// 45-47 and 50-58, which a workbook names without a code, are dates too.
bool IsDateFormatCode(std::u16string_view formatCode);

}  // namespace pnp_xlsx
