/*
 * Reads aperture list text into entries keyed by D code, and turns entries into RS-274X header
 * lines or back into list text. ParseApertureList hands each line to ParseLine, which keeps sizes
 * as written; only ApertureDefinition scales them, so lists can be merged and saved without a
 * change of units. A table of undefined entries from MissingApertureTable can be filled by
 * ApplyApertureList and then passed to SaveApertureList or WriteRs274xLayerFile. Nothing is
 * remembered between calls; the caller owns the maps and tables.
 */
#include "app/gerber/ApertureList.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/core/FileHandles.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Files.h"
#include "app/gerber/Gerber.h"
#include "platform/NumberText.h"

namespace {

// Text past this many characters of a line is ignored, while a field longer than kFieldLimit
// rejects its whole line.
constexpr size_t kLineLimit = 127;
constexpr size_t kFieldLimit = 31;
constexpr int kFieldCount = 5;
constexpr long kLargestListFile = 16L * 1024 * 1024;

// Several words may map to one type. The names FormatApertureListLine writes from kApertureTypes
// have to appear in the table below, or a saved list would not read back.
struct Keyword {
    const char* text;
    int type;
};

// Compared ignoring ASCII case; the first match wins.
constexpr Keyword kKeywords[] = {
    {"CIRCULAR", kListRound},      {"RECTANGULAR", kListRectangle}, {"SQUARE", kListSquare},
    {"OCTAGONAL", kListOctagon},   {"ROUNDRECT", kListOblong},      {"Donut", kListDonut},
    {"Round", kListRound},         {"Square", kListSquare},         {"Rectange", kListRectangle},
    {"Donut", kListDonut},         {"Octagon", kListOctagon},       {"Oblong", kListOblong},
    {"Rectangle", kListRectangle},
};

// Reads as much of the text as forms a number, so "60mil" gives 60; text that does not start with
// one gives 0, which as a size fails ValidSize. from_chars ignores the locale but does not accept
// a leading plus, hence the skip.
double Number(const std::string& text) {
    double value = 0.0;
    const char* begin = text.c_str();
    if (*begin == '+') ++begin;
    std::from_chars(begin, text.c_str() + text.size(), value);
    return value;
}

// Both bounds are exclusive, and NaN fails the comparisons. One range serves inches, thousandths
// and millimetres, since the unit is not known here.
bool ValidSize(double size) {
    return size > 0 && size < 1000;
}

// One line into its entry; false for a line that does not fit the format.
bool ParseLine(const std::string& line, ApertureListEntry* entry) {
    std::vector<std::string> fields;
    size_t i = 0;
    const size_t end = std::min(line.size(), kLineLimit);
    // Splits at spaces, tabs and other bytes below '!'. The casts keep bytes from 0x80 up as field
    // characters where char is signed.
    while (i < end && static_cast<int>(fields.size()) < kFieldCount) {
        while (i < end && static_cast<unsigned char>(line[i]) < '!') ++i;
        if (i >= end) break;
        size_t start = i;
        while (i < end && static_cast<unsigned char>(line[i]) >= '!') ++i;
        if (i - start > kFieldLimit) return false;
        fields.emplace_back(line, start, i - start);
    }
    if (fields.size() < 2) return false;
    const std::string& code = fields[0];
    // Two or three digits after a capital D, so dCode cannot overflow: D10 and D999 pass, D9 and
    // D1000 do not.
    if (code.size() < 3 || code.size() > 4 || code[0] != 'D') return false;
    int dCode = 0;
    for (size_t k = 1; k < code.size(); ++k) {
        if (code[k] < '0' || code[k] > '9') return false;
        dCode = dCode * 10 + (code[k] - '0');
    }
    if (dCode < 10 || dCode > 999) return false;
    int type = kListUndefined;
    for (const Keyword& keyword : kKeywords) {
        if (EqualsNoCase(fields[1], keyword.text)) {
            type = keyword.type;
            break;
        }
    }
    if (type == kListUndefined) return false;
    // An angle may stand in place of the second size, which then reads as 0. "D13 OCTAGON 50
    // A22.5" is therefore complete, but a rectangle written that way fails ValidSize(size2).
    double size1 = fields.size() > 2 ? Number(fields[2]) : 0.0;
    double size2 = fields.size() > 3 ? Number(fields[3]) : 0.0;
    double angle = 0.0;
    if (fields.size() > 3 && fields[3][0] == 'A') {
        angle = Number(fields[3].substr(1));
    } else if (fields.size() > 4 && fields[4][0] == 'A') {
        angle = Number(fields[4].substr(1));
    }
    *entry = ApertureListEntry{};
    entry->dCode = dCode;
    entry->type = type;
    switch (type) {
        case kListRound:
            if (!ValidSize(size1)) return false;
            entry->p[0] = size1;
            return true;
        case kListSquare:
            // Both sizes must be valid although only the first is kept, so FormatApertureListLine
            // has to write the width twice.
            if (!ValidSize(size1) || !ValidSize(size2)) return false;
            entry->p[0] = size1;
            entry->p[1] = angle;
            return true;
        case kListRectangle:
        case kListOblong:
            if (!ValidSize(size1) || !ValidSize(size2)) return false;
            entry->p[0] = size1;
            entry->p[1] = size2;
            entry->p[2] = angle;
            return true;
        case kListDonut:
            if (!ValidSize(size1) || !ValidSize(size2) || !(size1 > size2)) return false;
            entry->p[0] = size1;
            entry->p[1] = size2;
            entry->p[2] = angle;
            return true;
        default:  // octagon
            if (!ValidSize(size1)) return false;
            entry->p[0] = size1;
            entry->p[1] = angle;
            return true;
    }
}

// Six decimals, whatever the locale.
std::string Fixed6(double value) {
    return mivra::platform::FixedText(value, 6);
}

// "%ADD<code><shape>,<a>[X<b>...]*%" and CR LF.
void AppendAperture(std::string& text, int dCode, char shape, std::initializer_list<std::string> values) {
    text += "%ADD" + std::to_string(dCode) + shape + ',';
    bool first = true;
    for (const std::string& value : values) {
        if (!first) text += 'X';
        text += value;
        first = false;
    }
    text += "*%\r\n";
}

// The "%ADD" line of an entry, or "" for one that defines nothing.
std::string ApertureDefinition(const Rs274dSettings& format, const ApertureListEntry& entry) {
    // In inches, values of 1 and more are thousandths.
    auto v = [&format](double value) { return Fixed6((format.inch && value >= 1) ? value * 0.001 : value); };
    // Entries need not have come through ParseLine, so the sizes are tested again here; an entry
    // whose p is still zero yields no line.
    const double* p = entry.p;
    const int dCode = entry.dCode;
    std::string text;
    switch (entry.type) {
        case kListRound:
            if (p[0] > 0) AppendAperture(text, dCode, 'C', {v(p[0])});
            break;
        case kListSquare:
            if (p[0] > 0) AppendAperture(text, dCode, 'R', {v(p[0]), v(p[0])});
            break;
        case kListRectangle:
            if (p[0] > 0 && p[1] > 0) AppendAperture(text, dCode, 'R', {v(p[0]), v(p[1])});
            break;
        case kListDonut:
            // The hole diameter follows the outer one: in inches, 60 and 30 give
            // "C,0.060000X0.030000".
            if (p[0] > 0 && p[0] > p[1]) AppendAperture(text, dCode, 'C', {v(p[0]), v(p[1])});
            break;
        case kListOctagon:
            // Eight corners, turned by the list's angle.
            if (p[0] > 0) AppendAperture(text, dCode, 'P', {v(p[0]), "8", Fixed6(p[1])});
            break;
        case kListOblong:
            if (p[0] > 0 && p[1] > 0) AppendAperture(text, dCode, 'O', {v(p[0]), v(p[1])});
            break;
        default:
            break;
    }
    return text;
}

// A number with the given decimals, whatever the locale.
std::string Fixed(double value, int decimals) {
    return mivra::platform::FixedText(value, decimals);
}

}  // namespace

