#include "app/gerberbrowser/PickAndPlaceText.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/core/LayerMirror.h"

namespace {

constexpr double kInchPerMm = 1 / 25.4;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Comma-separated (quotes keep commas) when the line holds a comma, else blank-separated.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    if (line.find(',') != std::string::npos) {
        std::string field;
        bool quoted = false;
        for (char c : line) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.push_back(Trim(field));
                field.clear();
            } else {
                field += c;
            }
        }
        fields.push_back(Trim(field));
        return fields;
    }
    std::istringstream words(line);
    std::string word;
    while (words >> word) fields.push_back(word);
    return fields;
}

// Blank-separated headers write "Mid X" as two words: join a lone "x"/"y" to the word before.
std::vector<std::string> HeaderNames(const std::vector<std::string>& fields, bool blankSeparated) {
    std::vector<std::string> names;
    for (const std::string& field : fields) {
        const std::string name = Lower(field);
        if (blankSeparated && (name == "x" || name == "y") && !names.empty()) {
            names.back() += " " + name;
            continue;
        }
        names.push_back(name);
    }
    return names;
}

int FindColumn(const std::vector<std::string>& names, std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates)
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == candidate) return static_cast<int>(i);
    return -1;
}

// A number at the start of the field (an optional '+'), and what follows it.
bool LeadingNumber(const std::string& field, double& value, std::string& rest) {
    const char* begin = field.data();
    const char* last = field.data() + field.size();
    if (begin < last && *begin == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, last, value, std::chars_format::fixed);
    if (error != std::errc()) return false;
    rest = std::string(end, last);
    return true;
}

// A length in inches: a unit word after the number decides, else the
// list's unit (inches per unit).  False when the field holds no number.
bool ParseLength(const std::string& field, double inchesPerUnit, double& inches) {
    double value = 0;
    std::string rest;
    if (!LeadingNumber(field, value, rest)) return false;
    const std::string unit = Lower(Trim(rest));
    const bool inch = unit == "in" || unit == "inch" || unit == "inches";
    inches = value * (unit == "mil" ? 0.001 : unit == "mm" ? kInchPerMm : inch ? 1.0 : inchesPerUnit);
    return true;
}

// An angle in degrees, whatever follows the number.
bool ParseAngle(const std::string& field, double& degrees) {
    std::string rest;
    return LeadingNumber(field, degrees, rest);
}

// Lines before the header that state the list's unit (letter case
// ignored, anywhere in the line); the first that matches wins.
struct UnitLine {
    const char* text;
    double inchesPerUnit;
};
constexpr UnitLine kUnitLines[] = {
    {"units used: mil", 0.001}, {"units used: mm", kInchPerMm}, {"units: mm", kInchPerMm}, {"unit = mm", kInchPerMm},
    {"units: mil", 0.001},      {"units: inches", 1.0},         {"unit = inch", 1.0}};

void TakeStatedUnit(const std::string& line, double& inchesPerUnit) {
    const std::string lower = Lower(line);
    for (const UnitLine& unit : kUnitLines)
        if (lower.find(unit.text) != std::string::npos) {
            inchesPerUnit = unit.inchesPerUnit;
            return;
        }
}

// KiCad's position file: comment lines ('#') state its unit or its writer
// at least twice among the first six lines ("Unit = mm", "Printed by
// Pcbnew" of KiCad 6, "Printed by KiCad" of later versions), and its header
// is a comment line "# Ref Val Package PosX PosY Rot Side".
bool IsKicadPositionText(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int hits = 0;
    for (int index = 0; std::getline(lines, line) && index <= 5; ++index) {
        if (line.empty() || line[0] != '#') continue;
        const std::string lower = Lower(line);
        for (const char* mark : {"unit = mm", "unit = inch", "printed by kicad", "printed by pcbnew"})
            hits += lower.find(mark) != std::string::npos;
    }
    return hits >= 2;
}

void CopyText(char* target, size_t size, const std::string& text) {
    std::strncpy(target, text.c_str(), size - 1);
    target[size - 1] = 0;
}

}  // namespace

