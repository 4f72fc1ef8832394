// Fixed-column text (values under their header words, aligned with spaces)
// and two-section files ("950" component definitions per side, "941"
// placements referring to them).

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/TextFiles.h"
#include "app/core/TextSearch.h"
#include "app/core/TrackedHeap.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "app/pnp/PnpColumnMatch.h"
#include "app/pnp/PnpText.h"
#include "app/pnp/PnpUnitStatements.h"

// ---- fixed-column text ----

bool TPickAndPlaceClass::ParseColumnHeader(std::string& line, int& entries) {
    // Each alias entry takes the first of its words that stands in the line, then the words left
    // over are kept as unknown columns. ParseColumnRow later works from the places stored here, so
    // a row can't be read before a header has been. The caller's line is overwritten on the way,
    // so a caller that needs the text keeps a copy.
    entries = 0;
    ResetHeaderState();
    for (int e = 0; e < kPnpAliasCount; ++e) {
        for (const char* word : FixedColumnAliasTable[e].Aliases) {
            if (!word) break;
            const PnpWordPlace place = FindAliasInLine(line, word);
            if (place.begin == std::string::npos) continue;
            // Width runs from the word over the blanks after it, while WordLength covers the word
            // alone. In "Ref    X" an alias "Ref" gets Start 0, WordLength 3 and Width 7.
            size_t end = place.begin + place.length;
            while (end < line.size() && line[end] == ' ') ++end;
            ColumnAliasState& state = aliasState_[e];
            state.Start = static_cast<int32_t>(place.begin);
            state.Width = static_cast<int32_t>(end - place.begin);
            state.WordLength = static_cast<int32_t>(place.length);
            state.Unit = place.unit;
            state.Column = e;
            FieldColumn[FixedColumnAliasTable[e].FieldId] = 1;
            TakeColumnUnit(place.unit);
            ++entries;
            // Blotting out the word keeps later entries from finding the same text again, and the
            // scan for leftover words below skips the marks. The line keeps its length, so the
            // places found afterwards still fit the rows.
            std::fill(line.begin() + static_cast<std::ptrdiff_t>(place.begin),
                      line.begin() + static_cast<std::ptrdiff_t>(end), '?');
            break;
        }
    }
    headerWords_.known = entries;
    // Header words no entry took stand over values that no field reads.
    for (size_t i = 0; i < line.size() && entries + unknownColumns_.size() < kPnpHeaderColumns;) {
        if (line[i] == ' ' || line[i] == '?' || line[i] == '\t') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '?' && line[i] != '\t') ++i;
        // Width and Column keep their defaults here, because ParseColumnRow takes just Start and
        // WordLength from an unknown column.
        ColumnAliasState unknown;
        unknown.Start = static_cast<int32_t>(start);
        unknown.WordLength = static_cast<int32_t>(i - start);
        unknownColumns_.push_back(unknown);
        // The word's text is kept beside its place, so that it can be named later.
        headerWords_.unknown.push_back(line.substr(start, i - start));
    }
    return entries > 0;
}

