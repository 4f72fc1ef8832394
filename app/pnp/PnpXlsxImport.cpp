/*
 * Imports placement lists from a workbook in two passes. ReadXlsx first looks in each sheet for a
 * row the text header parser accepts as a placement header, then has ReadXlsxSheet check and parse
 * the rows below each one found. Cells reach the shared parsers as UTF-8 strings, after long
 * spreadsheet numbers are fitted and numeric texts validated. Records of all sheets gather in one
 * local vector and reach Items only when every row has passed. A refusal is thrown, and ReadXlsx
 * turns it into ErrorText, led by the current cell's place, and empties the list.
 */
#include "app/pnp/PnpXlsxImport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "app/pnp/PickAndPlaceClass.h"
#include "app/pnp/PnpText.h"
#include "app/pnp/PnpUnitStatements.h"
#include "app/pnp/PnpValueText.h"

namespace {

// Counts listed rows, and the refusal in ReadXlsx spells out 64, so the two change together.
constexpr size_t kHeaderWindowRows = 64;
constexpr size_t kMaxHeaderCells = 55;
// This limit and the comment limit count UTF-8 bytes, not characters: a text of 100 three-byte
// characters exceeds both.
constexpr size_t kMaxCellBytes = 254;
constexpr size_t kMaxCommentBytes = 127;
// Counted from the sign on, with the sign and the point included.
constexpr size_t kMaxCoordinateCharacters = 14;
// A decimal text with this many significant digits or more spells out a
// binary number, whose digits past the 15th carry no meaning.
constexpr size_t kNoiseDigits = 16;
constexpr size_t kMaxErrorText = 511;

const char kFormulaMessage[] = "Formulas in imported fields are not supported. Export values instead.";

// The texts a row gives the parsers: every column as UTF-8; a Comment column
// strictly (a broken surrogate fails), others with a broken surrogate
// shown as '?'.
class XlsxRowView {
public:
    // A row shorter than the header gets empty texts for its remaining columns, and cells beyond
    // columns are ignored. utf8Column -1 means that no column is strict. pointers_ refers into
    // texts_, which keeps its size from here on.
    XlsxRowView(const pnp_xlsx::Row& row, size_t columns, int utf8Column) : texts_(columns), pointers_(columns) {
        for (size_t i = 0; i < columns; ++i) {
            if (i < row.cells.size()) texts_[i] = CellText(row.cells[i].text, static_cast<int>(i) == utf8Column);
            pointers_[i] = texts_[i].c_str();
        }
    }
    const std::string& Text(size_t column) const { return texts_[column]; }
    void SetText(size_t column, std::string text) {
        texts_[column] = std::move(text);
        // The new text may lie in another buffer, so the pointer handed to the parsers must be
        // renewed.
        pointers_[column] = texts_[column].c_str();
    }
    int Count() const { return static_cast<int>(texts_.size()); }
    const char* const* Cells() const { return pointers_.data(); }

