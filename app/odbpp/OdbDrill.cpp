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
#include "app/odbpp/OdbFeatureRecords.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/TODBpp.h"
#include "app/writers/ExcellonWriter.h"

namespace {

// Writes one Excellon file for one kind of hole, plated or not, in a single pass over the
// features. Tool definitions are printed as the symbols are read, while the header is still open,
// but pads, lines and arcs are only collected in drillHoles through AddDrillFeature. Once the
// header is closed, ConvertDrill goes through the tools and prints the holes of the wanted kind. A
// feature's plating, and a pad's slot shape, are settled when its record is read, so symbols and
// the .drill attribute name must come before the features that use them.
constexpr double kPi = std::numbers::pi;
constexpr size_t kMaxAttributeLength = 510;
constexpr int kMaxArcChords = 512;
// The largest drill symbol size taken, in inches (as for the layer symbols).
constexpr double kMaxDrillSymbolInch = 1000;

// The number at the start of the text as the C library reads it, and where
// it ends.
double LeadingNumber(const std::string& text, size_t from, size_t* end = nullptr) {
    // Nothing is left to read: the result is 0, and the end is set to the length so that a
    // following search finds nothing.
    if (from >= text.size()) {
        if (end) *end = text.size();
        return 0;
    }
    const char* start = text.c_str() + from;
    char* stop = nullptr;
    const double value = std::strtod(start, &stop);
    // Text that does not start with a number gives 0 and leaves the end at from, so the size
    // checks of the callers refuse it.
    if (end) *end = from + static_cast<size_t>(stop - start);
    return value;
}

size_t FindX(const std::string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] == 'x' || text[i] == 'X') return i;
    return std::string::npos;
}

// The drill file's lines: tools defined by the symbol's number and selected
// padded to two digits, diameters and hits in inches to 0.00001.
constexpr ExcellonTextForm kDrillForm{"\r\n", false, true, 5, {5}};

// The lines `write` gives, as text for the output.
template <typename Write>
std::string DrillLines(Write write) {
    // ExcellonLines writes into this string, so it must outlive the writer.
    std::string text;
    ExcellonLines lines(text, kDrillForm);
    write(lines);
    return text;
}

// The optional attribute list after the fields of a record.
std::string AttributeText(TODBpp& c) {
    // The record's own fields must have been read first, since this takes the next token as the
    // list.
    if (!c.NextToken()) return {};
    return std::string(c.token).substr(0, kMaxAttributeLength);
}

}  // namespace

// Gives the value 0 to 2 of the numbered attribute, -2 when it holds another number, and -1 when
// it is absent. For index 3, "1=5,3=2" gives 2.
int DrillAttributeValue(const char* attributes, int index) {
    if (!attributes || index < 0) return -1;
    // The equals sign is part of the key, so index 1 does not match "12=0".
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
    // The record readers use this to count a dropped feature only in the pass it belongs to.
    drillPassPlated = plated;
    OutPrintf("%s", DrillLines([](ExcellonLines& drill) { drill.Header({";FILE_FORMAT=2:5", "INCH,LZ"}); }).c_str());
    for (size_t i = 0; i < lines.size(); ++i) {
        SetLine(lines[i]);
        const int index = static_cast<int>(i);
        // Held from zero; the message in AddDrillFeature adds one.
        featureLine = static_cast<int32_t>(i);
        switch (line[0]) {
            case '$':
                if (!ReadDrillSymbol())
                    ReportUnreadRecord("drill symbol", index, "drill symbol definition parse failed at line");
                break;
            case '@':
                if (!ReadDrillAttribute())
                    ReportUnreadRecord("drill attribute", index, "drill attribute definition parse failed at line");
                break;
            case 'A':
                if (!ReadDrillArc()) ReportUnreadRecord("drill arc", index, "drill arc parse failed at line");
                break;
            case 'L':
                if (!ReadDrillLine()) ReportUnreadRecord("drill line", index, "drill line parse failed at line");
                break;
            case 'P':
                if (!ReadDrillPad()) ReportUnreadRecord("drill pad", index, "drill pad parse failed at line");
                break;
            case 'U':
                if (!ReadUnitsRecord(std::string_view(line, static_cast<size_t>(lineLength))))
                    ReportUnreadRecord("units", index);
                break;
            default:
                break;
        }
    }
    // The header may close only after the last line, because any symbol record can still add a
    // tool.
    OutPrintf("%s", DrillLines([](ExcellonLines& drill) { drill.EndHeader(); }).c_str());
    int64_t written = 0;
    for (const auto& [key, tool] : drillTools) {
        bool selected = false;
        const int32_t symbol = tool.symbol;
        // Holes of one tool go out in reverse order, the last one read first.
        for (auto hole = drillHoles.rbegin(); hole != drillHoles.rend(); ++hole) {
            if (hole->plated != plated || hole->symbol != symbol) continue;
            const std::string lines = DrillLines([&](ExcellonLines& drill) {
                // The tool is selected just before its first hit, so a tool without holes in this
                // pass is defined but not selected.
                if (!selected) drill.SelectTool(symbol + 1);
                if (hole->slot)
                    drill.Slot(hole->startX * toInch, hole->startY * toInch, hole->endX * toInch, hole->endY * toInch);
                else
                    drill.Hole(hole->startX * toInch, hole->startY * toInch);
            });
            OutPrintf("%s", lines.c_str());
            selected = true;
            ++(hole->slot ? counts.slots : counts.holes);
            ++written;
        }
    }
    // Holes whose tool could not be defined are left out.
    int64_t withoutTool = 0;
    // A symbol that failed to parse has no entry in drillTools, and the loop above never reaches
    // its holes. They are counted here, for this pass only, so that the two passes do not both
    // report them.
    for (const DrillFeature& hole : drillHoles)
        if (hole.plated == plated && drillTools.find(hole.symbol + 1) == drillTools.end()) ++withoutTool;
    counts.skipped += withoutTool;
    counts.skippedHoles += withoutTool;
    if (withoutTool > 0)
        UnreadPrintf("drill holes whose symbol defines no tool left out: %lld\r\n",
                     static_cast<long long>(withoutTool));
    OutPrintf("%s", DrillLines([](ExcellonLines& drill) { drill.End(); }).c_str());
    // False means that no hole was written, although the header and the end are already in the
    // output.
    return written > 0;
}

