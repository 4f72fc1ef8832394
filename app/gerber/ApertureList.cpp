#include "app/gerber/ApertureList.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "app/core/Utf8Files.h"

namespace {

constexpr size_t kLineLimit = 127;
constexpr size_t kFieldLimit = 31;
constexpr int kFieldCount = 5;
constexpr long kLargestListFile = 16L * 1024 * 1024;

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

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

double Number(const std::string& text) {
    double value = 0.0;
    const char* begin = text.c_str();
    if (*begin == '+') ++begin;
    std::from_chars(begin, text.c_str() + text.size(), value);
    return value;
}

bool ValidSize(double size) {
    return size > 0 && size < 1000;
}

// One line into its entry; false for a line that does not fit the format.
bool ParseLine(const std::string& line, ApertureListEntry* entry) {
    std::vector<std::string> fields;
    size_t i = 0;
    const size_t end = std::min(line.size(), kLineLimit);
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
    if (code.size() < 3 || code.size() > 4 || code[0] != 'D') return false;
    int dCode = 0;
    for (size_t k = 1; k < code.size(); ++k) {
        if (code[k] < '0' || code[k] > '9') return false;
        dCode = dCode * 10 + (code[k] - '0');
    }
    if (dCode < 10 || dCode > 999) return false;
    int type = kListUndefined;
    for (const Keyword& keyword : kKeywords) {
        if (EqualsIgnoringCase(fields[1], keyword.text)) {
            type = keyword.type;
            break;
        }
    }
    if (type == kListUndefined) return false;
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
    char digits[64];
    auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    return std::string(digits, result.ptr);
}

// "%ADD<code><shape>,<a>[X<b>...]*%" with the given ending ("*%" or "**%").
void AppendAperture(std::string& text, int dCode, char shape, std::initializer_list<double> values,
                    const char* ending) {
    text += "%ADD" + std::to_string(dCode) + shape + ',';
    bool first = true;
    for (double value : values) {
        if (!first) text += 'X';
        text += Fixed6(value);
        first = false;
    }
    text += ending;
    text += "\r\n";
}

}  // namespace

bool ParseApertureList(const std::string& text, std::map<int, ApertureListEntry>* entries) {
    entries->clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        ApertureListEntry entry;
        if (ParseLine(text.substr(start, end - start), &entry)) (*entries)[entry.dCode] = entry;
        start = end + 1;
    }
    return !entries->empty();
}

bool ReadApertureList(const char* path, std::map<int, ApertureListEntry>* entries) {
    entries->clear();
    std::FILE* file = Utf8FOpen(path, "rb");
    if (!file) return false;
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        if (text.size() > static_cast<size_t>(kLargestListFile)) break;
    }
    std::fclose(file);
    return ParseApertureList(text, entries);
}

std::string BuildRs274xHeader(const Rs274dSettings& format, const std::map<int, ApertureListEntry>& entries) {
    const std::string digits = std::to_string(format.integerDigits) + std::to_string(format.decimalDigits);
    std::string text = std::string("%FS") + format.zeroOmission + (format.absolute ? 'A' : 'I') + 'X' + digits + 'Y' +
                       digits + "*%\r\n";
    text += format.inch ? "%MOIN*%\r\n" : "%MOMM*%\r\n";
    // In inches, values of 1 and more are thousandths.
    auto v = [&format](double value) { return (format.inch && value >= 1) ? value * 0.001 : value; };
    for (const auto& [dCode, entry] : entries) {
        const double* p = entry.p;
        switch (entry.type) {
            case kListRound:
                if (p[0] > 0) AppendAperture(text, dCode, 'C', {v(p[0])}, "*%");
                break;
            case kListSquare:
                if (p[0] > 0) AppendAperture(text, dCode, 'R', {v(p[0]), v(p[0])}, "*%");
                break;
            case kListRectangle:
                // The doubled "*" is part of the format; readers skip it.
                if (p[0] > 0 && p[1] > 0) AppendAperture(text, dCode, 'R', {v(p[0]), v(p[1])}, "**%");
                break;
            case kListDonut:
                if (p[0] > 0 && p[0] > p[1]) AppendAperture(text, dCode, 'C', {v(p[0]), v(p[1])}, "*%");
                break;
            case kListOctagon:
                // Eight corners on the circle through them, turned so that
                // the flats lie on the axes (plus the list's angle).
                if (p[0] > 0) {
                    AppendAperture(text, dCode, 'P', {v(p[0]) / std::cos(3.141592653589793 / 8), 8, 22.5 + p[1]}, "*%");
                }
                break;
            case kListOblong:
                if (p[0] > 0 && p[1] > 0) AppendAperture(text, dCode, 'O', {v(p[0]), v(p[1])}, "**%");
                break;
            default:
                break;
        }
    }
    text += "%LPD*%\r\n";
    return text;
}
