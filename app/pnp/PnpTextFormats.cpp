// Comma-separated lists with a header row, KiCad's position files and the
// '!'-separated reports: header and row parsing, lengths, rotations.

#include <algorithm>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/TextFiles.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "app/pnp/PnpText.h"
#include "app/pnp/PnpTextLoop.h"
#include "app/pnp/PnpValueText.h"
#include "app/pnp/xlsx/XlsxWorkbook.h"

namespace {

constexpr double kInchPerMm = 0.03937007874015748;
constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

void TPickAndPlaceClass::ResetHeaderState() {
    std::fill(std::begin(FieldColumn), std::end(FieldColumn), 0);
    for (ColumnAliasState& state : aliasState_) state = ColumnAliasState{};
    std::fill(std::begin(ColumnField), std::end(ColumnField), -1);
    unknownColumns_.clear();
}

// Compares a header field with the table's words; false when a second
// column matches an entry already taken (the header is refused).
bool TPickAndPlaceClass::MatchHeaderField(const ColumnAlias* table, const std::string& field, int column, bool units) {
    for (int e = 0; e < kPnpAliasCount; ++e) {
        for (const char* word : table[e].Aliases) {
            if (!word) break;
            if (!EqualsNoCase(field, word)) continue;
            if (aliasState_[e].Column >= 0) return false;
            aliasState_[e].Column = column;
            ColumnField[column] = e;
            FieldColumn[table[e].FieldId] = 1;
            if (units) {
                const struct {
                    const char* word;
                    int32_t units;
                } kWords[] = {{"mm", kPnpUnitsMm}, {"mil", kPnpUnitsMil}, {"inch", kPnpUnitsInch}};
                // A unit mark stands apart from the column's words:
                // "Center-X(mm)", "PosX [mil]", not the "mm" inside "Comment".
                auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
                for (const auto& w : kWords) {
                    for (size_t at = FindNoCase(field, w.word); at != std::string::npos;
                         at = FindNoCase(field, w.word, at + 1)) {
                        const size_t after = at + std::strlen(w.word);
                        if (at == 0 || isLetter(field[at - 1]) || (after < field.size() && isLetter(field[after])))
                            continue;
                        Units = w.units;
                        UnitsFound = true;
                        break;
                    }
                }
            }
            return true;
        }
    }
    return true;
}

namespace {

// The fields of a text row or of spreadsheet cells, one after the other.
class FieldSource {
public:
    FieldSource(const char* line, char separator, int cellCount, const char* const* cells)
        : line_(line ? line : ""), separator_(separator), cellCount_(cellCount), cells_(cells) {}
    // False when there is no further field or it is too long.
    bool Next(std::string& field, bool& last) {
        if (cells_) {
            if (cell_ >= cellCount_) return false;
            field = cells_[cell_] ? cells_[cell_] : "";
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

bool ParseHeaderFields(TPickAndPlaceClass& list, FieldSource& source, int& columns,
                       bool (TPickAndPlaceClass::*match)(const ColumnAlias*, const std::string&, int, bool),
                       const ColumnAlias* table, bool units) {
    columns = 0;
    std::string field;
    bool last = false;
    for (int c = 0;; ++c) {
        if (c >= kPnpHeaderColumns) return false;
        if (!source.Next(field, last)) return columns > 0;
        const int32_t taken = list.ColumnField[c];
        if (!(list.*match)(table, field, c, units)) return false;
        if (list.ColumnField[c] != taken) ++columns;
        if (last) return columns > 0;
    }
}

}  // namespace

bool TPickAndPlaceClass::ParseHeader(const char* line, int& columns, int cellCount, const char* const* cells) {
    ResetHeaderState();
    FieldSource source(line, Separator, cellCount, cells);
    return ParseHeaderFields(*this, source, columns, &TPickAndPlaceClass::MatchHeaderField, DelimitedAliasTable, true);
}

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
    for (const ColumnAlias& alias : DelimitedAliasTable)
        if (alias.FieldId == fieldId && alias.Aliases[0]) return alias.Aliases[0];
    return "a field";
}

}  // namespace

void TPickAndPlaceClass::NoteFieldProblem(int fieldId, const std::string& text, const char* what) {
    if (!rowProblem_.empty()) return;
    rowProblem_ = std::string(FieldName(fieldId)) + " \"" + text + "\" " + what;
}

void TPickAndPlaceClass::ActOnField(int fieldId, const std::string& text, PNP_COMPONENT_STRUCT* record) {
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
            if (ParseXValue(text.c_str(), value)) {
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
            if (ParseYValue(text.c_str(), value)) {
                (fieldId == kPnpFieldMidY   ? record->MidY
                 : fieldId == kPnpFieldRefY ? record->RefY
                                            : record->PadY) = value;
                found(fieldId);
            } else if (!IsBlankField(text)) {
                NoteFieldProblem(fieldId, text, "is not a length");
            }
            break;
        case kPnpFieldLayer: {
            // No side given: the reader puts the component on top.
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
            const std::optional<double> rotation = IsBlankField(text) && !XlsxNumbers ? 0.0 : Rotation(text);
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
            if (ParseHeightValue(text.c_str(), value)) {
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
        if (ColumnField[c] >= 0) ActOnField(DelimitedAliasTable[ColumnField[c]].FieldId, field, record);
    });
}

bool TPickAndPlaceClass::ParseLength(const char* text, double& inches) const {
    const std::optional<PnpLength> length = WholeLength(text ? text : "");
    if (!length) return false;
    double value = length->value;
    if (XlsxNumbers) {
        // A workbook's number cell is read by the workbook's own rule,
        // which refuses the workbook naming the cell.
        std::string number;
        for (const char* c = text; *c == ' '; ++c) text = c + 1;
        for (const char* c = text; *c && number.size() < 15; ++c) {
            if (!(std::isdigit(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-' || *c == '+' || *c == ','))
                break;
            number += *c == ',' ? '.' : *c;
        }
        value = pnp_xlsx::ParseDecimal(number.c_str());
    }
    switch (length->unit) {
        case PnpLengthUnit::Mil:
            value *= 0.001;
            break;
        case PnpLengthUnit::Mm:
            value *= kInchPerMm;
            break;
        case PnpLengthUnit::Inch:
            break;
        case PnpLengthUnit::ListUnit:
            if (Units == kPnpUnitsMm)
                value *= kInchPerMm;
            else if (Units != kPnpUnitsInch)
                value *= 0.001;
            break;
    }
    inches = value;
    return true;
}

bool TPickAndPlaceClass::ParseXValue(const char* text, double& x) {
    if (!ParseLength(text, x)) return false;
    if (MirrorX) x = -x;
    MaxX = std::max(MaxX, x);
    MinX = std::min(MinX, x);
    return true;
}

bool TPickAndPlaceClass::ParseYValue(const char* text, double& y) {
    if (!ParseLength(text, y)) return false;
    if (MirrorY) y = -y;
    MaxY = std::max(MaxY, y);
    MinY = std::min(MinY, y);
    y = -y;
    return true;
}

bool TPickAndPlaceClass::ParseHeightValue(const char* text, double& height) const {
    if (!ParseLength(text, height)) return false;
    if (height < 0 || height >= 0.315) height = kPnpHeightOutOfRange;
    return true;
}

// ---- the line loop of the delimited, KiCad and fixed-column readers ----

namespace {

struct UnitLine {
    const char* text;
    int32_t units;
};

}  // namespace

bool ReadStatedUnit(const std::string& line, PnpUnitLines which, int32_t& units) {
    static const UnitLine kLines[] = {{"Units used: mil", kPnpUnitsMil},
                                      {"Units used: mm", kPnpUnitsMm},
                                      {"Units: MM", kPnpUnitsMm},
                                      {"Unit = mm", kPnpUnitsMm},
                                      {"Units: MIL", kPnpUnitsMil},
                                      {"Units: Inches", kPnpUnitsInch},
                                      {"UUNITS = MILLIMETERS", kPnpUnitsMm},
                                      {"UUNITS = INCHES", kPnpUnitsInch}};
    for (const UnitLine& unit : kLines) {
        const bool kicadLine = std::strcmp(unit.text, "Unit = mm") == 0;
        const bool uunitsLine = std::strncmp(unit.text, "UUNITS", 6) == 0;
        if (kicadLine && which == PnpUnitLines::Delimited) continue;
        if (uunitsLine && which != PnpUnitLines::FixedColumn) continue;
        if (FindNoCase(line, unit.text) != std::string::npos) {
            units = unit.units;
            return true;
        }
    }
    return false;
}

namespace {

constexpr uint32_t kMiddlePair = (1u << kPnpFieldMidX) | (1u << kPnpFieldMidY);
constexpr uint32_t kReferencePair = (1u << kPnpFieldRefX) | (1u << kPnpFieldRefY);

// "line 6" or "lines 6, 9" (the first five).
std::string LineList(const std::vector<size_t>& lines) {
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (size_t i = 0; i < lines.size() && i < 5; ++i) text += (i ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > 5) text += ", ...";
    return text;
}

}  // namespace

bool TPickAndPlaceClass::ReadLines(const std::vector<std::string>& lines, PnpUnitLines unitLines, int threshold,
                                   const std::function<bool(std::string&, int&)>& header,
                                   const std::function<bool(std::string&, PNP_COMPONENT_STRUCT*)>& row) {
    std::vector<size_t> skipped;
    std::vector<std::string> leftOut;  // "line N (why)"
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string line = CutLine(lines[index]);
        if (line.empty()) continue;
        if (!HeaderFound) {
            if (ReadStatedUnit(line, unitLines, Units)) UnitsFound = true;
            int columns = 0;
            if (!header(line, columns) || columns < 5) continue;
            const int key = FieldColumn[kPnpFieldDesignator] + FieldColumn[kPnpFieldMidX] + FieldColumn[kPnpFieldMidY] +
                            FieldColumn[kPnpFieldLayer] + FieldColumn[kPnpFieldRotation];
            if (key < threshold) continue;
            HeaderFound = true;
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
        FoundColumns = 0;
        rowProblem_.clear();
        PNP_COMPONENT_STRUCT record{};
        const bool read = row(line, &record);
        const uint32_t given = FoundColumns;
        FoundColumns |= columnsBefore;
        if (!read) continue;
        if ((given & kMiddlePair) != kMiddlePair && (given & kReferencePair) != kReferencePair) {
            takeBack();
            if (rowProblem_.empty())
                skipped.push_back(index + 1);
            else
                leftOut.push_back("line " + std::to_string(index + 1) + " (" + rowProblem_ + ")");
            continue;
        }
        if (!rowProblem_.empty()) {
            takeBack();
            leftOut.push_back("line " + std::to_string(index + 1) + " (" + rowProblem_ + ")");
            continue;
        }
        record.RowIndex = Count();
        if (record.Layer == 0 || !(FoundColumns & kPnpLayerBit)) {
            record.Layer = 'T';
            ++TopCount;
        }
        if (!(FoundColumns & kPnpRotationBit)) record.Rotation = 0;
        Items.push_back(record);
        if (Count() >= Capacity) break;
    }
    // The rows left out for a reason of their own, the first five named.
    std::string leftOutText;
    if (!leftOut.empty()) {
        leftOutText = std::to_string(leftOut.size()) + (leftOut.size() == 1 ? " row is" : " rows are") +
                      " left out: ";
        for (size_t i = 0; i < leftOut.size() && i < 5; ++i) leftOutText += (i ? ", " : "") + leftOut[i];
        if (leftOut.size() > 5) leftOutText += ", ...";
    }
    if (HeaderFound && Count() == 0 && (!skipped.empty() || !leftOut.empty())) {
        PositionProblem = skipped.empty() ? "no row of the list can be placed: " + leftOutText
                                          : "no row of the list gives a position (X and Y): " + LineList(skipped);
        if (!skipped.empty() && !leftOut.empty()) PositionProblem += "; " + leftOutText;
    }
    if (Count() > 0)
        FoundColumns |= kPnpLayerBit;
    else
        FreeItems();
    if (HasComponents()) {
        if (!skipped.empty())
            Note = std::to_string(skipped.size()) + (skipped.size() == 1 ? " row gives" : " rows give") +
                   " no position (X and Y) and is no component: " + LineList(skipped);
        if (!leftOutText.empty()) Note += (Note.empty() ? "" : "; ") + leftOutText;
    }
    return HasComponents();
}

// Comma-separated first, then separated by semicolons (with decimal
// commas, as spreadsheets write them in many locales).
bool TPickAndPlaceClass::ReadDelimitedText() {
    std::string text;
    if (!ReadPnpTextFile(FileName, text)) return false;
    const std::vector<std::string> lines = SplitTextLines(text.data(), text.size());
    for (const char separator : {',', ';'}) {
        BeginReading();
        Separator = separator;
        if (ReadLines(
                lines, PnpUnitLines::Delimited, 2,
                [&](std::string& line, int& columns) { return ParseHeader(line.c_str(), columns, 0, nullptr); },
                [&](std::string& line, PNP_COMPONENT_STRUCT* record) {
                    int fields = 0;
                    return ParseRow(line.c_str(), fields, 0, nullptr, record);
                }))
            return true;
        if (HeaderFound) break;
    }
    Separator = ',';
    return false;
}

// ---- KiCad's position files ----

bool TPickAndPlaceClass::IsKicadPositionFile(const std::vector<std::string>& lines) {
    int hits = 0;
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        if (line.empty() || line[0] != '#') continue;
        const std::string cut = CutLine(line);
        if (FindNoCase(cut, "Unit = mm") != std::string::npos) {
            Units = kPnpUnitsMm;
            UnitsFound = true;
            ++hits;
        } else if (FindNoCase(cut, "Unit = inch") != std::string::npos) {
            Units = kPnpUnitsInch;
            UnitsFound = true;
            ++hits;
        }
        // KiCad 5 and 6 sign their files "Printed by Pcbnew", later
        // versions "Printed by KiCad".
        if (FindNoCase(cut, "Printed by KiCad") != std::string::npos ||
            FindNoCase(cut, "Printed by Pcbnew") != std::string::npos)
            ++hits;
        if (index > 5) break;
    }
    return hits >= 2;
}

bool TPickAndPlaceClass::ParseKicadHeader(std::string& line, int& columns) {
    columns = 0;
    if (line.compare(0, 2, "# ") != 0) return false;
    line = line.substr(0, 2) + CollapseSpaces(line.substr(2));
    DebugPrintf("HDR<%s>\n", line.c_str() + 2);
    ResetHeaderState();
    FieldSource source(line.c_str() + 2, ' ', 0, nullptr);
    return ParseHeaderFields(*this, source, columns, &TPickAndPlaceClass::MatchHeaderField, KicadAliasTable, false);
}

bool TPickAndPlaceClass::ParseKicadRow(std::string& line, int& fields, PNP_COMPONENT_STRUCT* record) {
    if (!line.empty() && line[0] == '#') return false;
    *record = PNP_COMPONENT_STRUCT{};
    line = CollapseSpaces(line);
    DebugPrintf("<%s>\n", line.c_str());
    FieldSource source(line.c_str(), ' ', 0, nullptr);
    return ParseRowFields(source, fields, [&](int c, const std::string& field) {
        if (ColumnField[c] >= 0) ActOnField(KicadAliasTable[ColumnField[c]].FieldId, field, record);
    });
}

bool TPickAndPlaceClass::ReadKicadPositionFile() {
    BeginReading();
    std::string text;
    if (!ReadPnpTextFile(FileName, text)) return false;
    const std::vector<std::string> lines = SplitTextLines(text.data(), text.size());
    if (!IsKicadPositionFile(lines)) {
        UnitsFound = false;
        return false;
    }
    return ReadLines(
        lines, PnpUnitLines::Kicad, 3, [&](std::string& line, int& columns) { return ParseKicadHeader(line, columns); },
        [&](std::string& line, PNP_COMPONENT_STRUCT* record) {
            int fields = 0;
            return ParseKicadRow(line, fields, record);
        });
}

// ---- '!'-separated reports ----

bool IsVersionUunitsReport(const char* path) {
    std::string text;
    if (!path || !ReadPnpTextFile(path, text)) return false;
    return FindNoCase(text, "VERSION = ") != std::string::npos && FindNoCase(text, "UUNITS = ") != std::string::npos &&
           FindNoCase(text, "#---") != std::string::npos;
}

bool ReportStatedUnit(const std::string& text, int32_t& units) {
    for (size_t at = FindNoCase(text, "UUNITS"); at != std::string::npos; at = FindNoCase(text, "UUNITS", at + 1)) {
        size_t i = at + 6;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && text[i] == ' ') ++i;
        const std::string rest = text.substr(i, 12);
        if (FindNoCase(rest, "MILLIMETER") == 0 || FindNoCase(rest, "MM") == 0) {
            units = kPnpUnitsMm;
        } else if (FindNoCase(rest, "INCH") == 0) {
            units = kPnpUnitsInch;
        } else if (FindNoCase(rest, "MIL") == 0) {
            units = kPnpUnitsMil;
        } else {
            continue;
        }
        return true;
    }
    return false;
}

namespace {

// Every occurrence of from replaced by to, once over the text.
std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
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