namespace {

// Tells MatchRowToColumns what a run must look like to stand under the field's column. Fields not
// listed fall to Text, which takes any runs or none, so a field added without a case here puts no
// demand on its values.
PnpColumnKind KindOfField(int fieldId) {
    switch (fieldId) {
        case kPnpFieldMidX:
        case kPnpFieldMidY:
        case kPnpFieldRefX:
        case kPnpFieldRefY:
        case kPnpFieldPadX:
        case kPnpFieldPadY:
        case kPnpFieldSizeX:
        case kPnpFieldSizeY:
        case kPnpFieldHeight:
            return PnpColumnKind::Length;
        case kPnpFieldRotation:
            return PnpColumnKind::Angle;
        case kPnpFieldIndex:
        case kPnpFieldPins:
            return PnpColumnKind::Integer;
        case kPnpFieldLayer:
            return PnpColumnKind::Side;
        case kPnpFieldDesignator:
            return PnpColumnKind::Designator;
        default:
            return PnpColumnKind::Text;
    }
}

// The values that decide which part lands where, on which side, turned how.
bool DecidesPlacement(int fieldId) {
    switch (fieldId) {
        case kPnpFieldDesignator:
        case kPnpFieldMidX:
        case kPnpFieldMidY:
        case kPnpFieldRefX:
        case kPnpFieldRefY:
        case kPnpFieldLayer:
        case kPnpFieldRotation:
            return true;
        default:
            return false;
    }
}

// Whether a separator splits the header line into fields that each hold
// one located word: then it is the header of a delimited list.
bool SplitsIntoHeaderFields(const std::string& line, const std::vector<std::pair<size_t, size_t>>& words) {
    // One word can't show whether separators divide the header, so at least two are needed.
    if (words.size() < 2) return false;
    for (const char separator : {',', ';', '\t'}) {
        if (line.find(separator) == std::string::npos) continue;
        std::vector<size_t> fields;
        bool inside = true;
        for (const auto& [begin, end] : words) {
            // The number of separators before a word is the number of its field. An equal count
            // through the word's end shows that no separator lies inside it. In "Ref,X,Y" the
            // three words get fields 0, 1 and 2.
            const auto before = std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(begin), separator);
            const auto through = std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(end), separator);
            inside = inside && before == through;
            fields.push_back(static_cast<size_t>(before));
        }
        // The words come in the order of the alias table, not of the line, so the field numbers
        // are sorted before equal neighbours are sought. Two words in one field mean that this
        // separator does not divide the header, and the next one is tried.
        std::sort(fields.begin(), fields.end());
        if (inside && std::adjacent_find(fields.begin(), fields.end()) == fields.end()) return true;
    }
    return false;
}

// A position needs both bits of one pair; an X from one pair and a Y from the other do not make
// one.
constexpr uint32_t kPositionPairs[] = {(1u << kPnpFieldMidX) | (1u << kPnpFieldMidY),
                                       (1u << kPnpFieldRefX) | (1u << kPnpFieldRefY)};

}  // namespace

// The row's values are its runs of text, matched to the header's columns by
// what they are and where they stand (`MatchRowToColumns`).  A row whose
// runs fit no matching, or fit two that read its designator, position, side
// or rotation otherwise, is noted as a row problem: the line loop leaves it
// out and names it.
bool TPickAndPlaceClass::ParseColumnRow(const std::string& line, int& entries, PNP_COMPONENT_STRUCT* record) {
    *record = PNP_COMPONENT_STRUCT{};
    entries = 0;
    // Keeps the alias entry with its header column, so that the link survives the sort by place
    // below.
    struct Column {
        PnpHeaderColumn header;
        int entry;  // -1: a word no entry took
    };
    std::vector<Column> columns;
    for (int e = 0; e < kPnpAliasCount; ++e) {
        const ColumnAliasState& state = aliasState_[e];
        // Entries whose words the header lacks are passed over. They get no column and no
        // ActOnField call.
        if (state.Column < 0 || state.Start < 0 || state.Width <= 0) continue;
        const int fieldId = FixedColumnAliasTable[e].FieldId;
        columns.push_back({{size_t(state.Start), size_t(state.Start + state.WordLength), KindOfField(fieldId),
                            DecidesPlacement(fieldId)},
                           e});
        ++entries;
    }
    // Unknown words take part in the matching as free text. Without them, the values under them
    // would have to go to a neighbouring known column and spoil its reading.
    for (const ColumnAliasState& unknown : unknownColumns_)
        columns.push_back(
            {{size_t(unknown.Start), size_t(unknown.Start + unknown.WordLength), PnpColumnKind::Text, false}, -1});
    // MatchRowToColumns expects the columns in the order of their words, whereas they were
    // gathered in table order with the unknown ones last. The owner indexes it returns refer to
    // this sorted order.
    std::sort(columns.begin(), columns.end(),
              [](const Column& a, const Column& b) { return a.header.wordBegin < b.header.wordBegin; });
    std::vector<PnpHeaderColumn> headers;
    for (const Column& column : columns) headers.push_back(column.header);
    const PnpColumnMatch match = MatchRowToColumns(line, headers);
    const size_t n = match.runs.size();
    // A blank row is no problem row: it leaves the record empty and rowProblem_ untouched.
    if (n == 0 || columns.empty()) return entries > 0;
    if (!match.matched) {
        rowProblem_ = "its values fit none of the header's columns";
        return entries > 0;
    }
    // Remembered so that the bits which this row's fields add can be told from those set earlier.
    const uint32_t foundBefore = FoundColumns;
    for (size_t j = 0; j < columns.size(); ++j) {
        if (columns[j].entry < 0) continue;
        // first stays at n when the column owns no run, and the value is then empty.
        size_t first = n, last = 0;
        for (size_t i = 0; i < n; ++i)
            if (match.owner[i] == j) {
                first = std::min(first, i);
                last = i;
            }
        std::string value;
        if (first < n) {
            // Several runs of one column are taken as one stretch of the row, with the blanks
            // between them as written. Runs [10,13) and [14,16) give the six characters from 10
            // on, such as "SOT 23".
            value = line.substr(match.runs[first].begin, match.runs[last].end - match.runs[first].begin);
            value.resize(Utf8Cut(value, kPnpFieldLimit));
        }
        // Called for an empty value too, so a known column without a run still reaches its field,
        // along with the unit found in the header.
        ActOnField(FixedColumnAliasTable[columns[j].entry].FieldId, value, record, aliasState_[columns[j].entry].Unit);
    }
    const uint32_t given = FoundColumns & ~foundBefore;
    const bool placed = std::any_of(std::begin(kPositionPairs), std::end(kPositionPairs),
                                    [&](uint32_t pair) { return (given & pair) == pair; });
    // Doubt counts against a row just when its fields gave a whole position. A problem already
    // noted is kept, since it was found first.
    if (match.doubtful && placed && rowProblem_.empty())
        rowProblem_ = "its values can be read under the header's columns in more than one way";
    return entries > 0;
}

