// Comma-separated lists with a header row, KiCad's position files and the
// '!'-separated reports: header and row parsing, lengths, rotations.

#include <algorithm>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/Length.h"
#include "app/core/TextFiles.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "app/pnp/PnpText.h"
#include "app/pnp/PnpUnitStatements.h"
#include "app/pnp/PnpValueText.h"
#include "app/pnp/xlsx/XlsxWorkbook.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

// Each line before the header is tried as one, so ParseHeader and ParseKicadHeader call this
// first; otherwise matches from a refused line would look like taken columns. FieldColumn holds 0
// or 1 per field id, ColumnField the alias table index per file column with -1 for none. Units is
// not touched here: ReadLines puts it back itself.
void TPickAndPlaceClass::ResetHeaderState() {
    std::fill(std::begin(FieldColumn), std::end(FieldColumn), 0);
    for (ColumnAliasState& state : aliasState_) state = ColumnAliasState{};
    std::fill(std::begin(ColumnField), std::end(ColumnField), -1);
    unknownColumns_.clear();
    headerWords_ = HeaderWords{};
}

// A unit marked on one column also becomes the unit of the list, so columns without a mark follow
// it; with several marked columns the last one decides. ListUnit means the word carried no length
// unit and leaves Units and UnitsFound alone.
void TPickAndPlaceClass::TakeColumnUnit(PnpLengthUnit unit) {
    switch (unit) {
        case PnpLengthUnit::ListUnit:
            return;
        case PnpLengthUnit::Mil:
            Units = kPnpUnitsMil;
            break;
        case PnpLengthUnit::Mm:
            Units = kPnpUnitsMm;
            break;
        case PnpLengthUnit::Inch:
            Units = kPnpUnitsInch;
            break;
    }
    UnitsFound = true;
}

// Compares a header field with the table's words; false when a second
// column matches an entry already taken (the header is refused).
bool TPickAndPlaceClass::MatchHeaderField(const ColumnAlias* table, const std::string& field, int column) {
    // Words are stored by column number, so that a clash can quote the earlier column's word
    // through aliasState_.
    headerWords_.words.resize(static_cast<size_t>(column) + 1);
    headerWords_.words[static_cast<size_t>(column)] = field;
    // The first table entry with a matching word wins, so the order of the table matters. Two
    // index spaces meet here: e counts table entries, column counts the file's columns, and
    // ColumnField leads from the second to the first when rows are read.
    for (int e = 0; e < kPnpAliasCount; ++e) {
        for (const char* word : table[e].Aliases) {
            if (!word) break;
            PnpLengthUnit unit = PnpLengthUnit::ListUnit;
            if (!FieldIsAlias(field, word, unit)) continue;
            // Counted before the clash test, so the clashing word is included in the number
            // NoteRefusedHeader uses to pick the most header-like line.
            ++headerWords_.known;
            if (aliasState_[e].Column >= 0) {
                headerWords_.sameField =
                    "\"" + headerWords_.words[static_cast<size_t>(aliasState_[e].Column)] + "\" and \"" + field + "\"";
                return false;
            }
            aliasState_[e].Column = column;
            aliasState_[e].Unit = unit;
            ColumnField[column] = e;
            FieldColumn[table[e].FieldId] = 1;
            TakeColumnUnit(unit);
            return true;
        }
    }
    // An unknown word does not refuse the header; its column stays at -1 and rows skip it. The
    // word is kept for the message in case the header fails for another reason.
    if (!field.empty()) headerWords_.unknown.push_back(field);
    return true;
}

