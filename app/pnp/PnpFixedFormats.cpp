// Fixed-column text (values under their header words, aligned with spaces)
// and two-section files ("950" component definitions per side, "941"
// placements referring to them).

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "app/core/DebugLog.h"
#include "app/core/TextFiles.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "app/pnp/PnpText.h"
#include "app/pnp/PnpTextLoop.h"

// ---- fixed-column text ----

bool TPickAndPlaceClass::ParseColumnHeader(std::string& line, int& entries) {
    entries = 0;
    ResetHeaderState();
    for (int e = 0; e < kPnpAliasCount; ++e) {
        for (const char* word : FixedColumnAliasTable[e].Aliases) {
            if (!word) break;
            const size_t at = FindNoCase(line, word);
            if (at == std::string::npos) continue;
            const size_t length = std::strlen(word);
            size_t end = at + length;
            while (end < line.size() && line[end] == ' ') ++end;
            ColumnAliasState& state = aliasState_[e];
            state.Start = static_cast<int32_t>(at);
            state.Width = static_cast<int32_t>(end - at);
            state.WordLength = static_cast<int32_t>(length);
            state.Column = e;
            FieldColumn[FixedColumnAliasTable[e].FieldId] = 1;
            ++entries;
            std::fill(line.begin() + static_cast<std::ptrdiff_t>(at), line.begin() + static_cast<std::ptrdiff_t>(end),
                      '?');
            break;
        }
    }
    // Header words no entry took stand over values that no field reads.
    for (size_t i = 0; i < line.size() && entries + unknownColumns_.size() < kPnpHeaderColumns;) {
        if (line[i] == ' ' || line[i] == '?' || line[i] == '\t') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '?' && line[i] != '\t') ++i;
        ColumnAliasState unknown;
        unknown.Start = static_cast<int32_t>(start);
        unknown.WordLength = static_cast<int32_t>(i - start);
        unknownColumns_.push_back(unknown);
    }
    return entries > 0;
}