bool ParseApertureList(const std::string& text, std::map<int, ApertureListEntry>* entries) {
    entries->clear();
    size_t start = 0;
    while (start < text.size()) {
        // A CR LF pair leaves an empty piece between its two characters. ParseLine refuses it for
        // lack of fields, so LF, CR and CR LF need no separate handling.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        ApertureListEntry entry;
        if (ParseLine(text.substr(start, end - start), &entry)) (*entries)[entry.dCode] = entry;
        start = end + 1;
    }
    return !entries->empty();
}

bool ReadApertureList(const char* path, std::map<int, ApertureListEntry>* entries) {
    // Cleared before the open, so a file that cannot be opened leaves no stale entries behind.
    entries->clear();
    std::FILE* file = Utf8FOpen(path, "rb");
    if (!file) return false;
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        // Stops once the text passes 16 MiB, at most one buffer beyond it; what was read up to
        // there is still parsed.
        if (text.size() > static_cast<size_t>(kLargestListFile)) break;
    }
    std::fclose(file);
    return ParseApertureList(text, entries);
}

const ApertureTypeInfo kApertureTypes[kApertureTypeCount] = {
    {"Undefined", 0, {}},
    {"Round", 1, {"Diameter: "}},
    {"Square", 2, {"Width: ", "Angle: "}},
    {"Rectange", 3, {"Width: ", "Height: ", "Angle: "}},
    {"Donut", 2, {"Outer: ", "Inner: "}},
    {"Octagon", 2, {"Width: ", "Angle: "}},
    {"Oblong", 3, {"Width: ", "Height: ", "Angle: "}},
};

