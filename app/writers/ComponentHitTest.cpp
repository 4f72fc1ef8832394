// The component of a pick-and-place list nearest a board point: each
// component placed on the board by the layer's rotation, placement and
// origin, and the flip of a bottom view.

#include <cmath>
#include <numbers>

#include "app/geometry/CNCVector.h"
#include "app/writers/PickAndPlaceList.h"

// bestSquared is read as well as written: the caller sets the limit beforehand, and only a
// component strictly nearer replaces it, so the first of equally near ones wins. mask is filled
// even when the list is empty.
bool CNCVector::FindComponentAt(PNP_COMPONENT_STRUCT* result, uint32_t* mask, double* bestSquared, double boardY,
                                double boardX, char side) const {
    const TPickAndPlaceClass* list = PickAndPlaceList;
    if (!list) return false;
    if (mask) *mask = list->FoundColumns;
    if (list->Items.empty()) return false;
    const double resolution = Resolution > 0 ? Resolution : 1000;
    const double degrees = RotAngle * 180 * (1 / std::numbers::pi);
    const double imageHeight = LayerHeight * resolution;
    bool found = false;
    for (const PNP_COMPONENT_STRUCT& record : list->Items) {
        if (record.Layer != side) continue;
        // Placement works on a copy, so the list keeps its unplaced positions.
        PNP_COMPONENT_STRUCT placed = record;
        double* positions[3][2] = {
            {&placed.MidX, &placed.MidY}, {&placed.RefX, &placed.RefY}, {&placed.PadX, &placed.PadY}};
        for (auto& p : positions) {
            double x = *p[0], y = *p[1];
            if (Rotated) {
                // The rotation centre is in dots and the positions are in inches, so each point is
                // converted for the turn and back.
                x *= resolution, y *= resolution;
                const double dx = x - RotCentreX, dy = y - RotCentreY;
                x = dx * RotCos + dy * RotSin + RotCentreX;
                y = dy * RotCos - dx * RotSin + RotCentreY;
                x /= resolution, y /= resolution;
            }
            *p[0] = (x * resolution + OutputShiftX + OriginX) / resolution;
            *p[1] = ViewFlipped ? (y * resolution + OutputShiftY + OriginY) / resolution + BottomOffsetY
                                : -(y * resolution + OutputShiftY - imageHeight + OriginY) / resolution;
        }
        double rotation = placed.Rotation + (Rotated ? degrees : 0);
        // Adding 36000, a hundred full turns, keeps fmod's argument positive for ordinary negative
        // angles. A rotation of 30 gives t = 330; the plain view shows 330, and the flipped view
        // 180 - 330 = -150, brought to 210.
        const double t = 360 - std::fmod(rotation + 36000, 360);
        rotation = ViewFlipped ? std::fmod(180 - t + 36000, 360) : std::fmod(t + 36000, 360);
        placed.Rotation = rotation;
        double x, y;
        // A list without a complete position column answers nothing at all.
        if (!SelectComponentPosition(placed, list->FoundColumns, x, y)) return false;
        const double squared = (x - boardX) * (x - boardX) + (y - boardY) * (y - boardY);
        if (*bestSquared > squared) {
            *bestSquared = squared;
            if (result) *result = placed;
            found = true;
        }
    }
    return found;
}
