/*
 * Places a layer's polygon on the board: each point is scaled to dots, shifted, turned about the
 * layer's second rotation centre, mapped to machine inches and truncated, and the result is
 * cleaned into the output.
 */
#include "app/writers/BoardPolygons.h"

#include "app/geometry/CNCVector.h"
#include "app/writers/OutputTransform.h"

namespace {

int32_t Truncated(double v) {
    if (!(v > -2147483648.0)) return v == v ? INT32_MIN : 0;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

void Turn(const CNCVector& layer, double centreX, double centreY, double& x, double& y) {
    if (!layer.Rotated) return;
    const double dx = x - centreX, dy = y - centreY;
    x = dx * layer.RotCos + dy * layer.RotSin + centreX;
    y = dy * layer.RotCos - dx * layer.RotSin + centreY;
}

}  // namespace

bool MakeCutoutPolygon(CNCVector& layer, const BoardPlacement& placement, const MvVCalcBIB::Path& source,
                       MvVCalcBIB::Path& output, int side) {
    if (source.empty()) return false;
    const uint8_t bottomSide = layer.BottomSide;
    // Set for the OutputXInch and OutputYInch calls below, which take the layer, and put back
    // before returning.
    layer.BottomSide = side == 1 ? 1 : 0;
    MvVCalcBIB::Path scratch;
    scratch.reserve(source.size());
    for (const MvVCalcBIB::IntPoint& p : source) {
        double x = p.X / 25400.0 + placement.placementX;
        double y = p.Y / 25400.0 + placement.placementY;
        Turn(layer, layer.RotCentre2X, layer.RotCentre2Y, x, y);
        scratch.emplace_back(Truncated(OutputXInch(layer, x) * 25400.0), Truncated(OutputYInch(layer, y) * 25400.0), 0u,
                             0);
    }
    // The output is first touched here, after the source has been read in full, so both may be the
    // same path.
    output.clear();
    MvVCalcBIB::CleanPolygon(scratch, output, 3.94);
    layer.BottomSide = bottomSide;
    return !output.empty();
}
