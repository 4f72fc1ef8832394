// Drill layers to Excellon: the features file's symbols become tools (round
// holes, "hole" symbols with their plating, ovals), its pads holes (an oval
// pad a G85 slot along its long axis), its lines slots and its arcs chains
// of slots; one file for the plated holes, one for the others, in inches.

#include "app/odbpp/OdbDrill.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include "app/core/AsciiText.h"
#include "app/core/NumberText.h"
#include "app/odbpp/Millionths.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/TODBpp.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr size_t kMaxAttributeLength = 510;
constexpr int kMaxArcChords = 512;
// The largest drill symbol size taken, in inches (as for the layer symbols).
constexpr double kMaxDrillSymbolInch = 1000;

// The number at the start of the text as the C library reads it, and where
// it ends.
double LeadingNumber(const std::string& text, size_t from, size_t* end = nullptr) {
    if (from >= text.size()) {
        if (end) *end = text.size();
        return 0;
    }
    const char* start = text.c_str() + from;
    char* stop = nullptr;
    const double value = std::strtod(start, &stop);
    if (end) *end = from + static_cast<size_t>(stop - start);
    return value;
}

size_t FindX(const std::string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] == 'x' || text[i] == 'X') return i;
    return std::string::npos;
}

// The optional attribute list after the fields of a record.
std::string AttributeText(TODBpp& c) {
    if (!c.NextToken()) return {};
    return std::string(c.token).substr(0, kMaxAttributeLength);
}

}  // namespace

int DrillAttributeValue(const char* attributes, int index) {
    if (!attributes || index < 0) return -1;
    const std::string key = std::to_string(index) + "=";
    const char* p = attributes;
    while (*p) {
        while (*p && std::strchr(" \t,;", *p)) ++p;
        const char* start = p;
        while (*p && !std::strchr(" \t,;", *p)) ++p;
        const std::string item(start, static_cast<size_t>(p - start));
        if (item.compare(0, key.size(), key) == 0) {
            const int value = ReadDecimalInt(std::string_view(item).substr(key.size()));
            return value < 0 || value > 2 ? -2 : value;
        }
    }
    return -1;
}

bool TODBpp::ConvertDrill(const OdbLines& lines, const char* name, bool plated) {
    layerName = name ? std::string(name).substr(0, kMaxOdbJobNameLength) : std::string();
    drillPassPlated = plated;
    OutPrintf("M48\r\n;FILE_FORMAT=2:5\r\nINCH,LZ\r\n");
    for (size_t i = 0; i < lines.size(); ++i) {
        SetLine(lines[i]);
        const int number = static_cast<int>(i) + 1;
        featureLine = static_cast<int32_t>(i);
        switch (line[0]) {
            case '$':
                if (!ReadDrillSymbol())
                    UnreadPrintf("drill symbol definition parse failed at line %i: %s\r\n", number, line);
                break;
            case '@':
                if (!ReadDrillAttribute())
                    UnreadPrintf("drill attribute definition parse failed at line %i: %s\r\n", number, line);
                break;
            case 'A':
                if (!ReadDrillArc()) UnreadPrintf("drill arc parse failed at line %i: %s\r\n", number, line);
                break;
            case 'L':
                if (!ReadDrillLine()) UnreadPrintf("drill line parse failed at line %i: %s\r\n", number, line);
                break;
            case 'P':
                if (!ReadDrillPad()) UnreadPrintf("drill pad parse failed at line %i: %s\r\n", number, line);
                break;
            case 'U': {
                const std::string_view units = TrimOdbLine(std::string_view(line, static_cast<size_t>(lineLength)));
                if (EqualsNoCase(units, "UNITS=MM") || EqualsNoCase(units, "U MM")) SetUnits(false);
                if (EqualsNoCase(units, "UNITS=INCH") || EqualsNoCase(units, "U IN")) SetUnits(true);
                break;
            }
            default:
                break;
        }
    }
    OutPrintf("%%\r\n");
    int64_t written = 0;
    for (const auto& [key, tool] : drillTools) {
        bool selected = false;
        for (auto hole = drillHoles.rbegin(); hole != drillHoles.rend(); ++hole) {
            if (hole->plated != plated || hole->symbol != tool.symbol) continue;
            if (!selected) OutPrintf("T%02i\r\n", tool.symbol + 1);
            selected = true;
            if (hole->slot) {
                OutPrintf("X%.5fY%.5fG85X%.5fY%.5f\r\n", hole->startX * toInch, hole->startY * toInch,
                          hole->endX * toInch, hole->endY * toInch);
                ++counts.slots;
            } else {
                OutPrintf("X%.5fY%.5f\r\n", hole->startX * toInch, hole->startY * toInch);
                ++counts.holes;
            }
            ++written;
        }
    }
    // Holes whose tool could not be defined are left out.
    int64_t withoutTool = 0;
    for (const DrillFeature& hole : drillHoles)
        if (hole.plated == plated && drillTools.find(hole.symbol + 1) == drillTools.end()) ++withoutTool;
    counts.skipped += withoutTool;
    counts.skippedHoles += withoutTool;
    if (withoutTool > 0)
        UnreadPrintf("drill holes whose symbol defines no tool left out: %lld\r\n",
                     static_cast<long long>(withoutTool));
    OutPrintf("M30\r\n");
    return written > 0;
}