std::unique_ptr<TPickAndPlaceClass> ParsePickAndPlaceText(const std::string& text, int mirrorFlags) {
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> names;
    bool blankSeparated = false;
    // A length without a unit word is in millimetres unless the list
    // states another unit before its header.
    double inchesPerUnit = kInchPerMm;
    const bool kicad = IsKicadPositionText(text);
    int designator = -1, footprint = -1, midX = -1, midY = -1, refX = -1, refY = -1, padX = -1, padY = -1,
        layer = -1, rotation = -1, comment = -1;
    auto list = std::make_unique<TPickAndPlaceClass>();
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (designator < 0) TakeStatedUnit(line, inchesPerUnit);
        // Comment lines are no header, except KiCad's header; in KiCad's
        // files they are no rows either.
        if (!line.empty() && line[0] == '#') {
            if (!kicad && designator < 0) continue;
            if (kicad && (designator >= 0 || line.rfind("# ", 0) != 0)) continue;
            if (kicad) line.erase(0, 2);
        }
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.empty()) continue;
        if (designator < 0) {
            blankSeparated = line.find(',') == std::string::npos;
            names = HeaderNames(fields, blankSeparated);
            designator = FindColumn(names, {"designator", "refdes", "ref", "reference"});
            if (designator < 0) continue;
            footprint = FindColumn(names, {"footprint", "package"});
            midX = FindColumn(names, {"mid x", "center-x", "center x", "posx", "x"});
            midY = FindColumn(names, {"mid y", "center-y", "center y", "posy", "y"});
            refX = FindColumn(names, {"ref x"});
            refY = FindColumn(names, {"ref y"});
            padX = FindColumn(names, {"pad x"});
            padY = FindColumn(names, {"pad y"});
            layer = FindColumn(names, {"layer", "tb", "side"});
            rotation = FindColumn(names, {"rotation", "rot"});
            comment = FindColumn(names, {"comment", "value", "val"});
            if ((midX < 0 || midY < 0) && (refX < 0 || refY < 0)) return nullptr;
            list->ColumnFlags = (footprint >= 0 ? kPnpColumnFootprint : 0) |
                                (midX >= 0 && midY >= 0 ? kPnpColumnsMiddle : 0) |
                                (refX >= 0 && refY >= 0 ? kPnpColumnsReference : 0) |
                                (padX >= 0 && padY >= 0 ? kPnpColumnsPad : 0) | (comment >= 0 ? kPnpColumnComment : 0);
            continue;
        }
        auto field = [&](int column) { return column >= 0 && column < static_cast<int>(fields.size()) ? fields[column] : std::string(); };
        PNP_COMPONENT_STRUCT record{};
        CopyText(record.Designator, sizeof record.Designator, field(designator));
        CopyText(record.Footprint, sizeof record.Footprint, field(footprint));
        CopyText(record.Comment, sizeof record.Comment, field(comment));
        bool placed = false;
        auto length = [&](int column, double& inches) { return ParseLength(field(column), inchesPerUnit, inches); };
        if (length(midX, record.MidX) && length(midY, record.MidY)) placed = true;
        if (length(refX, record.RefX) && length(refY, record.RefY)) placed = true;
        length(padX, record.PadX);
        length(padY, record.PadY);
        if (!placed || record.Designator[0] == 0) continue;
        const std::string side = Lower(field(layer));
        record.Side = side.empty() || side[0] == 't' ? 'T' : 'B';
        ParseAngle(field(rotation), record.Rotation);
        for (double* x : {&record.MidX, &record.RefX, &record.PadX})
            if (mirrorFlags & kMirrorNegateX) *x = -*x;
        for (double* y : {&record.MidY, &record.RefY, &record.PadY})
            if (mirrorFlags & kMirrorNegateY) *y = -*y;
        list->Records.push_back(record);
    }
    if (list->Records.empty()) return nullptr;
    return list;
}

std::unique_ptr<TPickAndPlaceClass> ReadPickAndPlaceText(const std::string& path, int mirrorFlags) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    std::ostringstream text;
    text << file.rdbuf();
    return ParsePickAndPlaceText(text.str(), mirrorFlags);
}
