#include "app/gerberbrowser/GerberToDrill.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberShape.h"

namespace {

struct Hit {
    double x1, y1, x2, y2;  // inches, the file's sign of Y
    int64_t tool;
};

int64_t ToolKey(double diameterInches) { return static_cast<int64_t>(std::floor(diameterInches * 100000.0 + 0.5)); }

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text += line;
}

std::string PassText(const std::map<int64_t, double>& tools, const std::vector<Hit>& hits, bool slots) {
    std::string text = "M48\r\nINCH\r\n";
    std::vector<int64_t> used;
    for (const auto& [key, diameter] : tools)
        for (const Hit& hit : hits)
            if (hit.tool == key) {
                used.push_back(key);
                break;
            }
    for (size_t n = 0; n < used.size(); ++n)
        Append(text, "T%02iC%f\r\n", static_cast<int>(n + 1), tools.at(used[n]));
    text += "%\r\n";
    for (size_t n = 0; n < used.size(); ++n) {
        Append(text, "T%02i\r\n", static_cast<int>(n + 1));
        for (const Hit& hit : hits) {
            if (hit.tool != used[n]) continue;
            if (slots)
                Append(text, "X%fY%fG85X%fY%f\r\n", hit.x1, hit.y1, hit.x2, hit.y2);
            else
                Append(text, "X%fY%f\r\n", hit.x1, hit.y1);
        }
    }
    text += "M30\r\n";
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
        if (shape.regionState != 0 || shape.kind == 0 || shape.shapeType != ApertureShapeType::kCircle ||
            shape.width != shape.height)
            continue;
        const double diameter = shape.width / dpi;
        const int64_t key = ToolKey(diameter);
        tools.emplace(key, diameter);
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