const ApertureTypeInfo& ApertureType(int type) {
    // Types outside the table fall back to element 0, "Undefined".
    return kApertureTypes[(type >= 0 && type < kApertureTypeCount) ? type : 0];
}

std::string BuildRs274xHeader(const Rs274dSettings& format, const std::vector<ApertureListEntry>& entries) {
    // X and Y share one digit pair: 2 integer and 3 decimal digits, 'L' and absolute give
    // "%FSLAX23Y23*%".
    const std::string digits = std::to_string(format.integerDigits) + std::to_string(format.decimalDigits);
    std::string text = std::string("%FS") + format.zeroOmission + (format.absolute ? 'A' : 'I') + 'X' + digits + 'Y' +
                       digits + "*%\r\n";
    text += format.inch ? "%MOIN*%\r\n" : "%MOMM*%\r\n";
    for (const ApertureListEntry& entry : entries) text += ApertureDefinition(format, entry);
    text += "%LPD*%\r\n";
    return text;
}

std::string BuildRs274xHeader(const Rs274dSettings& format, const std::map<int, ApertureListEntry>& entries) {
    std::vector<ApertureListEntry> table;
    // The map is walked in key order, so the definitions come out by ascending D code.
    for (const auto& [dCode, entry] : entries) table.push_back(entry);
    return BuildRs274xHeader(format, table);
}

int CountDefinedApertures(const std::vector<ApertureListEntry>& entries) {
    // The default format will do, because units change the values in a definition but not whether
    // there is one.
    Rs274dSettings format;
    int count = 0;
    for (const ApertureListEntry& entry : entries) count += !ApertureDefinition(format, entry).empty();
    return count;
}

Rs274dSettings LayerNumberFormat(const Gerber& layer) {
    // listPath and valid keep their defaults; just the number format comes from the layer.
    Rs274dSettings format;
    format.inch = layer.inch != 0;
    format.absolute = layer.absolute != 0;
    format.integerDigits = layer.integerDigitsX;
    format.decimalDigits = layer.decimalDigitsX;
    format.zeroOmission = layer.zeroOmission;
    return format;
}

