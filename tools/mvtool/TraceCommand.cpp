// mvtool trace IN.pbm OUT.svg: traces a one-bit raster (black = set pixel,
// white = ink) as a tool-path layer does, vectorises the chains and writes
// them as SVG paths over the raster's size.
//   chains N / closed N / points N / elements N

#include <cinttypes>
#include <cstring>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/PbmFile.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"

namespace {

// Chain points are pixel indices; the paths run through pixel centres.
void AppendChainPath(std::string& svg, const ChainRecord& chain) {
    // Closed chains are drawn blue and open ones orange-red, so a break in an outline shows in the
    // picture.
    svg += chain.closed ? "<path stroke=\"#0050ff\" d=\"" : "<path stroke=\"#ff3000\" d=\"";
    char point[48];
    for (int i = 0; i < chain.count; ++i) {
        // The ".5" is appended as text to the integer index, so pixel 3,7 becomes "M3.5 7.5"; this
        // gives the centre for indices from 0 up.
        std::snprintf(point, sizeof point, "%s%d.5 %d.5", i == 0 ? "M" : " L", chain.points[i].x, chain.points[i].y);
        svg += point;
    }
    // Z draws the segment from the last point back to the first; an open chain ends at its last
    // point.
    svg += chain.closed ? " Z\"/>\n" : "\"/>\n";
}

}  // namespace

int TraceCommand(const CommandArguments& arguments, std::FILE* out) {
    if (arguments.size() != 2) return CommandError(out, "usage: mvtool trace IN.pbm OUT.svg");
    Raster1 raster;
    std::string problem;
    if (!ReadPbmFile(arguments[0], &raster, &problem)) return CommandError(out, arguments[0] + ": " + problem);
    // The size is taken here because the raster is moved into the layer below, and the SVG header
    // still needs it.
    const int width = raster.Width(), height = raster.Height();

    CNCVector layer(2, nullptr, nullptr, nullptr, arguments[0].c_str(), nullptr, 0, 0, 0, 0);
    if (!layer.AttachRaster(std::move(raster)) || !layer.AllocPointBuffer()) {
        return CommandError(out, "not enough memory for the raster");
    }
    layer.Photoplot(nullptr, nullptr);
    layer.BuildContours();
    // The two steps above are called without looking at a result, so running out of memory is
    // noticed through this flag, before either list is read.
    if (layer.OutOfMemory) return CommandError(out, "not enough memory to trace the raster");

    int64_t closed = 0, points = 0, elements = 0;
    // The viewBox equals the raster size, which makes one SVG unit one pixel and lets chain points
    // be written unscaled.
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                      std::to_string(width) + " " + std::to_string(height) +
                      "\">\n<g fill=\"none\" stroke-width=\"0.5\" stroke-linejoin=\"round\">\n";
    for (int i = 0; i < layer.ChainList->Count(); ++i) {
        ChainRecord chain;
        // A chain that cannot be fetched is left out of the drawing and the sums, but the printed
        // chain count still comes from Count().
        if (!layer.ChainList->GetAt(i, &chain)) continue;
        closed += chain.closed;
        points += chain.count;
        AppendChainPath(svg, chain);
    }
    // Contours only supply the element total; the SVG shows the traced chains themselves.
    for (int i = 0; i < layer.ContourList->Count(); ++i) {
        ContourRecord contour;
        if (layer.ContourList->GetAt(i, &contour)) elements += contour.elementCount;
    }
    svg += "</g>\n</svg>\n";
    if (mivra::platform::ReplaceFileContents(arguments[1], svg.data(), svg.size(),
                                             mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced) {
        return CommandError(out, arguments[1] + ": " + std::strerror(errno));
    }
    std::fprintf(out, "chains %d\nclosed %" PRId64 "\npoints %" PRId64 "\nelements %" PRId64 "\n",
                 layer.ChainList->Count(), closed, points, elements);
    return 0;
}