bool TODBpp::ReadDrillSymbol() {
    StartRecord();
    if (!NextToken() || token[0] != '$') return false;
    const int n = ReadDecimalInt(token + 1);
    if (!Need(IsOdbSymbolNumber(n), "symbol number") || !Need(NextToken(), "name")) return false;
    // The name is copied before the next read replaces token.
    const std::string name = std::string(token).substr(0, 126);
    // Sizes are in thousandths of the file's unit unless the suffix names the other system. In an
    // inch file "r500 M" is 0.5 mm, and the factor makes it about 0.0197 inch; "r20" without a
    // suffix is 0.020 inch.
    double f = 1;
    if (NextToken()) {
        if (std::strcmp(token, "I") == 0 && !unitsInch) f = 25.4;
        if (std::strcmp(token, "M") == 0 && unitsInch) f = 0.03937007874015748;
    }
    DrillTool tool;
    tool.symbol = n;
    double diameter = 0;
    if (StartsWithNoCase(name, "hole")) {
        // The name has the form "hole32xPx2x1": the diameter, a plating letter, then the plus and
        // minus tolerance. With fewer than three separators the symbol is refused.
        const size_t x1 = FindX(name, 4);
        const size_t x2 = x1 == std::string::npos ? x1 : FindX(name, x1 + 1);
        const size_t x3 = x2 == std::string::npos ? x2 : FindX(name, x2 + 1);
        if (x3 == std::string::npos) return false;
        diameter = LeadingNumber(name, 4) * 0.001 * f;
        tool.plusTolerance = LeadingNumber(name, x2 + 1) * 0.001 * f;
        tool.minusTolerance = LeadingNumber(name, x3 + 1) * 0.001 * f;
        // Setting this bit makes the letter small, so either case is accepted. A letter other than
        // p, n or v leaves the plating at 0, which is refused below.
        const char type = static_cast<char>(name[x1 + 1] | 0x20);
        tool.plating = type == 'p' ? 1 : type == 'n' ? 2 : type == 'v' ? 3 : 0;
        if (!(diameter > 0) || tool.plating == 0) {
            DiagPrintf("invalid drill hole standard symbol '%s'\r\n", name.c_str());
            return false;
        }
        tool.width = tool.height = diameter;
    } else if (name.size() > 1 && name[0] == 'r' && name[1] >= '0' && name[1] <= '9') {
        // A digit must follow the r, so names of other shapes that begin with r do not get here.
        diameter = LeadingNumber(name, 1) * 0.001 * f;
        if (!(diameter > 0)) return false;
        tool.width = tool.height = diameter;
    } else if (StartsWithNoCase(name, "oval")) {
        size_t end = 0;
        // "oval60x20_90" gives width 0.060, height 0.020 and angle 90 in an inch file.
        tool.width = LeadingNumber(name, 4, &end) * 0.001 * f;
        const size_t x = FindX(name, end);
        if (x == std::string::npos) return false;
        tool.height = LeadingNumber(name, x + 1, &end) * 0.001 * f;
        if (!(tool.width > 0) || !(tool.height > 0)) return false;
        if (end < name.size() && name[end] == '_') tool.angle = LeadingNumber(name, end + 1);
        // With equal sides the symbol is a plain round hole and needs no slot.
        tool.oval = std::fabs(tool.width - tool.height) > 1e-12;
        // The tool has the size of the short side; the travel of the slot makes up the long one.
        diameter = std::fmin(tool.width, tool.height);
    } else {
        DiagPrintf("unsupported drill standard symbol '%s'\r\n", name.c_str());
        return false;
    }
    // The comparisons above let an infinite size through, so it is caught here.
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
    // Tool numbers are one above the symbol numbers, so symbol 0 becomes tool 1. The map uses the
    // same shifted key, and each lookup has to add the one.
    OutPrintf("%s", DrillLines([&](ExcellonLines& drill) { drill.DefineTool(n + 1, diameter * toInch); }).c_str());
    drillTools[n + 1] = tool;
    return true;
}

