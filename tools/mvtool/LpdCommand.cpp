// mvtool lpd FILE --tool-mil T [--dpi N] OUT.svg: reads a Gerber layer with
// the tool width as growth, builds its tool-widened polygons as the tool-path
// computation does, writes them as SVG (outer rings and holes, layer dots,
// y down) and prints:
//   polygons N      outer rings
//   holes N         holes
//   area-dots2 A    signed area sum in square dots
//   arc-sources N   circles registered for the arcs of the shapes

#include <cstdio>
#include <string>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/ToolpathComputation.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"
#include "tools/mvtool/SvgPaths.h"

namespace {

constexpr double kUnitsPerDot = 25400.0;

std::string SvgOf(const MvVCalcBIB::Paths& paths, const Gerber& gerber) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"%.3f %.3f %.3f %.3f\">\n"
                  "<path fill-rule=\"nonzero\" fill=\"#b87333\" d=\"",
                  gerber.minX - 20, gerber.minY - 20, gerber.maxX - gerber.minX + 40, gerber.maxY - gerber.minY + 40);
    std::string svg = text;
    svg += SvgPathData(paths);
    svg += "\"/>\n</svg>\n";
    return svg;
}

}  // namespace

int LpdCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output;
    double dpi = 1000.0;
    double toolMil = -1;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--dpi" || argument == "--tool-mil") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& text = arguments[++i];
            if (argument == "--dpi" && !ReadNumber(text, 200, 100000, dpi))
                return CommandError(out, "--dpi must be a number from 200 to 100000: " + text);
            if (argument == "--tool-mil" && !ReadNumber(text, 0, 1000, toolMil))
                return CommandError(out, "--tool-mil must be a number from 0 to 1000: " + text);
        } else if (std::string error; !TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty()) return CommandError(out, "usage: lpd FILE --tool-mil T [--dpi N] OUT.svg");
    if (toolMil < 0) return CommandError(out, "--tool-mil is needed");

    const double toolDots = toolMil * 0.001 * dpi;
    std::string error;
    std::unique_ptr<CNCGerber> reader = ReadGerberForTool(input, dpi, toolDots, error);
    if (!reader) return CommandError(out, error);
    const Gerber& gerber = *reader->Layer();
    auto registry = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(gerber, toolDots, registry.get());
    ComputeToolpath(*layer, nullptr, nullptr);

    const MvVCalcBIB::Paths& polygons = layer->PolyVector.PolyPaths;
    int outer = 0, holes = 0;
    double area = 0;
    for (const auto& path : polygons) {
        const double a = MvVCalcBIB::PathArea(path);
        (a >= 0 ? outer : holes) += 1;
        area += a;
    }
    const std::string svg = SvgOf(polygons, gerber);
    if (mivra::platform::ReplaceFileContents(output, svg.data(), svg.size(), mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced)
        return CommandError(out, "cannot write " + output);
    std::fprintf(out, "polygons %d\nholes %d\narea-dots2 %.3f\narc-sources %d\n", outer, holes,
                 area / (kUnitsPerDot * kUnitsPerDot), registry->Count());
    return 0;
}
