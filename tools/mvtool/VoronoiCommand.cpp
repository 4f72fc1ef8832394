// mvtool voronoi FILE.gbr [--tool-mil T] OUT.svg: loads a Gerber layer into
// a job layer with one insulation tool of T mil (default 8), so that its
// joined job builds the DRV&FI polygon vector and the forced insulation,
// runs the forced insulation once more to count it, writes the polygons and
// the paths as SVG (layer dots, y down) and prints:
//   polygons N    Voronoi runs
//   cells N       sites of those runs
//   edges N       accepted diagram edges
//   paths N       forced-insulation paths
//   length-in L   their total length (inches)

#include <cstdio>
#include <string>

#include "app/core/JobToolWidths.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/toolpath/ForcedInsulation.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"
#include "tools/mvtool/SvgPaths.h"

namespace {

// The paths as polylines, moved back by the layer's forced-insulation
// origin so that they lie over the polygons.
std::string SvgPolylines(const CNCVector& layer) {
    std::string svg = "<g id=\"forced-insulation\" fill=\"none\" stroke=\"#808000\" stroke-width=\"0.5\">\n";
    if (layer.ForcedInsulationPaths) {
        for (const ForcedInsulationPath& path : *layer.ForcedInsulationPaths) {
            svg += "<polyline points=\"";
            char number[64];
            for (const ForcedInsulationPoint& p : path.points) {
                std::snprintf(number, sizeof number, "%.3f,%.3f ", p.x - layer.ForcedOriginX,
                              p.y - layer.ForcedOriginY);
                svg += number;
            }
            svg += "\"/>\n";
        }
    }
    return svg + "</g>\n";
}

}  // namespace

int VoronoiCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    double toolMil = 8;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--tool-mil") {
            if (i + 1 >= arguments.size() || !ReadNumber(arguments[i + 1], 0.5, 1000, toolMil))
                return CommandError(out, "--tool-mil needs a diameter in mil from 0.5 to 1000");
            ++i;
        } else if (!TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty()) return CommandError(out, "usage: voronoi FILE.gbr [--tool-mil T] OUT.svg");

    const Length tool = Length::FromMil(toolMil);
    SetJobInsulationTools({&tool, 1});

    CNCObject object;
    LoadGeneration.fetch_add(1);
    if (!object.LoadGerber(input, 0, LayerKind::kCopper, 0, 0, 0, 0, 0) || !object.CopperLayer())
        return CommandError(out, object.LoadFailure.empty() ? "cannot use " + input : object.LoadFailure);
    CNCVector& copper = *object.CopperLayer();
    if (!object.JoinedDone.load()) return CommandError(out, "the joined polygon vector was not built");
    const ForcedInsulationStats stats =
        ComputeForcedInsulation(copper, tool, CurrentJobLayerSettings().layerResolution, nullptr);

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
    AppendSvgLayer(svg, "polygons", "fill=\"#e0e0e0\" stroke=\"#b87333\" stroke-width=\"0.3\" fill-rule=\"evenodd\"",
                   copper.PolyVector.PolyPaths3);
    svg += SvgPolylines(copper);
    svg += "</svg>\n";
    if (mivra::platform::ReplaceFileContents(output, svg.data(), svg.size(), mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced)
        return CommandError(out, "cannot write " + output);
    std::fprintf(out, "polygons %d\ncells %d\nedges %d\npaths %d\nlength-in %.4f\n", stats.polygons, stats.cells,
                 stats.edges, copper.GetForcedInsulationCount(), copper.GetForcedInsulationLength());
    return 0;
}