namespace {

struct Span {
    size_t begin, end;
};

// What a column holds: a number, a side, or any text.
enum class ColumnKind { Number, Side, Text };

ColumnKind KindOfField(int fieldId) {
    switch (fieldId) {
        case kPnpFieldMidX:
        case kPnpFieldMidY:
        case kPnpFieldRefX:
        case kPnpFieldRefY:
        case kPnpFieldPadX:
        case kPnpFieldPadY:
        case kPnpFieldRotation:
        case kPnpFieldSizeX:
        case kPnpFieldSizeY:
        case kPnpFieldIndex:
        case kPnpFieldPins:
        case kPnpFieldHeight:
            return ColumnKind::Number;
        case kPnpFieldLayer:
            return ColumnKind::Side;
        default:
            return ColumnKind::Text;
    }
}

struct RowColumn {
    Span word;
    int entry;  // -1: a word no entry took
    ColumnKind kind;
};

// The costs of placing the runs of a row under the header words.  A run
// under its word costs nothing; one right of it (pushed by a long value
// before it) costs its distance, one left of it three times as much; a run
// that cannot be the column's value (a word under a number, a number under
// the side) costs more than any distance in a line.  Runs joined into one
// value cost little across a single blank ("1K 1%"), more across wider
// gaps, and a number or a side is never two runs.  A number or side column
// left empty costs a little, so that values pushed right still fill them.
constexpr int64_t kMismatchCost = 5000;
constexpr int64_t kEmptyValueCost = 8;

bool Fits(const std::string& line, const Span& token, ColumnKind kind) {
    const char c = line[token.begin];
    if (kind == ColumnKind::Number)
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ',' || c == '-' || c == '+';
    if (kind == ColumnKind::Side) return std::strchr("TtFfBb", c) != nullptr;
    return true;
}

int64_t PlaceCost(const std::string& line, const Span& token, const RowColumn& column) {
    int64_t cost = Fits(line, token, column.kind) ? 0 : kMismatchCost;
    if (token.end <= column.word.begin)
        cost += 3 * static_cast<int64_t>(column.word.begin - token.end + 1);
    else if (token.begin >= column.word.end)
        cost += static_cast<int64_t>(token.begin - column.word.end + 1);
    return cost;
}

int64_t JoinCost(const Span& before, const Span& token) {
    const size_t gap = token.begin - before.end;
    return gap <= 1 ? 3 : 10 * static_cast<int64_t>(gap);
}

int64_t EmptyCost(const RowColumn& column) {
    return column.kind == ColumnKind::Text ? 0 : kEmptyValueCost;
}

// The least-cost placement of the runs under the columns: owner[i] is the
// column of run i.
void PlaceRuns(const std::string& line, const std::vector<Span>& tokens, const std::vector<RowColumn>& columns,
               std::vector<size_t>& owner) {
    const size_t n = tokens.size(), m = columns.size();
    // empty[k]: the cost of leaving columns 0 .. k - 1 empty.
    std::vector<int64_t> empty(m + 1, 0);
    for (size_t j = 0; j < m; ++j) empty[j + 1] = empty[j] + EmptyCost(columns[j]);
    // cost[j]: the least cost of the tokens so far with the last in column j
    // (the columns between placed tokens counted as empty); trail[i * m + j]:
    // the column of token i - 1 on that way.  The buffers are kept from row
    // to row.
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max() / 4;
    thread_local std::vector<int64_t> cost, next;
    thread_local std::vector<uint8_t> trail;
    cost.assign(m, kNone);
    next.assign(m, kNone);
    trail.assign(n * m, 0);
    for (size_t j = 0; j < m; ++j) cost[j] = empty[j] + PlaceCost(line, tokens[0], columns[j]);
    for (size_t i = 1; i < n; ++i) {
        // The best column before j for token i - 1, less the empty
        // columns up to and including it.
        int64_t bestBefore = kNone;
        size_t bestColumn = 0;
        const int64_t join = JoinCost(tokens[i - 1], tokens[i]);
        for (size_t j = 0; j < m; ++j) {
            int64_t value = kNone;
            size_t from = 0;
            const int64_t same = cost[j];
            if (same < kNone) {
                value = same + (columns[j].kind == ColumnKind::Text ? join : kMismatchCost);
                from = j;
            }
            if (bestBefore < kNone && bestBefore + empty[j] < value) {
                value = bestBefore + empty[j];
                from = bestColumn;
            }
            next[j] = value < kNone ? value + PlaceCost(line, tokens[i], columns[j]) : kNone;
            trail[i * m + j] = static_cast<uint8_t>(from);
            if (same < kNone && same - empty[j + 1] < bestBefore) {
                bestBefore = same - empty[j + 1];
                bestColumn = j;
            }
        }
        cost.swap(next);
    }
    size_t column = 0;
    int64_t best = kNone;
    for (size_t j = 0; j < m; ++j) {
        const int64_t total = cost[j] + (empty[m] - empty[j + 1]);
        if (total < best) {
            best = total;
            column = j;
        }
    }
    for (size_t i = n; i-- > 0;) {
        owner[i] = column;
        if (i > 0) column = trail[i * m + column];
    }
}

}  // namespace