namespace {

// The fields of a text row or of spreadsheet cells, one after the other.
class FieldSource {
public:
    // A non-null cells selects the spreadsheet mode and line is then ignored. The text line is
    // copied, but the cell pointers are not, so the cells must outlive the source.
    FieldSource(const char* line, char separator, int cellCount, const char* const* cells)
        : line_(line ? line : ""), separator_(separator), cellCount_(cellCount), cells_(cells) {}
    // False when there is no further field or it is too long.
    bool Next(std::string& field, bool& last) {
        // A cell longer than the field limit is cut and reading goes on, unlike a text field
        // without a terminator in reach, which makes NextField fail and ends the row. A null cell
        // reads as empty.
        if (cells_) {
            if (cell_ >= cellCount_) return false;
            field = TrimAscii(cells_[cell_] ? cells_[cell_] : "", kBlankAndTab);
            field.resize(Utf8Cut(field, kPnpFieldLimit));
            last = ++cell_ >= cellCount_;
            return true;
        }
        if (done_) return false;
        if (!NextField(line_, position_, separator_, last, field)) return false;
        done_ = last;
        return true;
    }

private:
    std::string line_;
    char separator_;
    int cellCount_;
    const char* const* cells_;
    int cell_ = 0;
    size_t position_ = 0;
    bool done_ = false;
};

// Feeds the fields to match one by one and counts in columns those that gained a table entry, seen
// by ColumnField[c] changing. True means at least one column matched and none clashed; whether
// that is enough for a header is decided in ReadLines.
bool ParseHeaderFields(TPickAndPlaceClass& list, FieldSource& source, int& columns,
                       bool (TPickAndPlaceClass::*match)(const ColumnAlias*, const std::string&, int),
                       const ColumnAlias* table) {
    columns = 0;
    std::string field;
    bool last = false;
    for (int c = 0;; ++c) {
        // Tested before ColumnField[c] is touched, so the index stays below kPnpHeaderColumns; a
        // line with more fields than that is refused.
        if (c >= kPnpHeaderColumns) return false;
        // An overlong field ends the header early, and the columns matched up to there still
        // count.
        if (!source.Next(field, last)) return columns > 0;
        const int32_t taken = list.ColumnField[c];
        if (!(list.*match)(table, field, c)) return false;
        if (list.ColumnField[c] != taken) ++columns;
        if (last) return columns > 0;
    }
}

}  // namespace

bool TPickAndPlaceClass::ParseHeader(const char* line, int& columns, int cellCount, const char* const* cells) {
    ResetHeaderState();
    FieldSource source(line, Separator, cellCount, cells);
    return ParseHeaderFields(*this, source, columns, &TPickAndPlaceClass::MatchHeaderField, DelimitedAliasTable);
}

// Gives degrees whatever the list uses. Text that is no angle gives nullopt, which ActOnField
// turns into a field problem.
std::optional<double> TPickAndPlaceClass::Rotation(const std::string& text) const {
    std::optional<double> value;
    if (XlsxNumbers) {
        value = pnp_xlsx::ParseDecimal(text.c_str());
    } else {
        value = WholeAngle(text);
    }
    if (!value) return std::nullopt;
    return RotationInDegrees ? *value : *value * kDegreesPerRadian;
}

