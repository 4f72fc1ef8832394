#pragma once
// What the fiducial transformation carries over to the re-imported job: the
// rub-out regions of the copper and raster-image items (which come back as
// copper) and the breakout tabs of the outline items, taken at their
// corrected places before the job is emptied and given back to the new
// items afterwards.  Board points are inches from the
// desk's usable corner with Y up, the frame the transformation corrects in.

#include <array>
#include <functional>
#include <vector>

#include "app/joblayer/CNCObject.h"

// Moves a board point (inches, Y up) where the transformation puts it.
using BoardCorrection = std::function<void(double& x, double& y)>;

struct FiducialCarryOver {
    static constexpr size_t kMaxRegionsPerSide = 256;
    // Per side (0 top, 1 bottom): regions in board inches, Y down from the
    // desk top, as the items keep them.
    std::array<std::vector<CNCObject::RubOutRegion>, 2> regions;
    // Tab points in board inches, Y up.
    std::vector<std::pair<double, double>> tabs;
};

// Collects the corrected regions and tab points of the object table's items.
FiducialCarryOver CollectFiducialCarryOver(const BoardCorrection& correct, double deskHeightIn);

// Gives the regions to the copper items of their side and the tabs to the
// outline items they lie on; the count of regions and tabs placed.
int RestoreFiducialCarryOver(const FiducialCarryOver& carried, double deskHeightIn);