// The row's values are its runs of text.  As many runs as columns: one to
// each, in order.  Otherwise each goes to a column, in order, a column
// taking none, one or several neighbours, at the least cost (see above).  A
// value right-aligned under its word, pushed right by a long value before
// it, or in a row that ends early is read whole.
bool TPickAndPlaceClass::ParseColumnRow(const std::string& line, int& entries, PNP_COMPONENT_STRUCT* record) {
    *record = PNP_COMPONENT_STRUCT{};
    entries = 0;
    std::vector<RowColumn> columns;
    for (int e = 0; e < kPnpAliasCount; ++e) {
        const ColumnAliasState& state = aliasState_[e];
        if (state.Column < 0 || state.Start < 0 || state.Width <= 0) continue;
        columns.push_back({{size_t(state.Start), size_t(state.Start + state.WordLength)},
                           e,
                           KindOfField(FixedColumnAliasTable[e].FieldId)});
        ++entries;
    }
    for (const ColumnAliasState& unknown : unknownColumns_)
        columns.push_back({{size_t(unknown.Start), size_t(unknown.Start + unknown.WordLength)}, -1, ColumnKind::Text});
    std::sort(columns.begin(), columns.end(),
              [](const RowColumn& a, const RowColumn& b) { return a.word.begin < b.word.begin; });
    std::vector<Span> tokens;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        tokens.push_back({start, i});
    }
    const size_t n = tokens.size(), m = columns.size();
    if (n == 0 || m == 0) return entries > 0;
    std::vector<size_t> owner(n);
    if (n == m) {
        // One run per column: each value is the run in its place, however
        // far a long value before it pushed it.
        for (size_t i = 0; i < n; ++i) owner[i] = i;
    } else {
        PlaceRuns(line, tokens, columns, owner);
    }

    for (size_t j = 0; j < m; ++j) {
        if (columns[j].entry < 0) continue;
        size_t first = n, last = 0;
        for (size_t i = 0; i < n; ++i)
            if (owner[i] == j) {
                first = std::min(first, i);
                last = i;
            }
        std::string value;
        if (first < n) {
            value = line.substr(tokens[first].begin, tokens[last].end - tokens[first].begin);
            value.resize(Utf8Cut(value, kPnpFieldLimit));
        }
        ActOnField(FixedColumnAliasTable[columns[j].entry].FieldId, value, record);
    }
    return entries > 0;
}

bool TPickAndPlaceClass::ReadUunitsFile() {
    BeginReading();
    std::string text;
    if (!ReadPnpTextFile(FileName, text)) return false;
    const std::vector<std::string> lines = SplitTextLines(text.data(), text.size());
    return ReadLines(
        lines, PnpUnitLines::FixedColumn, 3,
        [&](std::string& line, int& entries) { return ParseColumnHeader(line, entries); },
        [&](std::string& line, PNP_COMPONENT_STRUCT* record) {
            int entries = 0;
            return ParseColumnRow(line, entries, record);
        });
}

// ---- two-section files ----

namespace {

// The text between the first opening (ASCII case ignored) and the first
// closing after it; false when either is missing or nothing lies between.
bool ExtractSection(const std::string& text, std::string_view opening, std::string_view closing, std::string& out) {
    const size_t open = FindNoCase(text, opening);
    if (open == std::string::npos) return false;
    const size_t begin = open + opening.size();
    const size_t close = FindNoCase(text, closing, begin);
    if (close == std::string::npos || close == begin) return false;
    out = text.substr(begin, close - begin);
    return true;
}

std::vector<std::string> SectionLines(const std::string& text) {
    std::vector<std::string> lines = SplitTextLines(text.data(), text.size());
    for (std::string& line : lines) line = CutLine(line);
    return lines;
}

}  // namespace

bool TPickAndPlaceClass::ReadDefinitionUnits(const std::string& text) {
    static const struct {
        const char* word;
        int32_t units;
        bool degrees;
    } kWords[] = {{"UNITS SI", kPnpUnitsMm, false},
                  {"UNITS CUST0", kPnpUnitsInch, true},
                  {"UNITS CUST2", kPnpUnitsInch, false},
                  {"UNITS CUST1", kPnpUnitsMm, true}};
    for (const std::string& line : SectionLines(text)) {
        if (line.size() < 2 || line[0] != 'P' || line[1] != ' ') continue;
        for (const auto& w : kWords) {
            if (FindNoCase(line, w.word, 2) == std::string::npos) continue;
            Units = w.units;
            RotationInDegrees = w.degrees;
            UnitsFound = true;
            return true;
        }
    }
    return false;
}