bool TODBpp::ReadDrillSymbol() {
    linePos = 0;
    if (!NextToken() || token[0] != '$') return false;
    const int n = ReadDecimalInt(token + 1);
    if (!IsOdbSymbolNumber(n) || !NextToken()) return false;
    const std::string name = std::string(token).substr(0, 126);
    double f = 1;
    if (NextToken()) {
        if (std::strcmp(token, "I") == 0 && !unitsInch) f = 25.4;
        if (std::strcmp(token, "M") == 0 && unitsInch) f = 0.03937007874015748;
    }
    DrillTool tool;
    tool.symbol = n;
    double diameter = 0;
    if (StartsWithNoCase(name, "hole")) {
        const size_t x1 = FindX(name, 4);
        const size_t x2 = x1 == std::string::npos ? x1 : FindX(name, x1 + 1);
        const size_t x3 = x2 == std::string::npos ? x2 : FindX(name, x2 + 1);
        if (x3 == std::string::npos) return false;
        diameter = LeadingNumber(name, 4) * 0.001 * f;
        tool.plusTolerance = LeadingNumber(name, x2 + 1) * 0.001 * f;
        tool.minusTolerance = LeadingNumber(name, x3 + 1) * 0.001 * f;
        const char type = static_cast<char>(name[x1 + 1] | 0x20);
        tool.plating = type == 'p' ? 1 : type == 'n' ? 2 : type == 'v' ? 3 : 0;
        if (!(diameter > 0) || tool.plating == 0) {
            DiagPrintf("invalid drill hole standard symbol '%s'\r\n", name.c_str());
            return false;
        }
        tool.width = tool.height = diameter;
    } else if (name.size() > 1 && name[0] == 'r' && name[1] >= '0' && name[1] <= '9') {
        diameter = LeadingNumber(name, 1) * 0.001 * f;
        if (!(diameter > 0)) return false;
        tool.width = tool.height = diameter;
    } else if (StartsWithNoCase(name, "oval")) {
        size_t end = 0;
        tool.width = LeadingNumber(name, 4, &end) * 0.001 * f;
        const size_t x = FindX(name, end);
        if (x == std::string::npos) return false;
        tool.height = LeadingNumber(name, x + 1, &end) * 0.001 * f;
        if (!(tool.width > 0) || !(tool.height > 0)) return false;
        if (end < name.size() && name[end] == '_') tool.angle = LeadingNumber(name, end + 1);
        tool.oval = std::fabs(tool.width - tool.height) > 1e-12;
        diameter = std::fmin(tool.width, tool.height);
    } else {
        DiagPrintf("unsupported drill standard symbol '%s'\r\n", name.c_str());
        return false;
    }
    if (!std::isfinite(diameter) || !std::isfinite(tool.width) || !std::isfinite(tool.height) ||
        !std::isfinite(tool.angle)) {
        DiagPrintf("invalid drill hole standard symbol '%s'\r\n", name.c_str());
        return false;
    }
    if (std::fmax(tool.width, tool.height) * toInch > kMaxDrillSymbolInch) {
        DiagPrintf("drill symbol '%s' is larger than %g inches; its holes are skipped\r\n", name.c_str(),
                   kMaxDrillSymbolInch);
        return false;
    }
    OutPrintf("T%iC%.5f\r\n", n + 1, diameter * toInch);
    drillTools[n + 1] = tool;
    return true;
}