bool TODBpp::ReadDrillAttribute() {
    StartRecord();
    if (!NextToken() || token[0] != '@') return false;
    const int n = ReadDecimalInt(token + 1);
    // Other attribute names are accepted and ignored.
    if (NextToken() && EqualsNoCase(token, ".drill")) drillAttrIndex = n;
    return true;
}

bool TODBpp::ReadDrillPad() {
    OdbPadFields pad;
    if (!ReadPadFields(*this, pad)) return false;
    const double x = pad.x, y = pad.y, angle = pad.angle;
    const int symbol = pad.symbol, orientation = pad.orientation;
    DrillFeature feature;
    feature.attributes = AttributeText(*this);
    feature.symbol = symbol;
    feature.orientation = orientation;
    // A round hole starts and ends at the same point; only an oval pad moves the two apart.
    feature.startX = feature.endX = x;
    feature.startY = feature.endY = y;
    const auto tool = drillTools.find(symbol + 1);
    if (tool != drillTools.end() && tool->second.oval) {
        const DrillTool& t = tool->second;
        const double a = t.angle + angle;
        // Orientations 4 to 7 and 9 are the mirrored ones, and mirroring reverses the sense of the
        // rotation.
        const bool mirrored = (orientation >= 4 && orientation <= 7) || orientation == 9;
        // Angles are clockwise, hence the minus sign for an unmirrored pad. The long axis lies
        // along x when the width is larger and along y otherwise, which sets the base of 180 or 90
        // degrees.
        double theta = (mirrored ? a : -a) + (t.width > t.height ? 180 : 90);
        theta = std::fmod(theta + 36000, 360) * kPi / 180;
        // The round tool adds its own diameter, so it travels only the difference. A 0.060 by
        // 0.020 oval turned by 90 at (1, 1) moves 0.040, from (1, 0.98) to (1, 1.02).
        const double length = std::fabs(t.width - t.height);
        const double dx = std::cos(theta) * length / 2, dy = std::sin(theta) * length / 2;
        feature.startX = x - dx;
        feature.startY = y - dy;
        feature.endX = x + dx;
        feature.endY = y + dy;
        feature.slot = length > 1e-12;
    }
    // The plating must be settled before the feature is moved into AddDrillFeature.
    feature.plated = IsPlatedDrill(symbol, feature.attributes);
    AddDrillFeature(std::move(feature));
    return true;
}

bool TODBpp::ReadDrillLine() {
    OdbLineFields fields;
    if (!ReadLineFields(*this, fields)) return false;
    DrillFeature feature;
    feature.startX = fields.x1;
    feature.startY = fields.y1;
    feature.endX = fields.x2;
    feature.endY = fields.y2;
    feature.symbol = fields.symbol;
    feature.attributes = AttributeText(*this);
    // A line stays a slot even when both ends coincide.
    feature.slot = true;
    feature.plated = IsPlatedDrill(feature.symbol, feature.attributes);
    AddDrillFeature(std::move(feature));
    return true;
}