bool TPickAndPlaceClass::CreateSideTable(char side) {
    auto table = std::make_unique<Tarray>(static_cast<int>(sizeof(ComponentDefinition)), 1, 100);
    (side == 'T' ? TopTable : BottomTable) = std::move(table);
    return true;
}

bool TPickAndPlaceClass::ParseDefinitionRecord(const std::string& line, ComponentDefinition* entry, char side) {
    *entry = ComponentDefinition{};
    entry->Side = side;
    entry->Index = -1;
    DebugPrintf("\ndata=[%s]\n", line.c_str());
    size_t position = 0;
    bool last = false;
    std::string token;
    NextToken(line, position, last, token);
    if (token != "950") return false;
    int stored = 0;
    bool sizeX = false, sizeY = false;
    for (int k = 0; k < kPnpHeaderColumns - 1 && !last; ++k) {
        NextToken(line, position, last, token);
        if (token.empty()) continue;
        const std::string value = token.substr(1);
        switch (token[0]) {
            case 'N': {
                std::string upper = value;
                UpperAscii(upper);
                CopyPnpField(entry->Designator, upper);
                FoundColumns |= 1u << kPnpFieldDesignator;
                ++stored;
                break;
            }
            case 'P':
                CopyPnpField(entry->Footprint, value);
                FoundColumns |= 1u << kPnpFieldFootprint;
                ++stored;
                break;
            case 'G':
                CopyPnpField(entry->Comment, value);
                FoundColumns |= 1u << kPnpFieldComment;
                ++stored;
                break;
            case 'I':
                entry->Index = static_cast<int32_t>(LeadingInteger(value));
                FoundColumns |= 1u << kPnpFieldIndex;
                ++stored;
                break;
            case 'X':
            case 'Y': {
                bool& seen = token[0] == 'X' ? sizeX : sizeY;
                if (seen) break;
                seen = true;
                double length = 0;
                if (!ParseLength(value.c_str(), length)) break;
                (token[0] == 'X' ? entry->SizeX : entry->SizeY) = length;
                FoundColumns |= 1u << (token[0] == 'X' ? kPnpFieldSizeX : kPnpFieldSizeY);
                ++stored;
                break;
            }
            default:
                break;
        }
    }
    return stored > 0 && entry->Index >= 0;
}

bool TPickAndPlaceClass::ReadDefinitionSection(const std::string& text, char side) {
    if (!CreateSideTable(side)) return false;
    Tarray& table = *(side == 'T' ? TopTable : BottomTable);
    bool any = false;
    for (const std::string& line : SectionLines(text)) {
        if (line.empty()) continue;
        ComponentDefinition entry;
        if (!ParseDefinitionRecord(line, &entry, side)) continue;
        if (table.Put(&entry, static_cast<uint64_t>(static_cast<int64_t>(entry.Index) + 1)) != 0) any = true;
    }
    return any;
}

bool TPickAndPlaceClass::FindSideEntry(const char* number, ComponentDefinition* entry, char side) const {
    const Tarray* table = side == 'T' ? TopTable.get() : BottomTable.get();
    if (!table || !number) return false;
    const int64_t key = static_cast<int64_t>(LeadingInteger(number)) + 1;
    return table->Get(entry, static_cast<uint64_t>(key)) != 0;
}

