// Drill tools and hits of a layer, and raster borders.

#include "app/writers/DrillHits.h"

#include <cmath>
#include <cstring>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/Raster1.h"
#include "app/writers/DrillData.h"
#include "app/writers/OutputTransform.h"
#include "app/writers/WorkAreaSelection.h"
#include "app/writers/WriterGlobals.h"

int64_t DrillToolKey(double diameterInch) {
    return static_cast<int64_t>(std::floor(diameterInch * 10000 + 0.5));
}

double ConeDepthForDiameter(double diameter, double angleDegrees) {
    // The tangent of a zero angle would be a zero divisor.
    if (angleDegrees == 0) return 0;
    // Angle x pi / 360 is half the point angle in radians. At 90 degrees its tangent is 1, so a
    // 0.25 diameter gives a depth of 0.125.
    return diameter / 2 / std::tan(angleDegrees * M_PI / 360);
}

int32_t CollectDrillTools(const CNCVector&, TDrill* drill, Tarray& out) {
    if (!drill || !drill->Holes() || !drill->Tools()) return 0;
    Tarray& tools = *drill->Tools();
    int32_t processed = 0;
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    for (int i = 0; i < tools.Count(); ++i) {
        if (!tools.GetAt(i, bytes.data())) continue;
        DrillToolEntry entry = LoadDrillToolEntry(bytes.data());
        uint64_t key = static_cast<uint64_t>(DrillToolKey(entry.HoleDiameter));
        DrillToolEntry existing{};
        if (out.Get(&existing, key)) {
            // The first entry under a key supplies the name and tool; later ones only raise
            // HoleCount, which here counts merged entries, not holes. Three entries with two
            // sharing a key return 3 but make two records.
            existing.HoleCount += 1;
            out.Put(&existing, key);
        } else {
            if (drill->SecondaryDrill) {
                entry.TypeCopy = 0x80000 + 90;
                entry.SecondDiameter = entry.HoleDiameter;
                entry.Depth = ConeDepthForDiameter(entry.HoleDiameter, 90);
            }
            entry.HoleCount = 1;
            entry.Secondary = drill->SecondaryDrill ? 1 : 0;
            out.Put(&entry, key);
        }
        ++processed;
    }
    return processed;
}

int32_t CollectDrillHits(CNCVector& layer, TDrill* drill, bool bottomSide, Tarray& out, bool applySurfaceCorrection) {
    // Set before the early return, so the side changes even without drill data.
    layer.BottomSide = bottomSide;
    if (!drill || !drill->Holes()) return 0;
    Tarray& holes = *drill->Holes();
    // Scales and shifts before rotating, and takes both coordinates together because the rotation
    // mixes them.
    auto machine = [&](double x, double y, double& mx, double& my) {
        x = x * layer.Resolution + layer.PositionX;
        y = y * layer.Resolution + layer.PositionY;
        layer.RotatePoint(&x, &y);
        mx = OutputXInch(layer, x);
        my = OutputYInch(layer, y);
    };
    int32_t appended = 0;
    // Held over the whole loop; a return added inside it would leave the list locked.
    holes.Lock();
    for (int i = 0; i < holes.Count(); ++i) {
        DrillHole hole{};
        if (!holes.GetAt(i, &hole)) continue;
        double sx, sy, ex, ey;
        machine(hole.X, hole.Y, sx, sy);
        if (hole.Slot) {
            machine(hole.EndX, hole.EndY, ex, ey);
        } else {
            // A plain hole keeps its end equal to its start in machine coordinates too.
            ex = sx;
            ey = sy;
        }
        const TSurfaceTrans* surface = WriterGlobals.SurfaceCorrection;
        if (applySurfaceCorrection && surface && surface->Active) {
            surface->Correct(sx, sy);
            surface->Correct(ex, ey);
        }
        hole.X = sx;
        hole.Y = sy;
        hole.EndX = ex;
        hole.EndY = ey;
        // Numbering continues from what out already holds: after 10 records the next key is 11.
        // Only the local copy of the hole was changed, not the layer's record.
        out.Put(&hole, static_cast<uint64_t>(out.Count()) + 1);
        ++appended;
    }
    holes.Unlock();
    return appended;
}