    static std::string CellText(const std::u16string& text, bool strict) {
        if (strict) return pnp_xlsx::CellTextToUtf8(text);
        std::u16string repaired = text;
        for (size_t i = 0; i < repaired.size(); ++i) {
            const bool high = repaired[i] >= 0xD800 && repaired[i] <= 0xDBFF;
            const bool low = repaired[i] >= 0xDC00 && repaired[i] <= 0xDFFF;
            const bool nextLow = i + 1 < repaired.size() && repaired[i + 1] >= 0xDC00 && repaired[i + 1] <= 0xDFFF;
            // A valid pair is stepped over as a whole; otherwise its low half would be taken for a
            // broken one on the next turn.
            if (high && nextLow)
                ++i;
            else if (high || low)
                repaired[i] = u'?';
        }
        return pnp_xlsx::CellTextToUtf8(repaired);
    }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

// Numbers come from workbook cells while the import runs.
class XlsxNumberScope {
public:
    explicit XlsxNumberScope(TPickAndPlaceClass& list) : list_(list) { list_.XlsxNumbers = true; }
    // The destructor clears the flag on every way out of the import, a thrown refusal included. It
    // sets false rather than the earlier value, so scopes must not be nested.
    ~XlsxNumberScope() { list_.XlsxNumbers = false; }
    XlsxNumberScope(const XlsxNumberScope&) = delete;
    XlsxNumberScope& operator=(const XlsxNumberScope&) = delete;

private:
    TPickAndPlaceClass& list_;
};

bool IsNumericField(int fieldId) {
    // This is a range test on the ids: a field added between kPnpFieldMidX and kPnpFieldPadY
    // becomes numeric, and its cells are then fitted and validated as coordinates.
    return (fieldId >= kPnpFieldMidX && fieldId <= kPnpFieldPadY) || fieldId == kPnpFieldSizeX ||
           fieldId == kPnpFieldSizeY || fieldId == kPnpFieldInsertionX || fieldId == kPnpFieldInsertionY ||
           fieldId == kPnpFieldHeight;
}

// The field id of each header column the parser matched, -1 elsewhere.
std::vector<int> MappedFields(const TPickAndPlaceClass& list, size_t columns) {
    // Reads the ColumnField entries the latest ParseHeader call left in the list, so it must
    // follow the call for the same row. An entry is an index into DelimitedAliasTable, not a field
    // id.
    std::vector<int> fields(columns, -1);
    for (size_t c = 0; c < columns && c < static_cast<size_t>(kPnpHeaderColumns); ++c) {
        if (list.ColumnField[c] >= 0) fields[c] = DelimitedAliasTable[list.ColumnField[c]].FieldId;
    }
    return fields;
}

bool HasField(const std::vector<int>& fields, int fieldId) {
    for (const int field : fields) {
        if (field == fieldId) return true;
    }
    return false;
}

bool IsPlacementHeader(const std::vector<int>& fields) {
    // Both coordinates must be of one kind: a mid X with only a reference Y does not make a
    // placement header.
    auto pair = [&](int x, int y) { return HasField(fields, x) && HasField(fields, y); };
    return HasField(fields, kPnpFieldDesignator) && HasField(fields, kPnpFieldRotation) &&
           (pair(kPnpFieldMidX, kPnpFieldMidY) || pair(kPnpFieldRefX, kPnpFieldRefY) ||
            pair(kPnpFieldPadX, kPnpFieldPadY));
}

[[noreturn]] void Fail(const char* message) {
    // The exception copies the message, so callers may pass the c_str() of a temporary string.
    throw std::runtime_error(message);
}

bool IsBlankRow(const pnp_xlsx::Row& row) {
    for (const pnp_xlsx::Cell& cell : row.cells) {
        // A formula, error or date cell without text still counts as content, so its row is
        // checked instead of silently skipped.
        if (!cell.text.empty() || cell.hasFormula || cell.errorOrDate) return false;
    }
    return true;
}

// A sheet's header: its sheet and its place among the listed rows.
struct HeaderPlace {
    const pnp_xlsx::Sheet* sheet = nullptr;
    size_t row = 0;
};

}  // namespace

std::string FitSpreadsheetNumber(const std::string& text) {
    size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    const size_t point = text.find('.');
    // With the point at index 13 or later there is no room for a decimal place within 14
    // characters, so such a text stays as it is.
    if (point == std::string::npos || point >= kMaxCoordinateCharacters - 1 || text.size() <= kMaxCoordinateCharacters)
        return text;
    size_t significant = 0;
    for (; i < text.size(); ++i) {
        if (i == point) continue;
        if (text[i] < '0' || text[i] > '9') return text;
        // Zeros before the first other digit do not count: "0.0125" has three significant digits.
        if (significant > 0 || text[i] != '0') ++significant;
    }
    // A long text with fewer digits is left alone and not rounded. "123456.78901234" has 15
    // characters but 14 digits, so it comes back unchanged and ValidateNumberCell refuses it.
    if (significant < kNoiseDigits) return text;
    double value = 0;
    const char* first = text.c_str() + (text[0] == '+' ? 1 : 0);
    if (std::from_chars(first, text.c_str() + text.size(), value).ec != std::errc()) return text;
    // For "-94.99479599999999" the point is at index 3, so the first try has 10 places and gives
    // "-94.9947960000", exactly 14 characters. Rounding can add a digit in front:
    // 9.999999999999999 with 12 places becomes "10.000000000000", 15 characters, so the loop goes
    // on to 11 places.
    for (int places = static_cast<int>(kMaxCoordinateCharacters - point - 1); places >= 0; --places) {
        char fitted[32];
        const auto end = std::to_chars(fitted, fitted + sizeof fitted, value, std::chars_format::fixed, places);
        if (end.ec == std::errc() && static_cast<size_t>(end.ptr - fitted) <= kMaxCoordinateCharacters)
            return std::string(fitted, end.ptr);
    }
    return text;
}

std::string FormatCellContext(const pnp_xlsx::Sheet& sheet, uint32_t rowNumber, int column) {
    char place[64];
    std::snprintf(place, sizeof place, " row %u, column %u: ", rowNumber, static_cast<unsigned>(column + 1));
    return sheet.path + place;
}

void ValidateNumberCell(const std::string& text, bool coordinate) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // Leading blanks are outside the 14 characters; everything from the sign to the last digit or
    // separator is inside.
    const size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    bool separator = false, digit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if ((c == '.' || (c == ',' && coordinate)) && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    // An empty text has no digit and fails here, so a caller that allows empty cells must test for
    // them first.
    if (!digit || (coordinate && i - start > kMaxCoordinateCharacters))
        Fail("Invalid number or coordinate precision exceeds the existing P&P reader limit");
    std::string rest = text.substr(i);
    const size_t first = rest.find_first_not_of(' ');
    rest = first == std::string::npos ? std::string() : rest.substr(first, rest.find_last_not_of(' ') - first + 1);
    for (char& c : rest) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Only a coordinate may carry a unit: "2.5 mm" passes, while "90 deg" in a rotation cell is
    // refused. An exponent is left over as "e5" and refused in both cases, although WholeDecimal
    // would read it.
    const bool unit = coordinate && LengthUnitWord(rest);
    if (!rest.empty() && !unit) Fail("Unsupported numeric value or unit");
}

void TPickAndPlaceClass::ReadXlsxSheet(const pnp_xlsx::Sheet& sheet, size_t headerRow, bool severalSheets,
                                       std::vector<PNP_COMPONENT_STRUCT>& records, std::string& context) {
    context.clear();
    // The unit the rows above the header state, then the header's words.
    for (size_t r = 0; r < headerRow; ++r) {
        std::string line;
        // Joining the cells with blanks lets a statement spread over several cells be read, such
        // as "Units used:" beside "mil". When several rows state a unit, the last one holds.
        for (const pnp_xlsx::Cell& cell : sheet.rows[r].cells) line += XlsxRowView::CellText(cell.text, false) + " ";
        if (ReadStatedUnit(line, Units)) UnitsFound = true;
    }
    const size_t columns = sheet.rows[headerRow].cells.size();
    int matched = 0;
    const XlsxRowView headerView(sheet.rows[headerRow], columns, -1);
    // ReadXlsx may have parsed headers of other sheets since this one was found, so the column
    // mapping has to be built again before any row is parsed.
    if (!ParseHeader(nullptr, matched, headerView.Count(), headerView.Cells())) Fail("Invalid Pick & Place header");
    const std::vector<int> fields = MappedFields(*this, columns);
    int commentColumn = -1, layerColumn = -1;
    for (size_t c = 0; c < columns; ++c) {
        if (fields[c] == kPnpFieldComment) commentColumn = static_cast<int>(c);
        if (fields[c] == kPnpFieldLayer) layerColumn = static_cast<int>(c);
    }
    // Each row must fill the pair chosen here: mid if the header has a mid X, else reference, else
    // pad. Other coordinate columns may stay empty.
    int requiredX = kPnpFieldPadX, requiredY = kPnpFieldPadY;
    if (HasField(fields, kPnpFieldMidX)) {
        requiredX = kPnpFieldMidX;
        requiredY = kPnpFieldMidY;
    } else if (HasField(fields, kPnpFieldRefX)) {
        requiredX = kPnpFieldRefX;
        requiredY = kPnpFieldRefY;
    }
    // A sheet named after a side ("Top", "Bottom Side", not a lone "B")
    // holds that side's parts; where several sheets hold placements, each
    // must say its side.
    const std::string name = pnp_xlsx::CellTextToUtf8(sheet.name);
    const auto letters =
        std::count_if(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    // The three-character minimum keeps a sheet called "B" or "T" from deciding the side of all
    // its parts, while "Top" and "F.Cu" just reach it.
    const std::optional<PnpSide> sheetSide = letters >= 3 ? SideWord(name) : std::nullopt;
    if (severalSheets && !sheetSide && layerColumn < 0)
        Fail(("Worksheet \"" + name +
              "\" holds placements but names no side: name it Top or Bottom, or give it a Layer column")
                 .c_str());
    // Refuses an oversized sheet before any of its rows is read. Blank rows count here; the check
    // before push_back covers the total over all sheets.
    if (sheet.rows.size() - headerRow - 1 > static_cast<size_t>(kPnpMaxComponents))
        Fail("Pick & Place component limit exceeded");

    std::vector<size_t> noSide;
    for (size_t r = headerRow + 1; r < sheet.rows.size(); ++r) {
        const pnp_xlsx::Row& row = sheet.rows[r];
        if (IsBlankRow(row)) continue;
        context = FormatCellContext(sheet, row.number, 0);
        XlsxRowView view(row, columns, commentColumn);
        bool designator = false, x = false, y = false;
        for (size_t c = 0; c < columns; ++c) {
            const int field = fields[c];
            // Columns the header parser did not match are not checked at all, so a formula or date
            // there does no harm to the import.
            if (field < 0) continue;
            // The place is recorded before the checks, because a refusal carries no position of
            // its own.
            context = FormatCellContext(sheet, row.number, static_cast<int>(c));
            // Fitting must come before validation, which would refuse the 18 characters of
            // "-94.99479599999999".
            if (IsNumericField(field)) view.SetText(c, FitSpreadsheetNumber(view.Text(c)));
            const std::string& text = view.Text(c);
            if (c < row.cells.size()) {
                if (row.cells[c].hasFormula) Fail(kFormulaMessage);
                if (row.cells[c].errorOrDate) Fail("Error/date cell in an imported field");
                if (row.cells[c].shownAsDate) Fail("Number shown as a date or time in an imported field");
            }
            if (text.size() > kMaxCellBytes) Fail("Imported cell exceeds the existing P&P field length limit");
            if (field == kPnpFieldComment && text.size() > kMaxCommentBytes)
                Fail("COMMENT exceeds the UTF-8 byte capacity of the P&P field");
            if (field == kPnpFieldDesignator && !text.empty()) designator = true;
            if (IsNumericField(field) && !text.empty()) {
                ValidateNumberCell(text, true);
                if (field == requiredX) x = true;
                if (field == requiredY) y = true;
            }
            // Rotation is validated even when empty, so a row without one is refused; an empty
            // coordinate is passed over and only the required pair is enforced below.
            if (field == kPnpFieldRotation) ValidateNumberCell(text, false);
        }
        if (!designator || !x || !y) Fail("Component row is missing Designator or X/Y coordinates");
        // The record starts zeroed, so a Layer of 0 after ParseRow means that the row gave no
        // side.
        PNP_COMPONENT_STRUCT record{};
        int parsed = 0;
        // ParseRow can succeed and still leave a problem text here. Without the clearing, a text
        // from earlier would refuse this row.
        rowProblem_.clear();
        if (!ParseRow(nullptr, parsed, view.Count(), view.Cells(), &record)) Fail("Cannot process component row");
        if (!rowProblem_.empty()) {
            context = FormatCellContext(sheet, row.number, 0);
            Fail(rowProblem_.c_str());
        }
        const char named = !sheetSide ? 0 : *sheetSide == PnpSide::Top ? 'T' : 'B';
        // A conflict needs a side from both: a row marked bottom on a sheet named "Top" is
        // refused, not moved to either side.
        if (record.Layer != 0 && named != 0 && record.Layer != named) {
            context = FormatCellContext(sheet, row.number, layerColumn);
            Fail(("Side \"" + view.Text(static_cast<size_t>(layerColumn)) + "\" disagrees with the worksheet \"" +
                  name + "\"")
                     .c_str());
        }
        if (record.Layer == 0) {
            // No side in the row: the sheet's, else top, said so where the
            // sheet has a side column.
            record.Layer = named ? named : 'T';
            // Only rows that get their side here are counted here.
            ++(record.Layer == 'T' ? TopCount : BottomCount);
            if (!named && layerColumn >= 0) noSide.push_back(row.number);
        }
        if (records.size() >= static_cast<size_t>(kPnpMaxComponents)) Fail("Pick & Place component limit exceeded");
        // records is shared by all sheets, so the index runs on from one sheet to the next.
        record.RowIndex = static_cast<int32_t>(records.size());
        records.push_back(record);
    }
    if (!noSide.empty()) {
        Note += (Note.empty() ? "" : "; ") + std::string("placed on top without a side: ") +
                PlaceList(sheet.path + " row", noSide);
    }
}

bool TPickAndPlaceClass::ReadXlsx() {
    ErrorText.clear();
    HeaderFound = false;
    FoundColumns = 0;
    TopCount = BottomCount = 0;
    ResetExtents();
    FreeItems();
    // Declared outside the try block, as is context: the flag lasts until the function returns,
    // and the handlers can still read the place of the failure.
    XlsxNumberScope numbers(*this);
    std::string context;
    try {
        pnp_xlsx::Workbook workbook;
        std::string loadError;
        if (!pnp_xlsx::LoadWorkbook(FileName.c_str(), workbook, loadError)) throw std::runtime_error(loadError);

        // The headers: in each sheet, the first matching row among its first
        // listed rows.
        const int32_t units = Units;
        // Saved before the header search and restored for each sheet, so a unit stated on one
        // sheet does not carry over to the next.
        const bool unitsFound = UnitsFound;
        std::vector<HeaderPlace> headers;
        for (const pnp_xlsx::Sheet& sheet : workbook.sheets) {
            for (size_t r = 0; r < sheet.rows.size() && r < kHeaderWindowRows; ++r) {
                const pnp_xlsx::Row& row = sheet.rows[r];
                // A row that is empty, too wide or has an overlong cell is passed over rather than
                // refused, since title rows may precede the header.
                if (row.cells.empty() || row.cells.size() > kMaxHeaderCells) continue;
                const XlsxRowView view(row, row.cells.size(), -1);
                bool fits = true;
                for (int c = 0; c < view.Count(); ++c) fits = fits && view.Text(c).size() <= kMaxCellBytes;
                if (!fits) continue;
                int columns = 0;
                if (!ParseHeader(nullptr, columns, view.Count(), view.Cells())) continue;
                if (!IsPlacementHeader(MappedFields(*this, row.cells.size()))) continue;
                // The stored pointer refers into workbook.sheets, so workbook must stay alive and
                // unchanged until the second pass ends.
                headers.push_back({&sheet, r});
                break;
            }
        }
        if (headers.empty())
            Fail(
                "No unambiguous Pick & Place header (Designator, X/Y coordinates and Rotation) found in the first 64 "
                "rows.");

        std::vector<PNP_COMPONENT_STRUCT> records;
        for (const HeaderPlace& header : headers) {
            Units = units;
            UnitsFound = unitsFound;
            ReadXlsxSheet(*header.sheet, header.row, headers.size() > 1, records, context);
        }
        // Later refusals concern the whole workbook and must not name the last row read.
        context.clear();
        if (records.empty()) Fail("The Pick & Place worksheet contains no components");
        if (!Allocate(static_cast<int>(records.size()))) Fail("Not enough memory for Pick & Place components");
        Items.assign(records.begin(), records.end());
        HeaderFound = true;
        // Every record has a side by now, from its row, its sheet or the default, so the layer
        // counts as found even without such a column.
        FoundColumns |= kPnpLayerBit;
        return HasComponents();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler has to stand first to be
        // reached.
        ErrorText = "XLSX import failed (memory or invalid input).";
    } catch (const std::exception& error) {
        ErrorText = context + error.what();
    } catch (...) {
        ErrorText = "XLSX import failed (memory or invalid input).";
    }
    // A failed import leaves an empty list: notes, items, found columns, counts and extents
    // collected so far are all dropped, and only ErrorText remains.
    Note.clear();
    if (ErrorText.size() > kMaxErrorText) ErrorText.resize(Utf8Cut(ErrorText, kMaxErrorText));
    FreeItems();
    FoundColumns = 0;
    TopCount = BottomCount = 0;
    ResetExtents();
    return false;
}