bool TODBpp::ReadDrillAttribute() {
    linePos = 0;
    if (!NextToken() || token[0] != '@') return false;
    const int n = ReadDecimalInt(token + 1);
    if (NextToken() && EqualsNoCase(token, ".drill")) drillAttrIndex = n;
    return true;
}

bool TODBpp::ReadDrillPad() {
    linePos = 0;
    NextToken();
    double x = 0, y = 0, angle = 0;
    int symbol = 0, dcode = 0, orientation = 0;
    if (!NextDouble(x) || !NextDouble(y) || !NextInt(symbol) || !IsOdbSymbolNumber(symbol) || !NextToken() ||
        !NextInt(dcode) || !NextInt(orientation))
        return false;
    if (orientation == 8 || orientation == 9) {
        if (!NextDouble(angle)) return false;
    } else if (orientation >= 0 && orientation <= 7) {
        angle = (orientation % 4) * 90.0;
    } else {
        return false;
    }
    DrillFeature feature;
    feature.attributes = AttributeText(*this);
    feature.symbol = symbol;
    feature.orientation = orientation;
    feature.startX = feature.endX = x;
    feature.startY = feature.endY = y;
    const auto tool = drillTools.find(symbol + 1);
    if (tool != drillTools.end() && tool->second.oval) {
        const DrillTool& t = tool->second;
        const double a = t.angle + angle;
        const bool mirrored = (orientation >= 4 && orientation <= 7) || orientation == 9;
        double theta = (mirrored ? a : -a) + (t.width > t.height ? 180 : 90);
        theta = std::fmod(theta + 36000, 360) * kPi / 180;
        const double length = std::fabs(t.width - t.height);
        const double dx = std::cos(theta) * length / 2, dy = std::sin(theta) * length / 2;
        feature.startX = x - dx;
        feature.startY = y - dy;
        feature.endX = x + dx;
        feature.endY = y + dy;
        feature.slot = length > 1e-12;
    }
    feature.plated = IsPlatedDrill(symbol, feature.attributes);
    AddDrillFeature(std::move(feature));
    return true;
}

bool TODBpp::ReadDrillLine() {
    linePos = 0;
    NextToken();
    DrillFeature feature;
    int dcode = 0;
    if (!NextDouble(feature.startX) || !NextDouble(feature.startY) || !NextDouble(feature.endX) ||
        !NextDouble(feature.endY) || !NextInt(feature.symbol) || !IsOdbSymbolNumber(feature.symbol) || !NextToken() ||
        !NextInt(dcode))
        return false;
    feature.attributes = AttributeText(*this);
    feature.slot = true;
    feature.plated = IsPlatedDrill(feature.symbol, feature.attributes);
    AddDrillFeature(std::move(feature));
    return true;
}