// Reads the file as fixed-column text by handing ReadLines two callbacks, one that tries a line as
// the header and one that reads a line as a row. The row callback depends on the column places the
// header callback left in the object.
bool TPickAndPlaceClass::ReadUunitsFile() {
    BeginReading();
    std::string text;
    if (!ReadPnpTextFile(FileName, text)) return false;
    const std::vector<std::string> lines = SplitTextLines(text.data(), text.size());
    return ReadLines(
        lines, 3,
        [&](std::string& line, int& entries) {
            // ParseColumnHeader replaces the located words and the blanks after them with '?', so
            // the test for separators needs the line as it was.
            const std::string written = line;
            if (!ParseColumnHeader(line, entries)) return false;
            std::vector<std::pair<size_t, size_t>> words;
            for (const ColumnAliasState& state : aliasState_)
                if (state.Column >= 0) words.emplace_back(state.Start, state.Start + state.WordLength);
            if (!SplitsIntoHeaderFields(written, words)) return true;
            // Another reader's header: no header of this one, and nothing to name.
            headerWords_.known = 0;
            return false;
        },
        [&](std::string& line, PNP_COMPONENT_STRUCT* record) {
            int entries = 0;
            return ParseColumnRow(line, entries, record);
        });
}

// ---- two-section files ----

namespace {

// The text between the first opening (ASCII case ignored) and the first
// closing after it; false when either is missing or nothing lies between.
bool ExtractSection(const std::string& text, const char* opening, const char* closing, std::string& out) {
    // The extracted text comes in a buffer of its own that must be released with TrackedFree once
    // copied. The size counts one byte more than the text, hence the minus one.
    char* section = nullptr;
    int size = 0;
    if (!ExtractDelimitedText(text.c_str(), opening, closing, &section, &size)) return false;
    out.assign(section, static_cast<size_t>(size - 1));
    TrackedFree(&section);
    return true;
}

// Splits a section into lines and cuts each to kPnpLineLimit, so that the record parsers work on
// lines of bounded length.
std::vector<std::string> SectionLines(const std::string& text) {
    std::vector<std::string> lines = SplitTextLines(text.data(), text.size());
    for (std::string& line : lines) line = CutLine(line);
    return lines;
}

}  // namespace

// The first line that starts with "P " and holds a known unit word settles both the length unit
// and whether rotations are in degrees. "P UNITS CUST0" gives inches and degrees. The leading P
// must be a capital, while the unit word may be in either case.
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

// Puts a new table in place of the side's old one, which its owning pointer frees, so entries of
// an earlier reading do not mix with new ones. Any side other than 'T' means the bottom table.
bool TPickAndPlaceClass::CreateSideTable(char side) {
    auto table = std::make_unique<Tarray>(static_cast<int>(sizeof(ComponentDefinition)), 1, 100);
    (side == 'T' ? TopTable : BottomTable) = std::move(table);
    return true;
}