bool TODBpp::ReadDrillArc() {
    OdbArcFields arc;
    if (!ReadArcFields(*this, arc)) return false;
    const double xs = arc.x1, ys = arc.y1, xe = arc.x2, ye = arc.y2, xc = arc.xc, yc = arc.yc;
    const int symbol = arc.symbol;
    const bool clockwise = arc.clockwise;
    const std::string attributes = AttributeText(*this);
    const bool plated = IsPlatedDrill(symbol, attributes);
    const double r = std::hypot(xs - xc, ys - yc), r2 = std::hypot(xe - xc, ye - yc);
    // Start and end must lie at the same distance from the centre, within 0.01 percent or 0.000001
    // units, whichever is larger. With radius 0.5 the distances may differ by 0.00005. Written as
    // negations, the tests also refuse values that are not numbers.
    if (!(r > 1e-12) || !(std::fabs(r - r2) <= std::fmax(r * 0.0001, 1e-6))) {
        DiagPrintf("invalid routed drill arc radius in: %s\r\n", line);
        return false;
    }
    int32_t ignored;
    // The full circle is tested once, so an arc too far out is dropped and counted as one feature,
    // not chord by chord.
    if (!ToMillionths((std::fabs(xc) + r) * toInch, ignored) || !ToMillionths((std::fabs(yc) + r) * toInch, ignored)) {
        DiagPrintf("routed drill arc out of the coordinate range in: %s\r\n", line);
        if (plated == drillPassPlated) ++counts.skipped, ++counts.skippedHoles;
        return true;
    }
    const double a0 = std::atan2(ys - yc, xs - xc);
    // The sweep is brought to the arc's direction, negative for clockwise. From 170 to -170
    // degrees counterclockwise, -340 becomes 20. Equal start and end give 0, which turns into a
    // full circle.
    double sweep = std::atan2(ye - yc, xe - xc) - a0;
    if (clockwise)
        while (sweep >= 0) sweep -= 2 * kPi;
    else
        while (sweep <= 0) sweep += 2 * kPi;
    // One chord for each 0.002 inch of arc: a quarter circle of radius 0.5 inch is 0.785 long and
    // takes 393. A full circle of that radius would need 1571 and is held at 512.
    const double chords = std::ceil(std::fabs(sweep) * r * toInch * 500);
    // The limit is applied before the cast, so a huge count cannot overflow the int.
    const int n = !(chords >= 1) ? 1 : chords > kMaxArcChords ? kMaxArcChords : static_cast<int>(chords);
    for (int k = 0; k < n; ++k) {
        // Each chord ends at the angle where the next one starts, so the slots join without gaps.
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
        // Each chord is a feature of its own and adds one to the slot count when it is written.
        AddDrillFeature(std::move(feature));
    }
    return true;
}

void TODBpp::AddDrillFeature(DrillFeature feature) {
    // Both ends are placed after the slot has been worked out, so it turns and shifts with the
    // step as a whole.
    ApplyStepPlacement(feature.startX, feature.startY, toInch);
    ApplyStepPlacement(feature.endX, feature.endY, toInch);
    int32_t ignored;
    // One coordinate outside the range drops the whole feature, because half a slot cannot be
    // written.
    for (const double v : {feature.startX, feature.startY, feature.endX, feature.endY}) {
        if (ToMillionths(v * toInch, ignored)) continue;
        DiagPrintf("drill feature at input line %i is out of the coordinate range; skipped\r\n", featureLine + 1);
        if (feature.plated == drillPassPlated) ++counts.skipped, ++counts.skippedHoles;
        return;
    }
    drillHoles.push_back(std::move(feature));
}

// The feature's .drill attribute decides first, then the plating letter of its symbol, and without
// either the hole is non-plated.
bool TODBpp::IsPlatedDrill(int symbol, const std::string& attributes) {
    const int v = DrillAttributeValue(attributes.c_str(), drillAttrIndex);
    // Value 1 is the non-plated one; 0 and 2 both go to the plated file.
    if (v >= 0 && v <= 2) return v != 1;
    const auto tool = drillTools.find(symbol + 1);
    // Only plating 2, the letter n, is non-plated. Symbols that carry no letter fall through to
    // the messages.
    if (tool != drillTools.end() && tool->second.plating != 0) return tool->second.plating != 2;
    // An unknown value is reported only when the symbol could not settle the matter.
    if (v == -2)
        DiagPrintf("unknown .drill option value in '%s'; treated as non-plated\r\n", attributes.c_str());
    else if (drillAttrIndex < 0)
        DiagPrintf("drill feature has no resolved .drill attribute; treated as non-plated\r\n");
    else
        DiagPrintf("missing .drill attribute %i in '%s'; treated as non-plated\r\n", drillAttrIndex,
                   attributes.c_str());
    return false;
}
