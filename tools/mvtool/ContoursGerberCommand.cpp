// mvtool contours-gerber FILE.gbr [--tool-mil T] OUT.gbr: the layer's tool
// path for a tool of T mil (default 8) as contours (top side), written as a
// Gerber file of tool-wide strokes by the Gerber writer's contour output
// (export mode, layer dots to inches with y up).  Prints:
//   contours N     contours written
//   lines N        line elements
//   arcs N         arc elements (written as chords)
//   length-in L    length of all elements, inches

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/ToolpathComputation.h"
#include "app/writers/GerberWriter.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr double kDotsPerInch = 1000.0;

double ElementLength(const StreamElement& element) {
    if (element.length == kLineElementBytes) {
        const LineRecord line = ReadLineElement(element.body);
        return std::hypot(line.x2 - line.x1, line.y2 - line.y1);
    }
    const ArcRecord arc = ReadArcElement(element.body);
    if (arc.fullCircle) return 2 * std::numbers::pi * arc.radius;
    double sweep = std::fmod(arc.startAngle - arc.endAngle, 2 * std::numbers::pi);
    if (sweep <= 0) sweep += 2 * std::numbers::pi;
    return arc.radius * (arc.counterClockwise ? sweep : 2 * std::numbers::pi - sweep);
}

}  // namespace

int ContoursGerberCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output;
    double toolMil = 8;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--tool-mil") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& text = arguments[++i];
            if (!ReadNumber(text, 0.1, 1000, toolMil))
                return CommandError(out, "--tool-mil must be a number from 0.1 to 1000: " + text);
        } else if (std::string error; !TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty())
        return CommandError(out, "usage: contours-gerber FILE.gbr [--tool-mil T] OUT.gbr");

    const double toolDots = toolMil * 0.001 * kDotsPerInch;
    std::string error;
    std::unique_ptr<CNCGerber> reader = ReadGerberForTool(input, kDotsPerInch, toolDots, error);
    if (!reader) return CommandError(out, error);
    auto registry = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(*reader->Layer(), toolDots, registry.get());
    ComputeToolpath(*layer, nullptr, nullptr);
    ContoursToPaths(*layer, layer->PolyVector.PolyPaths, false);

    // A layer of the contours alone (no Gerber elements), at the same dots.
    CNCVector contours(0, nullptr, nullptr, nullptr, input.c_str(), nullptr, 0, 0, 0, 0);
    contours.Resolution = kDotsPerInch;
    contours.PathToolWidth = contours.CutToolWidth = toolDots;
    std::swap(contours.ContourList, layer->ContourList);

    int lines = 0, arcs = 0, count = 0;
    double lengthDots = 0;
    if (contours.ContourList) {
        for (int i = 0; i < contours.ContourList->Count(); ++i) {
            ContourRecord record{};
            if (!contours.ContourList->GetAt(i, &record)) continue;
            ++count;
            int offset = 0;
            StreamElement element;
            while (NextStreamElement(record.elements, record.byteLength, &offset, &element)) {
                if (element.length == kLineElementBytes) {
                    ++lines;
                } else if (element.length == kArcElementBytes) {
                    ++arcs;
                } else {
                    break;
                }
                lengthDots += ElementLength(element);
            }
        }
    }
    GerberWriteCounts counts;
    if (!ExportGerberFile(contours, output, nullptr, 0, GerberExportPlacement{}, &counts))
        return CommandError(out, count == 0 ? "no contours to write" : "cannot write " + output);
    std::fprintf(out, "contours %d\nlines %d\narcs %d\nlength-in %.4f\n", count, lines, arcs,
                 lengthDots / kDotsPerInch);
    return 0;
}