bool TPickAndPlaceClass::ParsePlacementRecord(const std::string& line, PNP_COMPONENT_STRUCT* record, char side) {
    *record = PNP_COMPONENT_STRUCT{};
    record->Layer = side;
    size_t position = 0;
    bool last = false;
    std::string token;
    NextToken(line, position, last, token);
    if (token != "941") return false;
    int counted = 0, xs = 0, ys = 0;
    for (int k = 0; k < kPnpHeaderColumns - 1 && !last; ++k) {
        NextToken(line, position, last, token);
        if (token.empty()) continue;
        const std::string value = token.substr(1);
        double v = 0;
        switch (token[0]) {
            case 'R': {
                std::string upper = value;
                UpperAscii(upper);
                CopyPnpField(record->Designator, upper);
                FoundColumns |= 1u << kPnpFieldDesignator;
                ++counted;
                break;
            }
            case 'X': {
                static const int kIds[3] = {kPnpFieldMidX, kPnpFieldPadX, kPnpFieldRefX};
                if (xs >= 3) break;
                const int id = kIds[xs++];
                if (!ParseXValue(value.c_str(), v)) break;
                (id == kPnpFieldMidX ? record->MidX : id == kPnpFieldPadX ? record->PadX : record->RefX) = v;
                FoundColumns |= 1u << id;
                ++counted;
                break;
            }
            case 'Y': {
                static const int kIds[3] = {kPnpFieldMidY, kPnpFieldPadY, kPnpFieldRefY};
                if (ys >= 3) break;
                const int id = kIds[ys++];
                if (!ParseYValue(value.c_str(), v)) break;
                (id == kPnpFieldMidY ? record->MidY : id == kPnpFieldPadY ? record->PadY : record->RefY) = v;
                FoundColumns |= 1u << id;
                ++counted;
                break;
            }
            case 'A':
                record->Rotation = Rotation(value);
                FoundColumns |= kPnpRotationBit;
                ++counted;
                break;
            case 'I': {
                ComponentDefinition entry;
                if (!FindSideEntry(value.c_str(), &entry, side)) break;
                std::memcpy(record->Designator, entry.Designator, sizeof record->Designator);
                std::memcpy(record->Footprint, entry.Footprint, sizeof record->Footprint);
                std::memcpy(record->Comment, entry.Comment, sizeof record->Comment);
                record->SizeX = entry.SizeX;
                record->SizeY = entry.SizeY;
                record->PackageIndex = entry.Index;
                counted += (entry.Designator[0] != 0) + (entry.Footprint[0] != 0) + (entry.Comment[0] != 0);
                break;
            }
            default:
                break;
        }
    }
    return counted > 4;
}

bool TPickAndPlaceClass::ReadPlacementSection(const std::string& text, char side) {
    bool any = false;
    for (const std::string& line : SectionLines(text)) {
        if (line.empty()) continue;
        PNP_COMPONENT_STRUCT record;
        if (!ParsePlacementRecord(line, &record, side)) continue;
        // Numbered in reading order like the other readers' records, so
        // that a component can be selected by its place in the list.
        record.RowIndex = Count();
        Items.push_back(record);
        Total += static_cast<int32_t>(sizeof record);
        any = true;
    }
    return any;
}

bool TPickAndPlaceClass::ReadComponentDefinitions() {
    BeginReading();
    FreeItems();
    std::string text;
    if (!ReadPnpTextFile(FileName, text)) return false;
    if (!ReadDefinitionUnits(text)) return false;
    bool definitions = false;
    std::string section;
    if (ExtractSection(text, "COMPONENT DEFINITIONS COMPONENT SIDE", "\nC", section))
        definitions |= ReadDefinitionSection(section, 'T');
    if (ExtractSection(text, "COMPONENT DEFINITIONS SOLDER SIDE", "\nC", section))
        definitions |= ReadDefinitionSection(section, 'B');
    if (definitions) {
        if (ExtractSection(text, "PCB \"COMPONENT SIDE\"", "ENDPCB \"COMPONENT SIDE\"", section))
            ReadPlacementSection(section, 'T');
        if (ExtractSection(text, "PCB \"SOLDER SIDE\"", "ENDPCB \"SOLDER SIDE\"", section))
            ReadPlacementSection(section, 'B');
    }
    if (Count() == 0) FreeItems();
    return HasComponents();
}
