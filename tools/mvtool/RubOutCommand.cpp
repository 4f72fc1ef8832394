// mvtool rubout FILE --isolation D --rubout D1,D2,... [--full] [--workers N]
// OUT.svg: loads a Gerber copper layer with the isolation tool T1 of
// diameter D (mil), rubs out the whole layer with the rub-out tools (mil)
// in insulation mode, or full with --full, writes the rub-out area and every
// slot's paths as SVG layers (layer dots, y down) and prints:
//   slot I tool T paths N length-in L   per slot, smallest tool first
//   area-in2 A                          the rub-out area
//   covered-in2 C                       the part of it that the slots' paths,
//                                       stamped with their tool, cover

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/JobToolWidths.h"
#include "app/core/Tarray.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/joblayer/RubOutTools.h"
#include "app/toolpath/PolylineContour.h"
#include "app/toolpath/RubOutCoverage.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"
#include "tools/mvtool/SvgPaths.h"

namespace {

// The polylines of a contour table as SVG path data, open as they are stored.
std::string ContourTableData(const Tarray* table) {
    std::string data;
    if (!table) return data;
    char text[96];
    for (int i = 0; i < table->Count(); ++i) {
        PolylineContour record{};
        if (!table->GetAt(i, &record)) continue;
        for (int k = 0; k < record.pointCount; ++k) {
            std::snprintf(text, sizeof text, "%c%.4f %.4f ", k == 0 ? 'M' : 'L', record.points[2 * k],
                          record.points[2 * k + 1]);
            data += text;
        }
    }
    return data;
}

}  // namespace

int RubOutCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    std::vector<double> tools;
    double isolation = 0, workers = 0;
    bool full = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--full") {
            full = true;
        } else if (argument == "--isolation" || argument == "--rubout" || argument == "--workers") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& text = arguments[++i];
            if (argument == "--isolation" && !ReadNumber(text, 0.5, 1000, isolation))
                return CommandError(out, "--isolation must be a diameter in mil from 0.5 to 1000: " + text);
            if (argument == "--rubout" && (!ReadNumberList(text, 0.5, 1000, tools) || tools.size() > static_cast<size_t>(CNCObject::kRubOutSlots)))
                return CommandError(out, "--rubout must list 1 to 17 diameters in mil from 0.5 to 1000: " + text);
            if (argument == "--workers" && (!ReadNumber(text, 1, 256, workers) || workers != std::floor(workers)))
                return CommandError(out, "--workers must be a whole number from 1 to 256: " + text);
        } else if (!TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty())
        return CommandError(out, "usage: rubout FILE --isolation D --rubout D1,D2,... [--full] OUT.svg");
    if (isolation <= 0) return CommandError(out, "--isolation is needed");
    if (tools.empty()) return CommandError(out, "--rubout is needed");

    const Length insulation = Length::FromMil(isolation);
    SetJobInsulationTools({&insulation, 1});
    JobLayerSettings settings = CurrentJobLayerSettings();
    settings.fullRubOut = full;
    SetJobLayerSettings(settings);
    std::vector<double> inches;
    for (double mil : tools) inches.push_back(mil * 0.001);
    SetUsableRubOutTools(inches);
    if (workers > 0) joblayer::SetWorkerLimit(static_cast<int>(workers));

    CNCObject layer;
    LoadGeneration.fetch_add(1);
    if (!layer.LoadGerber(input, 0, LayerKind::kCopper, 0, 0, 0, 0, 0) || !layer.GetToolLayer(0))
        return CommandError(out, layer.LoadFailure.empty() ? "cannot use " + input : layer.LoadFailure);
    const CNCVector& t1 = *layer.GetToolLayer(0);
    const double R = layer.View.ViewResolution;
    // One region over the whole layer.
    layer.RubOutRegionCount = 1;
    layer.RubOutRegions[0] = layer.WholeLayerRegion();
    if (!layer.BuildRubOut(1)) return CommandError(out, "cannot rub out " + input + ": the layer was not traced");

    const MvVCalcBIB::Paths& area = layer.LastRubOutArea;
    CoverageRaster areaDots = CoverageRaster::Around(area, 1);
    CoverageRaster stamped = areaDots;
    areaDots.FillPaths(area);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
    AppendSvgLayer(svg, "rubout-area", "fill=\"#e0e0e0\" fill-rule=\"nonzero\"", area);
    std::string lines;
    const int n = std::min(UsableRubOutToolCount(), CNCObject::kRubOutSlots);
    for (int i = 0; i < n; ++i) {
        const POLYRUBOUT_STRUCT& slot = t1.PolyVector.Rubout[i];
        stamped.StampContourTable(slot.Contours, slot.Diameter * 0.5);
        svg += "<g id=\"slot-" + std::to_string(i) +
               "\"><path fill=\"none\" stroke=\"#0050c0\" stroke-width=\"0.5\" d=\"" + ContourTableData(slot.Contours) +
               "\"/></g>\n";
        double inch = 0;
        UsableRubOutTool(i, inch);
        char line[160];
        std::snprintf(line, sizeof line, "slot %d tool %g paths %d length-in %.3f\n", i, inch * 1000, slot.ContourCount,
                      slot.PathLength / R);
        lines += line;
    }
    svg += "</svg>\n";
    if (mivra::platform::ReplaceFileContents(output, svg.data(), svg.size(), mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced)
        return CommandError(out, "cannot write " + output);
    const double dotArea = 1.0 / (R * R);
    std::fprintf(out, "%sarea-in2 %.4f\ncovered-in2 %.4f\n", lines.c_str(), double(areaDots.Count()) * dotArea,
                 double(areaDots.CountAnd(stamped)) * dotArea);
    return 0;
}