namespace {

bool IsBlankField(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

// The name a field has in the messages: its first header word.
const char* FieldName(int fieldId) {
    // The delimited table serves for KiCad lists too, since the lookup goes by field id and not by
    // table position.
    for (const ColumnAlias& alias : DelimitedAliasTable)
        if (alias.FieldId == fieldId && alias.Aliases[0]) return alias.Aliases[0];
    return "a field";
}

}  // namespace

void TPickAndPlaceClass::NoteFieldProblem(int fieldId, const std::string& text, const char* what) {
    // The first problem of a row is the one reported. ReadLines clears rowProblem_ before each row
    // and leaves the row out when it is set afterwards.
    if (!rowProblem_.empty()) return;
    rowProblem_ = std::string(FieldName(fieldId)) + " \"" + text + "\" " + what;
}

// Stores one field in the record and sets its bit in FoundColumns when a value was taken.
// ReadLines judges the row by these bits, so a blank coordinate sets neither a bit nor a problem,
// while unreadable text such as "abc" under X sets a problem. The extents and side counts change
// at once, which is why ReadLines saves them before each row.
void TPickAndPlaceClass::ActOnField(int fieldId, const std::string& text, PNP_COMPONENT_STRUCT* record,
                                    PnpLengthUnit unit) {
    auto found = [&](int id) { FoundColumns |= 1u << id; };
    double value = 0;
    switch (fieldId) {
        case kPnpFieldDesignator: {
            const std::string upper = AsciiUpper(text);
            CopyPnpField(record->Designator, upper);
            found(fieldId);
            break;
        }
        case kPnpFieldFootprint:
            CopyPnpField(record->Footprint, text);
            found(fieldId);
            break;
        case kPnpFieldMidX:
        case kPnpFieldRefX:
        case kPnpFieldPadX:
            // ParseXValue serves the middle, reference and pad columns alike, so all three widen
            // MinX and MaxX; the field id then picks the member that receives the value.
            if (ParseXValue(text.c_str(), value, unit)) {
                (fieldId == kPnpFieldMidX   ? record->MidX
                 : fieldId == kPnpFieldRefX ? record->RefX
                                            : record->PadX) = value;
                found(fieldId);
            } else if (!IsBlankField(text)) {
                NoteFieldProblem(fieldId, text, "is not a length");
            }
            break;
        case kPnpFieldMidY:
        case kPnpFieldRefY:
        case kPnpFieldPadY:
            if (ParseYValue(text.c_str(), value, unit)) {
                (fieldId == kPnpFieldMidY   ? record->MidY
                 : fieldId == kPnpFieldRefY ? record->RefY
                                            : record->PadY) = value;
                found(fieldId);
            } else if (!IsBlankField(text)) {
                NoteFieldProblem(fieldId, text, "is not a length");
            }
            break;
        case kPnpFieldLayer: {
            // No side given: the line loop puts the component on top and
            // says so.
            if (IsBlankField(text)) break;
            const std::optional<PnpSide> side = SideWord(text);
            if (!side) {
                NoteFieldProblem(fieldId, text, "is no board side");
            } else if (*side == PnpSide::Top) {
                record->Layer = 'T';
                ++TopCount;
                found(fieldId);
            } else {
                record->Layer = 'B';
                ++BottomCount;
                found(fieldId);
            }
            break;
        }
        case kPnpFieldRotation: {
            // No rotation given: the line loop places the component at 0
            // degrees and says so.
            if (IsBlankField(text) && !XlsxNumbers) break;
            // For a workbook a blank cell comes this far as well, and ParseDecimal decides what it
            // means.
            const std::optional<double> rotation = Rotation(text);
            if (!rotation) {
                NoteFieldProblem(fieldId, text, "is not an angle");
                break;
            }
            record->Rotation = *rotation;
            found(fieldId);
            break;
        }
        case kPnpFieldComment:
            CopyPnpField(record->Comment, text);
            found(fieldId);
            break;
        case kPnpFieldPins:
            // Text after the number is ignored, so "8 pins" gives 8; text without a number gives 0
            // and still sets the bit.
            record->Pins = static_cast<int32_t>(LeadingInteger(text));
            found(fieldId);
            break;
        case kPnpFieldDescription:
            CopyPnpField(record->Description, text);
            found(fieldId);
            break;
        case kPnpFieldFootprintDescription:
            CopyPnpField(record->FootprintDescription, text);
            found(fieldId);
            break;
        case kPnpFieldHeight:
            // An unreadable height is no field problem: the row stays a component, with Height at
            // 0 and the bit clear.
            if (ParseHeightValue(text.c_str(), value, unit)) {
                record->Height = value;
                found(fieldId);
            }
            break;
        default:
            break;
    }
}

namespace {

// The row loop of ParseRow and ParseKicadRow: at most 55 fields.
template <typename Act>
bool ParseRowFields(FieldSource& source, int& fields, Act act) {
    std::string field;
    bool last = false;
    int c = 0;
    // The break on the last field comes before the increment, so for "A,B,C" c ends at 2. A line
    // with a single field ends at 0 and gives false, which makes ReadLines pass over it as no row.
    for (; c < kPnpHeaderColumns - 1; ++c) {
        if (!source.Next(field, last)) break;
        act(c, field);
        if (last) break;
    }
    fields = c;
    return c > 0;
}

}  // namespace

bool TPickAndPlaceClass::ParseRow(const char* line, int& fields, int cellCount, const char* const* cells,
                                  PNP_COMPONENT_STRUCT* record) {
    *record = PNP_COMPONENT_STRUCT{};
    FieldSource source(line, Separator, cellCount, cells);
    return ParseRowFields(source, fields, [&](int c, const std::string& field) {
        // ColumnField holds positions in the table the header was matched with, so a row must be
        // read with the same table as its header: this one after ParseHeader, KicadAliasTable
        // after ParseKicadHeader. Columns at -1 are skipped.
        if (ColumnField[c] >= 0)
            ActOnField(DelimitedAliasTable[ColumnField[c]].FieldId, field, record, aliasState_[ColumnField[c]].Unit);
    });
}

// Converts a length to inches. The unit written with the value goes first, then the column's mark,
// then the list's Units. "2.54mm" gives 0.1 even in a mil list, and a bare "100" in a mil list
// gives 100 * 0.001 = 0.1. On false, inches is unchanged.
bool TPickAndPlaceClass::ParseLength(const char* text, double& inches, PnpLengthUnit columnUnit) const {
    const std::optional<PnpLength> length = WholeLength(text ? text : "");
    if (!length) return false;
    double value = length->value;
    if (XlsxNumbers) {
        // A workbook's number cell is read by the workbook's own rule,
        // which refuses the workbook naming the cell.
        std::string number;
        for (const char* c = text; *c == ' '; ++c) text = c + 1;
        // Collects at most 15 number characters and turns a decimal comma into a point, so
        // "12,5mm" reaches ParseDecimal as "12.5". The unit found by WholeLength still applies to
        // the result.
        for (const char* c = text; *c && number.size() < 15; ++c) {
            if (!(std::isdigit(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-' || *c == '+' || *c == ','))
                break;
            number += *c == ',' ? '.' : *c;
        }
        value = pnp_xlsx::ParseDecimal(number.c_str());
    }
    switch (length->unit == PnpLengthUnit::ListUnit ? columnUnit : length->unit) {
        case PnpLengthUnit::Mil:
            value *= 0.001;
            break;
        case PnpLengthUnit::Mm:
            value *= Length::kInchPerMm;
            break;
        case PnpLengthUnit::Inch:
            break;
        // Neither the value nor its column names a unit. A Units value other than mm or inch is
        // taken as mil.
        case PnpLengthUnit::ListUnit:
            if (Units == kPnpUnitsMm)
                value *= Length::kInchPerMm;
            else if (Units != kPnpUnitsInch)
                value *= 0.001;
            break;
    }
    inches = value;
    return true;
}

// The mirroring comes before the extents are widened, so MinX and MaxX describe the mirrored
// positions that the records hold.
bool TPickAndPlaceClass::ParseXValue(const char* text, double& x, PnpLengthUnit columnUnit) {
    if (!ParseLength(text, x, columnUnit)) return false;
    if (MirrorX) x = -x;
    MaxX = std::max(MaxX, x);
    MinX = std::min(MinX, x);
    return true;
}

// The extents keep the list's Y direction (after mirroring), while the returned value has its sign
// turned. Without mirroring, 100 mil widens MaxY with 0.1 and returns -0.1. Code that combines
// MinY or MaxY with a record's Y must allow for the opposite sign.
bool TPickAndPlaceClass::ParseYValue(const char* text, double& y, PnpLengthUnit columnUnit) {
    if (!ParseLength(text, y, columnUnit)) return false;
    if (MirrorY) y = -y;
    MaxY = std::max(MaxY, y);
    MinY = std::min(MinY, y);
    y = -y;
    return true;
}

bool TPickAndPlaceClass::ParseHeightValue(const char* text, double& height, PnpLengthUnit columnUnit) const {
    if (!ParseLength(text, height, columnUnit)) return false;
    // The limits are in inches, as ParseLength has already converted: 8 mm is about 0.31496 and is
    // kept, 320 mil is 0.32 and becomes kPnpHeightOutOfRange. The result is still true, so the
    // height counts as given.
    if (height < 0 || height >= 0.315) height = kPnpHeightOutOfRange;
    return true;
}

// ---- the line loop of the delimited, KiCad and fixed-column readers ----

namespace {

// The bits match those ActOnField sets in FoundColumns. A row needs both bits of one pair to have
// a position; X of the middle with Y of the reference does not do.
constexpr uint32_t kMiddlePair = (1u << kPnpFieldMidX) | (1u << kPnpFieldMidY);
constexpr uint32_t kReferencePair = (1u << kPnpFieldRefX) | (1u << kPnpFieldRefY);

// The key columns of a header: designator, middle X and Y, layer, rotation.
int KeyColumns(const int32_t (&fieldColumn)[kPnpFieldCount]) {
    // The entries are 0 or 1, so the sum is the number of key columns present, from 0 to 5, even
    // when two columns lead to the same field.
    return fieldColumn[kPnpFieldDesignator] + fieldColumn[kPnpFieldMidX] + fieldColumn[kPnpFieldMidY] +
           fieldColumn[kPnpFieldLayer] + fieldColumn[kPnpFieldRotation];
}

// "N rows are left out: ..." with the first five reasons.
std::string LeftOutText(const std::vector<std::string>& leftOut) {
    if (leftOut.empty()) return {};
    std::string text = std::to_string(leftOut.size()) + (leftOut.size() == 1 ? " row is" : " rows are") + " left out: ";
    // Seven reasons give "7 rows are left out: ", the first five and ", ...".
    for (size_t i = 0; i < leftOut.size() && i < 5; ++i) text += (i ? ", " : "") + leftOut[i];
    if (leftOut.size() > 5) text += ", ...";
    return text;
}

void AppendNote(std::string& note, const std::string& part) {
    if (part.empty()) return;
    note += (note.empty() ? "" : "; ") + part;
}

}  // namespace

// Keeps the explanation for the refused line that knew the most column words, since that one was
// most likely meant as the header. The comparison is strict, so on a tie the earlier line stays.
void TPickAndPlaceClass::NoteRefusedHeader(size_t lineIndex) {
    // A line with fewer known words than two is no attempt at a header.
    if (headerWords_.known < 2 || headerWords_.known <= headerProblemColumns_) return;
    headerProblemColumns_ = headerWords_.known;
    std::string reason;
    // A clash is reported ahead of unknown words because matching stopped at it, and the words
    // after it were never looked at.
    if (!headerWords_.sameField.empty()) {
        reason = headerWords_.sameField + " name the same column";
    } else if (!headerWords_.unknown.empty()) {
        reason = "its column words ";
        for (size_t i = 0; i < headerWords_.unknown.size(); ++i)
            reason += (i ? ", \"" : "\"") + headerWords_.unknown[i] + "\"";
        reason += " name no column the lists know";
    } else {
        reason = "it names too few of the columns Designator, X, Y, Layer and Rotation";
    }
    headerProblem_ = "line " + std::to_string(lineIndex + 1) + " is no placement header: " + reason;
}

// The loop the text readers share: until header accepts a line, each line is tried as a header and
// for a stated unit; after that each line goes to row. An accepted header needs at least five
// matched columns, of which threshold are key columns. The outcome is left in Items, with Note for
// oddities of a list that was read and PositionProblem for the reason when none was.
bool TPickAndPlaceClass::ReadLines(const std::vector<std::string>& lines, int threshold,
                                   const std::function<bool(std::string&, int&)>& header,
                                   const std::function<bool(std::string&, PNP_COMPONENT_STRUCT*)>& row) {
    std::vector<size_t> skipped, noSide, noRotation;
    std::vector<std::string> leftOut;  // "line N (why)"
    size_t headerLine = 0;
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string line = CutLine(lines[index]);
        if (line.empty()) continue;
        if (!HeaderFound) {
            // A units line above the header counts even though it is no header itself, so it is
            // read before the state is saved; what the header callback sets is undone on refusal.
            if (ReadStatedUnit(line, Units)) UnitsFound = true;
            // The units a refused line's words name are no statement.
            const int32_t units = Units;
            const bool unitsFound = UnitsFound;
            int columns = 0;
            if (!header(line, columns) || columns < 5 || KeyColumns(FieldColumn) < threshold) {
                Units = units;
                UnitsFound = unitsFound;
                NoteRefusedHeader(index);
                continue;
            }
            HeaderFound = true;
            headerLine = index + 1;
            // Each line gives at most one record, so the number of lines is room enough; it is
            // clamped to fit an int.
            if (!Allocate(static_cast<int>(std::min<size_t>(lines.size(), INT32_MAX)))) break;
            continue;
        }
        // A row that gives no point (a footer, an end line, a note) is no
        // component, and one whose values cannot be placed as they stand
        // (a field that is no number or no side, values that fit the
        // columns in more than one way) is left out: what it read is taken
        // back.
        const uint32_t columnsBefore = FoundColumns;
        const int32_t topBefore = TopCount, bottomBefore = BottomCount;
        const double extents[4] = {MinX, MaxX, MinY, MaxY};
        auto takeBack = [&] {
            FoundColumns = columnsBefore;
            TopCount = topBefore;
            BottomCount = bottomBefore;
            MinX = extents[0], MaxX = extents[1], MinY = extents[2], MaxY = extents[3];
        };
        // Emptied for the row so that afterwards it holds just what this row gave; the earlier
        // rows' bits are joined in again below.
        FoundColumns = 0;
        rowProblem_.clear();
        PNP_COMPONENT_STRUCT record{};
        const bool read = row(line, &record);
        const uint32_t given = FoundColumns;
        FoundColumns |= columnsBefore;
        if (!read) continue;
        // A row without a complete pair counts as a plain non-component unless one of its fields
        // was unreadable; then it is listed with the reason, as the position may be missing
        // because of it.
        if ((given & kMiddlePair) != kMiddlePair && (given & kReferencePair) != kReferencePair) {
            takeBack();
            if (rowProblem_.empty())
                skipped.push_back(index + 1);
            else
                leftOut.push_back("line " + std::to_string(index + 1) + " (" + rowProblem_ + ")");
            continue;
        }
        // The row has a position, but another field, such as the side or the rotation, could not
        // be read. It is dropped rather than placed with a guessed value.
        if (!rowProblem_.empty()) {
            takeBack();
            leftOut.push_back("line " + std::to_string(index + 1) + " (" + rowProblem_ + ")");
            continue;
        }
        // Count() before the push is the record's own index in Items.
        record.RowIndex = Count();
        // A side or rotation column the row leaves blank: on top, at 0
        // degrees, and said so.
        if (FieldColumn[kPnpFieldLayer] && !(given & kPnpLayerBit)) noSide.push_back(index + 1);
        if (FieldColumn[kPnpFieldRotation] && !(given & kPnpRotationBit)) {
            noRotation.push_back(index + 1);
            // A rotation column that exists but is blank counts as found, so that it is not
            // reported below as a missing column.
            FoundColumns |= kPnpRotationBit;
        }
        // Layer is 0 when the row gave no side. The component goes on top and is counted here, as
        // ActOnField did not count it.
        if (record.Layer == 0 || !(FoundColumns & kPnpLayerBit)) {
            record.Layer = 'T';
            ++TopCount;
        }
        if (!(FoundColumns & kPnpRotationBit)) record.Rotation = 0;
        Items.push_back(record);
        if (Count() >= Capacity) break;
    }
    const std::string leftOutText = LeftOutText(leftOut);
    // The header was accepted but no component came of it. Rows without a position are named
    // first, then rows left out for a bad field, and last a header with nothing usable after it.
    if (HeaderFound && Count() == 0) {
        if (!skipped.empty()) {
            PositionProblem = "no row of the list gives a position (X and Y): " + PlaceList("line", skipped);
            AppendNote(PositionProblem, leftOutText);
        } else if (!leftOut.empty()) {
            PositionProblem = "no row of the list can be placed: " + leftOutText;
        } else {
            PositionProblem = "no row follows the header (line " + std::to_string(headerLine) + ")";
        }
    }
    // Each kept record has a side by now, read or assumed, so the layer counts as found even when
    // the header has no such column. This must come before HasComponents() is asked.
    if (Count() > 0)
        FoundColumns |= kPnpLayerBit;
    else
        FreeItems();
    if (Count() > 0 && !HasComponents())
        PositionProblem = "the header (line " + std::to_string(headerLine) + ") names no Rotation column";
    if (HasComponents()) {
        if (!skipped.empty())
            Note = std::to_string(skipped.size()) + (skipped.size() == 1 ? " row gives" : " rows give") +
                   " no position (X and Y) and is no component: " + PlaceList("line", skipped);
        AppendNote(Note, leftOutText);
        if (!noSide.empty()) AppendNote(Note, "placed on top without a side: " + PlaceList("line", noSide));
        if (!noRotation.empty())
            AppendNote(Note, "placed at 0 degrees without a rotation: " + PlaceList("line", noRotation));
    }
    return HasComponents();
}

// Comma-separated first, then separated by semicolons (with decimal
// commas, as spreadsheets write them in many locales).
bool TPickAndPlaceClass::ReadDelimitedText() {
    std::string text;
    if (!ReadPnpTextFile(FileName, text)) return false;
    const std::vector<std::string> lines = SplitTextLines(text.data(), text.size());
    // Each separator starts from a fresh state. Two key columns suffice for these lists, where
    // KiCad's need three.
    for (const char separator : {',', ';'}) {
        BeginReading();
        Separator = separator;
        if (ReadLines(
                lines, 2,
                [&](std::string& line, int& columns) { return ParseHeader(line.c_str(), columns, 0, nullptr); },
                [&](std::string& line, PNP_COMPONENT_STRUCT* record) {
                    int fields = 0;
                    return ParseRow(line.c_str(), fields, 0, nullptr, record);
                }))
            return true;
        // An accepted header settles the separator, so the failure lies in the rows. Trying the
        // next separator would start anew and replace the message about them.
        if (HeaderFound) break;
    }
    Separator = ',';
    return false;
}

// ---- KiCad's position files ----

bool TPickAndPlaceClass::IsKicadPositionFile(const std::vector<std::string>& lines) {
    // Two hits among the '#' lines make a KiCad file, for example "## Unit = mm" and a "Printed
    // by" line. A stated unit is stored in Units on the way, before the file is known to be
    // KiCad's.
    int hits = 0;
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        if (line.empty() || line[0] != '#') continue;
        const std::string cut = CutLine(line);
        if (ReadStatedUnit(cut, Units)) {
            UnitsFound = true;
            ++hits;
        }
        // KiCad 5 and 6 sign their files "Printed by Pcbnew", later
        // versions "Printed by KiCad".
        if (FindNoCase(cut, "Printed by KiCad") != std::string::npos ||
            FindNoCase(cut, "Printed by Pcbnew") != std::string::npos)
            ++hits;
        // Reached on '#' lines alone, so the first one at index 6 or later is still looked at and
        // ends the search.
        if (index > 5) break;
    }
    return hits >= 2;
}

// Takes a line that starts with "# " and rewrites it with its padding shrunk to single spaces,
// since a space is the separator here. The first two characters are left out of the matching, so
// that header column 0 lines up with field 0 of the rows, which have no such prefix.
bool TPickAndPlaceClass::ParseKicadHeader(std::string& line, int& columns) {
    columns = 0;
    if (line.compare(0, 2, "# ") != 0) return false;
    line = line.substr(0, 2) + CollapseSpaces(line.substr(2));
    DebugPrintf("HDR<%s>\n", line.c_str() + 2);
    ResetHeaderState();
    FieldSource source(line.c_str() + 2, ' ', 0, nullptr);
    return ParseHeaderFields(*this, source, columns, &TPickAndPlaceClass::MatchHeaderField, KicadAliasTable);
}

bool TPickAndPlaceClass::ParseKicadRow(std::string& line, int& fields, PNP_COMPONENT_STRUCT* record) {
    // Comment lines after the header, such as "## End", are no rows; ReadLines passes over them
    // without a note.
    if (!line.empty() && line[0] == '#') return false;
    *record = PNP_COMPONENT_STRUCT{};
    line = CollapseSpaces(line);
    DebugPrintf("<%s>\n", line.c_str());
    FieldSource source(line.c_str(), ' ', 0, nullptr);
    return ParseRowFields(source, fields, [&](int c, const std::string& field) {
        if (ColumnField[c] >= 0)
            ActOnField(KicadAliasTable[ColumnField[c]].FieldId, field, record, aliasState_[ColumnField[c]].Unit);
    });
}

bool TPickAndPlaceClass::ReadKicadPositionFile() {
    // Must come before IsKicadPositionFile, which may already store the stated unit.
    BeginReading();
    std::string text;
    if (!ReadPnpTextFile(FileName, text)) return false;
    const std::vector<std::string> lines = SplitTextLines(text.data(), text.size());
    if (!IsKicadPositionFile(lines)) {
        // A unit found in a file that turned out not to be KiCad's must not count as stated.
        UnitsFound = false;
        return false;
    }
    return ReadLines(
        lines, 3, [&](std::string& line, int& columns) { return ParseKicadHeader(line, columns); },
        [&](std::string& line, PNP_COMPONENT_STRUCT* record) {
            int fields = 0;
            return ParseKicadRow(line, fields, record);
        });
}

// ---- '!'-separated reports ----

bool IsVersionUunitsReport(const char* path) {
    std::string text;
    if (!path || !ReadPnpTextFile(path, text)) return false;
    // All three marks must occur, in any order, anywhere in the text and without regard to case.
    return FindNoCase(text, "VERSION = ") != std::string::npos && FindNoCase(text, "UUNITS = ") != std::string::npos &&
           FindNoCase(text, "#---") != std::string::npos;
}

namespace {

// Every occurrence of from replaced by to, once over the text.
std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    // Replaced text is not scanned again. from must not be empty, because i would then never
    // advance.
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

// Turns the report into comma-separated text: "#---!R1 ! 10#" becomes "#-,R1 , 10#" after the dash
// step and ",R1,10" at the end. Spaces inside values go as well, so "10 uF" becomes "10uF". False
// when the file cannot be read, nothing is left or the writing fails.
bool ConvertVersionUunitsReport(const char* path, const char* outputPath) {
    std::string text;
    if (!path || !outputPath || !ReadPnpTextFile(path, text)) return false;
    std::replace(text.begin(), text.end(), '!', ',');
    // Runs of dashes shrink to one; "#-" and "#" become spaces, then every
    // space goes.  One pass each reaches what repeating them would.
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!(c == '-' && !out.empty() && out.back() == '-')) out += c;
    out = ReplaceAll(ReplaceAll(out, "#-", " "), "#", " ");
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    if (out.empty()) return false;
    return WriteWholeFile(outputPath, out.data(), static_cast<int>(std::min<size_t>(out.size(), INT32_MAX)));
}