// Reads a "950" line as blank-separated tokens whose first letter names the field and whose rest
// is the value, in any order. Other letters are passed over. FoundColumns bits are set as fields
// are read, even if the record is refused at the end.
bool TPickAndPlaceClass::ParseDefinitionRecord(const std::string& line, ComponentDefinition* entry, char side) {
    *entry = ComponentDefinition{};
    entry->Side = side;
    // Marks an entry that has not been given an index; the final test refuses it, because no
    // placement could refer to it.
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
        // Two blanks in a row give an empty token, which must be skipped before its first letter
        // is read. It still uses up one turn of the loop.
        if (token.empty()) continue;
        const std::string value = token.substr(1);
        switch (token[0]) {
            case 'N': {
                // Designators are raised to capitals here and in ParsePlacementRecord, so both
                // sources write them alike. Footprint and comment keep their case.
                const std::string upper = AsciiUpper(value);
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
                // The first X and the first Y are the sizes, and later ones are ignored. The mark
                // is set before parsing, so an unreadable first value isn't replaced by a later
                // one.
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

// Fills the side's table from its section, passing over lines that are no usable definition. It
// returns true if at least one entry was stored, and ReadComponentDefinitions goes on to the
// placements on that condition.
bool TPickAndPlaceClass::ReadDefinitionSection(const std::string& text, char side) {
    if (!CreateSideTable(side)) return false;
    Tarray& table = *(side == 'T' ? TopTable : BottomTable);
    bool any = false;
    for (const std::string& line : SectionLines(text)) {
        if (line.empty()) continue;
        ComponentDefinition entry;
        if (!ParseDefinitionRecord(line, &entry, side)) continue;
        // The key is the index plus one, so index 0 is stored under key 1. FindSideEntry must add
        // the same one. Widening to 64 bits first keeps the largest 32-bit index from overflowing.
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

// Reads a "941" line in the same token form as the definitions, and fills in texts and sizes from
// the side's table. The definition sections must therefore have been read first. The layer comes
// from the section, not from the line.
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
                const std::string upper = AsciiUpper(value);
                CopyPnpField(record->Designator, upper);
                FoundColumns |= 1u << kPnpFieldDesignator;
                ++counted;
                break;
            }
            case 'X': {
                static const int kIds[3] = {kPnpFieldMidX, kPnpFieldPadX, kPnpFieldRefX};
                // The X values are told apart by their order alone: middle, pad, then reference,
                // with any further one ignored. "X1 X2 X3" sets MidX, PadX and RefX. The counter
                // moves before parsing, so an unreadable value keeps its place and the next is not
                // mistaken for it.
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
                // An angle that can't be read becomes 0 and still counts as a given value.
                record->Rotation = Rotation(value).value_or(0);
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
                // Each text the definition holds counts as a value, up to three; its sizes do not.
                // FoundColumns needs no change, since ParseDefinitionRecord set those bits.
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
        // Total grows by the record's size in bytes with each push, and so must be kept in step
        // with Items.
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
    // Without a unit statement the lengths have no known scale, so the file is refused before any
    // section is read.
    if (!ReadDefinitionUnits(text)) return false;
    bool definitions = false;
    std::string section;
    // A section of definitions ends at the next line that begins with a C. Both sides are read
    // before any placement, because the placements look up their parts in these tables.
    if (ExtractSection(text, "COMPONENT DEFINITIONS COMPONENT SIDE", "\nC", section))
        definitions |= ReadDefinitionSection(section, 'T');
    if (ExtractSection(text, "COMPONENT DEFINITIONS SOLDER SIDE", "\nC", section))
        definitions |= ReadDefinitionSection(section, 'B');
    // With no definition stored on either side the placements are left unread, and the reading
    // ends without components.
    if (definitions) {
        if (ExtractSection(text, "PCB \"COMPONENT SIDE\"", "ENDPCB \"COMPONENT SIDE\"", section))
            ReadPlacementSection(section, 'T');
        if (ExtractSection(text, "PCB \"SOLDER SIDE\"", "ENDPCB \"SOLDER SIDE\"", section))
            ReadPlacementSection(section, 'B');
    }
    if (Count() == 0) FreeItems();
    return HasComponents();
}
