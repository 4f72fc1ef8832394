// mvtool contours FILE --tool-mil T [--passes N] [--side top|bottom] OUT.svg:
// reads a Gerber layer at 1000 dpi with the tool width as growth, computes
// the tool path as the per-tool computation does and turns it into contours
// (lines and arcs, milled in the direction of the side); pass k >= 2 is the
// tool path moved out by k - 1 step-overs (0.75 x the tool width, the
// rub-out step's overlap being a quarter of the width), converted the same
// way.  Writes every contour as an SVG path (layer dots, y down) and prints:
//   contours N     contours of all passes
//   lines N        line elements
//   arcs N         arc elements
//   length-in L    length of all elements, inches
//   max-depth D    the deepest nesting of a pass's paths

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/OffsetPasses.h"
#include "app/toolpath/PathNesting.h"
#include "app/toolpath/ToolpathComputation.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr double kDotsPerInch = 1000.0;
// The step-over of a further pass, in tool widths.
constexpr double kStepOverFactor = 0.75;
constexpr int kMaxPasses = 100;

struct ContourTotals {
    int contours = 0;
    int lines = 0;
    int arcs = 0;
    double lengthDots = 0;
    int32_t maxDepth = 0;
    double minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
};

// The angle an arc element turns through, radians (positive: the angle of
// layer coordinates grows from start to end).
double SignedSweep(const ArcRecord& arc) {
    double sweep = std::fmod(arc.startAngle - arc.endAngle, 2 * std::numbers::pi);
    if (sweep <= 0) sweep += 2 * std::numbers::pi;
    return arc.counterClockwise ? sweep : sweep - 2 * std::numbers::pi;
}

// Adds the layer's contours to the totals and their SVG path data to `svg`.
void AddContours(const Tarray* list, ContourTotals& totals, std::string& svg) {
    if (!list) return;
    char text[200];
    for (int i = 0; i < list->Count(); ++i) {
        ContourRecord record{};
        if (!list->GetAt(i, &record)) continue;
        ++totals.contours;
        totals.minX = std::min<double>(totals.minX, record.minX);
        totals.minY = std::min<double>(totals.minY, record.minY);
        totals.maxX = std::max<double>(totals.maxX, record.maxX);
        totals.maxY = std::max<double>(totals.maxY, record.maxY);
        int offset = 0;
        StreamElement element;
        bool first = true;
        char move[80];
        while (NextStreamElement(record.elements, record.byteLength, &offset, &element)) {
            if (element.length == kArcElementBytes) {
                const ArcRecord arc = ReadArcElement(element.body);
                std::snprintf(move, sizeof move, "M%.4f %.4f ", arc.startX, arc.startY);
                std::snprintf(text, sizeof text, "A%.4f %.4f 0 0 %d %.4f %.4f ", arc.radius, arc.radius,
                              arc.counterClockwise ? 1 : 0, arc.endX, arc.endY);
                ++totals.arcs;
                totals.lengthDots += arc.radius * std::fabs(SignedSweep(arc));
            } else if (element.length == kLineElementBytes) {
                const LineRecord line = ReadLineElement(element.body);
                std::snprintf(move, sizeof move, "M%.4f %.4f ", line.x1, line.y1);
                std::snprintf(text, sizeof text, "L%.4f %.4f ", line.x2, line.y2);
                ++totals.lines;
                totals.lengthDots += std::hypot(line.x2 - line.x1, line.y2 - line.y1);
            } else {
                break;
            }
            if (first) svg += move;
            svg += text;
            first = false;
        }
        svg += "Z\n";
    }
}

// Converts one pass's paths and adds them to the totals.
void AddPass(CNCVector& layer, const MvVCalcBIB::Paths& paths, bool bottomSide, ContourTotals& totals,
             std::string& svg) {
    ContoursToPaths(layer, paths, bottomSide);
    AddContours(layer.ContourList, totals, svg);
    NestingRecord* depths = nullptr;
    int32_t zmax = 0;
    if (ComputeNestingDepths(paths, &depths, &zmax)) totals.maxDepth = std::max(totals.maxDepth, zmax);
    TrackedFree(&depths);
}

}  // namespace

int ContoursCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output;
    double toolMil = -1;
    double passes = 1;
    bool bottomSide = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--tool-mil" || argument == "--passes" || argument == "--side") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& text = arguments[++i];
            if (argument == "--tool-mil" && !ReadNumber(text, 0, 1000, toolMil))
                return CommandError(out, "--tool-mil must be a number from 0 to 1000: " + text);
            if (argument == "--passes" && (!ReadNumber(text, 1, kMaxPasses, passes) || passes != std::floor(passes)))
                return CommandError(
                    out, "--passes must be a whole number from 1 to " + std::to_string(kMaxPasses) + ": " + text);
            if (argument == "--side") {
                if (text != "top" && text != "bottom")
                    return CommandError(out, "--side must be top or bottom: " + text);
                bottomSide = text == "bottom";
            }
        } else if (std::string error; !TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty())
        return CommandError(out, "usage: contours FILE --tool-mil T [--passes N] [--side top|bottom] OUT.svg");
    if (toolMil < 0) return CommandError(out, "--tool-mil is needed");

    const double toolDots = toolMil * 0.001 * kDotsPerInch;
    std::string error;
    std::unique_ptr<CNCGerber> reader = ReadGerberForTool(input, kDotsPerInch, toolDots, error);
    if (!reader) return CommandError(out, error);
    auto registry = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(*reader->Layer(), toolDots, registry.get());
    ComputeToolpath(*layer, nullptr, nullptr);

    ContourTotals totals;
    std::string paths;
    const MvVCalcBIB::Paths toolPath = layer->PolyVector.PolyPaths;
    AddPass(*layer, toolPath, bottomSide, totals, paths);
    for (int pass = 2; pass <= static_cast<int>(passes); ++pass) {
        MvVCalcBIB::Paths moved;
        OffsetPolyVector(*layer, pass - 1, toolPath, (pass - 1) * kStepOverFactor * toolDots, moved);
        AddPass(*layer, moved, bottomSide, totals, paths);
    }

    char header[200];
    if (totals.contours == 0) totals.minX = totals.minY = totals.maxX = totals.maxY = 0;
    std::snprintf(header, sizeof header,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"%.0f %.0f %.0f %.0f\">\n"
                  "<path fill=\"none\" stroke=\"#0060c0\" stroke-width=\"%.3f\" d=\"",
                  totals.minX - 20, totals.minY - 20, totals.maxX - totals.minX + 40, totals.maxY - totals.minY + 40,
                  std::max(toolDots, 1.0) / 4);
    const std::string svg = header + paths + "\"/>\n</svg>\n";
    if (mivra::platform::ReplaceFileContents(output, svg.data(), svg.size(), mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced)
        return CommandError(out, "cannot write " + output);
    std::fprintf(out, "contours %d\nlines %d\narcs %d\nlength-in %.4f\nmax-depth %d\n", totals.contours, totals.lines,
                 totals.arcs, totals.lengthDots / kDotsPerInch, totals.maxDepth);
    return 0;
}
