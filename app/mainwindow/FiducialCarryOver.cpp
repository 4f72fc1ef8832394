// The rub-out regions and breakout tabs carried through the fiducial
// transformation's re-import.

#include "app/mainwindow/FiducialCarryOver.h"

#include <algorithm>
#include <cmath>

#include "app/geometry/CNCVector.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WindowClipping.h"

namespace {

CNCVector* OutlineLayer(const CNCObj* item) {
    return item && item->Layer() && item->kind == LayerKind::kMechanical ? item->Layer()->GetToolLayer(0) : nullptr;
}

// The outline layer where its item lies now: the item's view first, since
// a place changed without it leaves the layer drawn at the old one.
void PlaceOutline(CNCObj& item, CNCVector& outline, double deskHeightIn) {
    item.UpdateView(nullptr);
    PlaceLayerOnBoard(outline, deskHeightIn);
}

// The layer's mapping to the board (dots to inches, Y up) as an affine map
// fitted through three points, and its inverse.
struct LayerToBoard {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;  // x' = a x + b y + c, y' = d x + e y + f

    explicit LayerToBoard(const CNCVector& layer) {
        const double step = layer.Resolution > 0 ? layer.Resolution : 1000;
        const BoardPoint o = LayerPointOnBoard(layer, 0, 0);
        const BoardPoint px = LayerPointOnBoard(layer, step, 0);
        const BoardPoint py = LayerPointOnBoard(layer, 0, step);
        a = (px.x - o.x) / step, d = (px.y - o.y) / step;
        b = (py.x - o.x) / step, e = (py.y - o.y) / step;
        c = o.x, f = o.y;
    }
    bool Inverse(double x, double y, double& lx, double& ly) const {
        const double det = a * e - b * d;
        if (std::fabs(det) < 1e-15) return false;
        x -= c, y -= f;
        lx = (e * x - b * y) / det;
        ly = (a * y - d * x) / det;
        return true;
    }
};

}  // namespace

FiducialCarryOver CollectFiducialCarryOver(const BoardCorrection& correct, double deskHeightIn) {
    FiducialCarryOver out;
    // Raster images go into the copper files of their side with the copper
    // and come back as copper: their regions go over as well.
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !IsIsolatedKind(item->kind)) continue;
        std::vector<CNCObject::RubOutRegion>& side = out.regions[item->layerGroup == 1 ? 1 : 0];
        for (int k = 0; k < item->GetRuboutRegionCount(); ++k) {
            CNCObject::RubOutRegion r{};
            if (!item->GetRuboutRegion(k, r) || side.size() >= FiducialCarryOver::kMaxRegionsPerSide) continue;
            // The four corners corrected (Y up), their bounding rectangle
            // back in the items' frame (Y down).
            double left = 1e300, right = -1e300, low = 1e300, high = -1e300;
            for (auto [x, yDown] : {std::pair{r.left, r.top}, std::pair{r.right, r.top}, std::pair{r.left, r.bottom},
                                    std::pair{r.right, r.bottom}}) {
                double y = deskHeightIn - yDown;
                correct(x, y);
                left = std::min(left, x), right = std::max(right, x);
                low = std::min(low, y), high = std::max(high, y);
            }
            side.push_back({left, deskHeightIn - high, right, deskHeightIn - low});
        }
    }
    for (int i = 0; i < ObjectCount; ++i) {
        CNCVector* outline = OutlineLayer(ObjectTable[i]);
        if (!outline || outline->BreakoutTabs.empty()) continue;
        PlaceOutline(*ObjectTable[i], *outline, deskHeightIn);
        const double dpi = outline->Resolution > 0 ? outline->Resolution : 1000;
        for (const BreakoutTab& tab : outline->BreakoutTabs) {
            BoardPoint p = LayerPointOnBoard(*outline, tab.tabX * dpi, tab.tabY * dpi);
            correct(p.x, p.y);
            out.tabs.emplace_back(p.x, p.y);
        }
    }
    return out;
}

int RestoreFiducialCarryOver(const FiducialCarryOver& carried, double deskHeightIn) {
    int placed = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || item->kind != LayerKind::kCopper) continue;
        bool any = false;
        for (const CNCObject::RubOutRegion& r : carried.regions[item->layerGroup == 1 ? 1 : 0])
            if (item->AddRuboutRegion(r)) ++placed, any = true;
        if (any) item->RecomputeToolpaths();
    }
    if (carried.tabs.empty()) return placed;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCVector* outline = OutlineLayer(ObjectTable[i]);
        if (!outline || !outline->ContourList) continue;
        PlaceOutline(*ObjectTable[i], *outline, deskHeightIn);
        const LayerToBoard map(*outline);
        for (const auto& [x, y] : carried.tabs) {
            double lx = 0, ly = 0;
            if (!map.Inverse(x, y, lx, ly)) break;
            // Only a tab that finds this item's contour is placed here.
            BreakoutTabRef ref;
            if (outline->InsertBreakoutTab(lx, ly, -1, false, &ref)) ++placed;
        }
    }
    return placed;
}
