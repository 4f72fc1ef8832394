/*
 * Sorts the round shapes of a Gerber layer into holes and slots and writes each group as an
 * Excellon program. BuildDrillConversion scans the shapes once, filling a tool table shared by
 * both groups. PassText then turns each group into text with its own tool numbering, and
 * ConvertGerberToDrill stores the two texts next to the source path.
 */
#include "app/gerberbrowser/GerberToDrill.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/ExcellonWriter.h"

namespace {

struct Hit {
    double x1, y1, x2, y2;  // inches, the file's sign of Y
    int64_t tool;
};

// Rounds to whole steps of 0.00001 inch, so nearly equal diameters share a tool: 0.035 and
// 0.035001 both give 3500.
int64_t ToolKey(double diameterInches) { return static_cast<int64_t>(std::floor(diameterInches * 100000.0 + 0.5)); }

// Diameters and coordinates in inches with six decimals.
constexpr ExcellonTextForm kConversionForm{"\r\n", true, true, 6, {6}};

// The map supplies the tools by ascending diameter, and those without a hit in this pass are
// skipped. With holes of 0.02 and 0.04 inch and slots of 0.03 and 0.04, the 0.04 tool is number 2
// in both files, while number 1 is 0.02 in one and 0.03 in the other.
std::string PassText(const std::map<int64_t, double>& tools, const std::vector<Hit>& hits, bool slots) {
    std::string text;
    ExcellonLines lines(text, kConversionForm);
    lines.Header({"INCH"});
    std::vector<int64_t> used;
    for (const auto& [key, diameter] : tools)
        for (const Hit& hit : hits)
            if (hit.tool == key) {
                used.push_back(key);
                break;
            }
    for (size_t n = 0; n < used.size(); ++n) lines.DefineTool(static_cast<int>(n + 1), tools.at(used[n]));
    lines.EndHeader();
    for (size_t n = 0; n < used.size(); ++n) {
        lines.SelectTool(static_cast<int>(n + 1));
        for (const Hit& hit : hits) {
            if (hit.tool != used[n]) continue;
            if (slots)
                lines.Slot(hit.x1, hit.y1, hit.x2, hit.y2);
            else
                lines.Hole(hit.x1, hit.y1);
        }
    }
    lines.End();
    return text;
}

}  // namespace

std::string MakeDrillFileName(const std::string& path) { return path + ".DRILL"; }
std::string MakeSlotFileName(const std::string& path) { return MakeDrillFileName(path) + "SLOT"; }

bool BuildDrillConversion(const Gerber& layer, DrillConversionTexts& texts) {
    const double dpi = layer.dotsPerInch;
    std::map<int64_t, double> tools;
    std::vector<Hit> holes, slots;
    for (int i = 0; i < layer.ShapeCount(); ++i) {
        GerberShape shape{};
        if (!layer.GetShape(i, &shape)) break;
        if (shape.regionState != kOutsideRegion || shape.kind == kObjectArc ||
            shape.shapeType != ApertureShapeType::kCircle || shape.width != shape.height)
            continue;
        const double diameter = shape.width / dpi;
        const int64_t key = ToolKey(diameter);
        // emplace keeps the first diameter seen for a key, and later shapes with the same key are
        // drilled with that size.
        tools.emplace(key, diameter);
        // Layer units are divided by the resolution to get inches, and Y changes sign: at 1000
        // dots per inch, b = -250 becomes y = 0.25.
        const Hit hit{shape.a / dpi, -shape.b / dpi, shape.c / dpi, -shape.d / dpi, key};
        (shape.a == shape.c && shape.b == shape.d ? holes : slots).push_back(hit);
    }
    if ((holes.empty() && slots.empty()) || tools.empty()) return false;
    texts.holes = PassText(tools, holes, false);
    texts.slots = PassText(tools, slots, true);
    texts.holeCount = static_cast<int>(holes.size());
    texts.slotCount = static_cast<int>(slots.size());
    texts.toolCount = static_cast<int>(tools.size());
    return true;
}

bool ConvertGerberToDrill(const Gerber& layer, const std::string& path) {
    DrillConversionTexts texts;
    if (!BuildDrillConversion(layer, texts)) return false;
    // A failed first file does not stop the second from being tried. A group without hits still
    // gets its file, holding just the header and the end.
    bool written = true;
    for (const auto& [name, text] : {std::pair{MakeDrillFileName(path), &texts.holes},
                                     std::pair{MakeSlotFileName(path), &texts.slots}}) {
        if (!WriteWholeFile(name.c_str(), text->data(), static_cast<int>(text->size()))) {
            LoggedBeep(0);
            written = false;
        }
    }
    return written;
}