std::vector<ApertureListEntry> MissingApertureTable(const Gerber& layer) {
    std::vector<ApertureListEntry> table;
    for (int dCode : layer.MissingDCodes()) {
        if (table.size() >= kMaxApertureTableEntries) break;
        ApertureListEntry entry;
        entry.dCode = dCode;
        table.push_back(entry);
    }
    return table;
}

int ApplyApertureList(const std::map<int, ApertureListEntry>& list, std::vector<ApertureListEntry>& table) {
    int replaced = 0;
    for (ApertureListEntry& entry : table) {
        auto found = list.find(entry.dCode);
        if (found == list.end()) continue;
        // Overwrites type and sizes together. Entries the list lacks stay as they are, so several
        // lists can be applied in turn.
        entry = found->second;
        ++replaced;
    }
    return replaced;
}

std::string FormatApertureListLine(const ApertureListEntry& entry) {
    if (entry.type <= kListUndefined || entry.type >= kApertureTypeCount) return "";
    char head[64];
    // ParseLine treats the padding and tabs as separators. An int takes at most 11 characters and
    // the names fit in 14, so the head needs no more than 28 of its 64 bytes.
    std::snprintf(head, sizeof head, "D%02i\t%14s\t", entry.dCode, ApertureType(entry.type).name);
    const double* p = entry.p;
    std::string line = head;
    auto pair = [&line](double a, double b, int decimalsOfB) { line += Fixed(a, 5) + '\t' + Fixed(b, decimalsOfB); };
    auto angle = [&line](double a) { line += "\tA" + Fixed(a, 4); };
    switch (entry.type) {
        case kListRound:
            pair(p[0], p[0], 5);
            break;
        case kListSquare:
        case kListOctagon:
            pair(p[0], p[0], 5);
            angle(p[1]);
            break;
        case kListRectangle:
            pair(p[0], p[1], 5);
            angle(p[2]);
            break;
        case kListDonut:
            pair(p[0], p[1], 5);
            break;
        default:  // oblong
            pair(p[0], p[1], 4);
            angle(p[2]);
            break;
    }
    return line;
}

std::string ApertureListText(const std::map<int, ApertureListEntry>& existing,
                             const std::vector<ApertureListEntry>& table) {
    std::string text;
    auto append = [&text](const ApertureListEntry& entry) {
        std::string line = FormatApertureListLine(entry);
        if (!line.empty()) text += line + "\r\n";
    };
    for (const auto& [dCode, entry] : existing) {
        bool inTable = false;
        // An existing entry gives way to the table's by D code, so an edited aperture does not
        // also keep its old line.
        for (const ApertureListEntry& own : table) inTable = inTable || own.dCode == dCode;
        if (!inTable) append(entry);
    }
    for (const ApertureListEntry& entry : table) append(entry);
    return text;
}

bool SaveApertureList(const char* path, const std::vector<ApertureListEntry>& table) {
    std::map<int, ApertureListEntry> existing;
    // The result is not tested: without a readable list the map stays empty and the table alone is
    // written. Only parsed entries come back, so lines that ParseLine skips are not carried over.
    ReadApertureList(path, &existing);
    const std::string text = ApertureListText(existing, table);
    if (text.empty()) return false;
    return WriteWholeFile(path, text.data(), static_cast<int>(text.size()));
}

bool WriteRs274xLayerFile(const char* layerPath, const char* outPath, const Rs274dSettings& format,
                          const std::vector<ApertureListEntry>& entries) {
    char* block = nullptr;
    int size = 0;
    if (!ReadWholeFile(layerPath, &block, &size)) return false;
    std::string text = BuildRs274xHeader(format, entries);
    text.append(block, static_cast<size_t>(size));
    // Freed as soon as it is copied and before the size test, so neither return below leaks it.
    // The test is there because the length is passed on as an int.
    TrackedFree(&block);
    if (text.size() > static_cast<size_t>(INT_MAX)) return false;
    return WriteWholeFile(outPath, text.data(), static_cast<int>(text.size()));
}
