/*
 * Turns desk dimensions into step bounds per axis and measures how far canonical moves go beyond
 * them. Check chooses by record code which points to test, Beyond places each one on the machine
 * and compares it in whole steps, and Farther keeps the worst. The stored position stays in
 * program inches without the fiducial transformation. ZX and YZ arcs take their start from it, so
 * records must be passed in run order.
 */
#include "app/machine/MachineTravel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "app/machine/ArcPoints.h"
#include "app/machine/MachineSteps.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

}  // namespace

MachineTravel DeskTravel(double homeOffsetXIn, double usableWidthIn, double homeOffsetYIn, double usableHeightIn,
                         double deskDepthIn, double resolutionDpi) {
    MachineTravel travel;
    const double r = resolutionDpi;
    travel.resolutionDpi = r;
    // The sign is applied before rounding, and halves go up: -2.5 steps becomes -2, while 2.5
    // becomes 3.
    travel.min[0] = InchesToMachineSteps(-homeOffsetXIn, r);
    travel.max[0] = InchesToMachineSteps(usableWidthIn, r);
    travel.min[1] = InchesToMachineSteps(-homeOffsetYIn, r);
    travel.max[1] = InchesToMachineSteps(usableHeightIn, r);
    travel.min[2] = InchesToMachineSteps(-deskDepthIn, r);
    travel.max[2] = InchesToMachineSteps(deskDepthIn, r);
    return travel;
}

MachineTravel TravelOfSettings(const MachineLayerSettings& s) {
    // Both margins come off the desk size: 12 in less 0.5 and 0.2 leaves 11.3 in, or 113000 steps
    // at 10000 per inch.
    return DeskTravel(s.homeOffsetXIn, s.deskWidthIn - s.deskMarginLeftIn - s.deskMarginRightIn, s.homeOffsetYIn,
                      s.deskHeightIn - s.deskMarginBottomIn - s.deskMarginTopIn, s.deskDepthIn, s.resolutionDpi);
}

std::string TravelBreachText(const TravelBreach& breach, const MachineTravel& travel) {
    if (!breach) return "";
    const char axis = "XYZ"[breach.axis];
    char text[160];
    std::snprintf(text, sizeof text, "%c %.4f in lies beyond the machine's travel (%c %.4f .. %.4f in)", axis,
                  breach.inches, axis, travel.min[breach.axis] / travel.resolutionDpi,
                  travel.max[breach.axis] / travel.resolutionDpi);
    return text;
}

double TravelCheck::Excess(const TravelBreach& breach) const {
    if (!breach) return 0;
    const double value = breach.inches;
    // Only a NaN differs from itself. Without this line the subtraction below would give NaN,
    // which loses every comparison in Farther.
    if (!(value == value)) return std::numeric_limits<double>::infinity();
    const double low = travel_.min[breach.axis] / travel_.resolutionDpi;
    const double high = travel_.max[breach.axis] / travel_.resolutionDpi;
    // For a travel of -1.035 .. 11.3, 20 gives 8.7 and -2 gives 0.965.
    return value < low ? low - value : value - high;
}

TravelBreach TravelCheck::Farther(const TravelBreach& a, const TravelBreach& b) const {
    // A tie keeps `a`, so of two equal breaches the one found first is named.
    return Excess(b) > Excess(a) ? b : a;
}

TravelBreach TravelCheck::Beyond(double x, double y, double z, const FiducialTransform* fiducial) const {
    if (fiducial) fiducial->Forward(&x, &y);
    const double at[3] = {x, y, z};
    TravelBreach farthest;
    for (int axis = 0; axis < 3; ++axis) {
        // Comparing rounded steps lets a point less than half a step outside pass: 11.30004 in
        // counts as 113000 at 10000 per inch. A NaN becomes step 0, hence the separate NaN test
        // below.
        const int64_t steps = InchesToMachineSteps(at[axis], travel_.resolutionDpi);
        if (steps < travel_.min[axis] || steps > travel_.max[axis] || !(at[axis] == at[axis]))
            farthest = Farther(farthest, {axis, at[axis]});
    }
    return farthest;
}

// An arc in the XY plane on the machine: its ends and every point of its
// sweep where it turns along an axis (the fiducial transformation turns
// and shifts it, which keeps it an arc of the same sense).
TravelBreach TravelCheck::ArcInXy(const CanonRecord& r, const FiducialTransform* fiducial) const {
    CanonRecord placed = r;
    if (fiducial) {
        fiducial->Forward(&placed.D0, &placed.D1);
        fiducial->Forward(&placed.D2, &placed.D3);
        fiducial->Forward(&placed.D4, &placed.D5);
    }
    // The points are already placed, so null is passed to keep the transformation from being
    // applied twice.
    TravelBreach farthest = Beyond(placed.D2, placed.D3, r.D6, nullptr);
    // If start and end lie at different distances from the centre, the larger one is used, so the
    // sweep is not underestimated.
    const double radius = std::max(std::hypot(placed.D0 - placed.D4, placed.D1 - placed.D5),
                                   std::hypot(placed.D2 - placed.D4, placed.D3 - placed.D5));
    const double sweep = ArcSweep(placed);
    const double start = std::atan2(placed.D1 - placed.D5, placed.D0 - placed.D4);
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double angle = quarter * std::numbers::pi / 2;
        // The angle travelled from the start to this axis direction, measured the way the arc
        // turns and brought into 0 .. 2 pi. From 45 degrees with a sweep of +90, the direction 90
        // is reached after 45 and tested; direction 0 gives -45, so 315, and is skipped.
        double turned = std::fmod(sweep > 0 ? angle - start : start - angle, kTwoPi);
        if (turned < 0) turned += kTwoPi;
        if (turned > std::fabs(sweep)) continue;
        const double x = placed.D4 + radius * std::cos(angle), y = placed.D5 + radius * std::sin(angle);
        // The third axis at that point of a helix lies between its ends.
        farthest = Farther(farthest, Beyond(x, y, r.D6, nullptr));
    }
    return farthest;
}

TravelBreach TravelCheck::Check(const CanonRecord& r, const FiducialTransform* fiducial) {
    TravelBreach breach;
    switch (r.Code) {
        case CANON_STRAIGHT_RAPID:
        case CANON_STRAIGHT_FEED:
            breach = Beyond(r.D0, r.D1, r.D2, fiducial);
            SetPosition(r.D0, r.D1, r.D2);
            break;
        case CANON_ARC_FEED_LINE:
            breach = Beyond(r.D2, r.D3, r.D4, fiducial);
            SetPosition(r.D2, r.D3, r.D4);
            break;
        case CANON_ARC_FEED:
            breach = ArcInXy(r, fiducial);
            SetPosition(r.D2, r.D3, r.D6);
            break;
        case CANON_ARC_FEED_ZX:
        case CANON_ARC_FEED_YZ: {
            double first, second, third;
            // Only the third coordinate of the start is used, and it must be read before the
            // position moves to the arc's end below.
            XyzToArcPlane(r.Code, x_, y_, z_, &first, &second, &third);
            // Every point: the message names the farthest beyond the travel.
            for (const ArcPoint& p : ArcPoints(r, third, 0.5 / travel_.resolutionDpi))
                breach = Farther(breach, Beyond(p.x, p.y, p.z, fiducial));
            ArcPlaneToXyz(r.Code, r.D2, r.D3, r.D6, &x_, &y_, &z_);
            break;
        }
        default:
            break;
    }
    return breach;
}
