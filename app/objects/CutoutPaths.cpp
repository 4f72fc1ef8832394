#include "app/objects/CutoutPaths.h"

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/BoardPolygons.h"

namespace {

using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

constexpr double kCleanDistance = 100.076;  // units, about 4 mils
constexpr double kUnitsPerInch = 25400.0;

// Hands the cut-out polygon of every selected contour of the item's outline
// layer to `take`; the number it took.
template <typename Take>
int ForSelectedContours(CNCObj& item, Take take) {
    item.UpdateView(nullptr);
    CNCObject* layer = item.Layer();
    CNCVector* outline = layer ? layer->GetToolLayer(0) : nullptr;
    if (!outline || !outline->ContourList) return 0;
    const Paths& sources = outline->PolyVector.PolyPaths;
    // The contours' elements hold the path points plus the path origin.
    BoardPlacement placement;
    placement.placementX = outline->PathOffsetX;
    placement.placementY = outline->PathOffsetY;
    int added = 0;
    Tarray& contours = *outline->ContourList;
    contours.Lock();
    for (int i = 0; i < contours.Count(); ++i) {
        ContourRecord contour{};
        if (!contours.GetAt(i, &contour) || !contour.state.selected) continue;
        const int32_t index = contour.state.pathIndex;
        if (index < 0 || static_cast<size_t>(index) >= sources.size()) continue;
        Path polygon;
        if (MakeCutoutPolygon(*outline, placement, sources[static_cast<size_t>(index)], polygon, 0) && take(polygon))
            ++added;
    }
    contours.Unlock();
    return added;
}

void Unite(MvVCalcBIB::MvVCalc& clipper, Paths& out) {
    clipper.Execute(MvVCalcBIB::ClipUnion, out, MvVCalcBIB::FillNegative, MvVCalcBIB::FillPositive);
}

}  // namespace

bool GatherCutoutPaths(Paths& out, double cutToolDiameterInch) {
    out.clear();
    MvVCalcBIB::MvVCalc clipper(0);
    int added = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (item && item->kind == LayerKind::kMechanical)
            added += ForSelectedContours(*item, [&clipper](const Path& polygon) {
                return clipper.AddPath(polygon, MvVCalcBIB::RoleSubject, true);
            });
    }
    if (added == 0) return false;
    Unite(clipper, out);

    // The outlines run one way round, the holes the other: turning every
    // outline makes holes and outlines alike, so the second union fills
    // the holes with the boards around them.
    clipper.Clear();
    for (Path& path : out)
        if (MvVCalcBIB::Orientation(path)) MvVCalcBIB::ReversePath(path);
    clipper.AddPaths(out, MvVCalcBIB::RoleSubject, true);
    Unite(clipper, out);

    MvVCalcBIB::MvVCalcOffset offsetter(2.0, 0.25);
    offsetter.ArcDeviation *= 127000;
    for (const Path& path : out) {
        Path cleaned;
        MvVCalcBIB::CleanPolygon(path, cleaned, kCleanDistance);
        offsetter.AddPath(cleaned, MvVCalcBIB::JoinRound, MvVCalcBIB::EndPolygon);
    }
    offsetter.Execute(out, cutToolDiameterInch * 0.5 * kUnitsPerInch);
    return !out.empty();
}

int GatherMechanicalContours(std::vector<MvVCalcBIB::Path>& out) {
    out.clear();
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || item->kind != LayerKind::kMechanical || !item->enabled) continue;
        ForSelectedContours(*item, [&out](const Path& polygon) {
            out.push_back(polygon);
            return true;
        });
    }
    return static_cast<int>(out.size());
}