bool TODBpp::ReadDrillArc() {
    linePos = 0;
    NextToken();
    double xs = 0, ys = 0, xe = 0, ye = 0, xc = 0, yc = 0;
    int symbol = 0, dcode = 0;
    if (!NextDouble(xs) || !NextDouble(ys) || !NextDouble(xe) || !NextDouble(ye) || !NextDouble(xc) ||
        !NextDouble(yc) || !NextInt(symbol) || !IsOdbSymbolNumber(symbol) || !NextToken() || !NextInt(dcode) ||
        !NextToken())
        return false;
    const bool clockwise = token[0] == 'Y' || token[0] == 'y';
    const std::string attributes = AttributeText(*this);
    const bool plated = IsPlatedDrill(symbol, attributes);
    const double r = std::hypot(xs - xc, ys - yc), r2 = std::hypot(xe - xc, ye - yc);
    if (!(r > 1e-12) || !(std::fabs(r - r2) <= std::fmax(r * 0.0001, 1e-6))) {
        DiagPrintf("invalid routed drill arc radius in: %s\r\n", line);
        return false;
    }
    int32_t ignored;
    if (!ToMillionths((std::fabs(xc) + r) * toInch, ignored) || !ToMillionths((std::fabs(yc) + r) * toInch, ignored)) {
        DiagPrintf("routed drill arc out of the coordinate range in: %s\r\n", line);
        if (plated == drillPassPlated) ++counts.skipped, ++counts.skippedHoles;
        return true;
    }
    const double a0 = std::atan2(ys - yc, xs - xc);
    double sweep = std::atan2(ye - yc, xe - xc) - a0;
    if (clockwise)
        while (sweep >= 0) sweep -= 2 * kPi;
    else
        while (sweep <= 0) sweep += 2 * kPi;
    const double chords = std::ceil(std::fabs(sweep) * r * toInch * 500);
    const int n = !(chords >= 1) ? 1 : chords > kMaxArcChords ? kMaxArcChords : static_cast<int>(chords);
    for (int k = 0; k < n; ++k) {
        const double b0 = a0 + sweep * k / n, b1 = a0 + sweep * (k + 1) / n;
        DrillFeature feature;
        feature.startX = xc + r * std::cos(b0);
        feature.startY = yc + r * std::sin(b0);
        feature.endX = xc + r * std::cos(b1);
        feature.endY = yc + r * std::sin(b1);
        feature.symbol = symbol;
        feature.slot = true;
        feature.plated = plated;
        feature.attributes = attributes;
        AddDrillFeature(std::move(feature));
    }
    return true;
}

void TODBpp::AddDrillFeature(DrillFeature feature) {
    ApplyStepPlacement(feature.startX, feature.startY, toInch);
    ApplyStepPlacement(feature.endX, feature.endY, toInch);
    int32_t ignored;
    for (const double v : {feature.startX, feature.startY, feature.endX, feature.endY}) {
        if (ToMillionths(v * toInch, ignored)) continue;
        DiagPrintf("drill feature at input line %i is out of the coordinate range; skipped\r\n", featureLine + 1);
        if (feature.plated == drillPassPlated) ++counts.skipped, ++counts.skippedHoles;
        return;
    }
    drillHoles.push_back(std::move(feature));
}

bool TODBpp::IsPlatedDrill(int symbol, const std::string& attributes) {
    const int v = DrillAttributeValue(attributes.c_str(), drillAttrIndex);
    if (v >= 0 && v <= 2) return v != 1;
    const auto tool = drillTools.find(symbol + 1);
    if (tool != drillTools.end() && tool->second.plating != 0) return tool->second.plating != 2;
    if (v == -2)
        DiagPrintf("unknown .drill option value in '%s'; treated as non-plated\r\n", attributes.c_str());
    else if (drillAttrIndex < 0)
        DiagPrintf("drill feature has no resolved .drill attribute; treated as non-plated\r\n");
    else
        DiagPrintf("missing .drill attribute %i in '%s'; treated as non-plated\r\n", drillAttrIndex,
                   attributes.c_str());
    return false;
}
