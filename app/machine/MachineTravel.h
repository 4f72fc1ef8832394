#pragma once
// The machine's travel, as its soft limits bound it: X from minus the home
// offset of X to the desk's usable width, Y likewise, Z within the desk's Z
// range either side of zero (steps from the machine's zero).  TravelCheck
// follows a run's canonical records and finds those whose motion leaves it
// (straight moves by their end, arcs over their whole sweep), naming the
// point of each one's motion farthest beyond it.

#include <cstdint>
#include <string>

#include "app/machine/CanonExecutor.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/MachineLayerSettings.h"

struct MachineTravel {
    double resolutionDpi = 10000;
    int32_t min[3] = {}, max[3] = {};  // X, Y, Z in steps
};

// The travel of a desk: X from minus the home offset of X to the usable
// width, Y likewise, Z within the depth either side of zero (inches in,
// steps out).  The run's check and the simulator's soft limits both take it.
MachineTravel DeskTravel(double homeOffsetXIn, double usableWidthIn, double homeOffsetYIn, double usableHeightIn,
                         double deskDepthIn, double resolutionDpi);
// The travel the machine settings give.
MachineTravel TravelOfSettings(const MachineLayerSettings& settings);

// A motion beyond the travel: the axis (0 X, 1 Y, 2 Z; -1 none) and the
// farthest point on it, in inches.
struct TravelBreach {
    int axis = -1;
    double inches = 0;
    explicit operator bool() const { return axis >= 0; }
};

// "X 20.0000 in lies beyond the machine's travel (X -1.0350 .. 11.3000 in)".
std::string TravelBreachText(const TravelBreach& breach, const MachineTravel& travel);

class TravelCheck {
public:
    explicit TravelCheck(const MachineTravel& travel) : travel_(travel) {}
    const MachineTravel& Travel() const { return travel_; }
    // Where the last move ended, in program inches.
    void SetPosition(double x, double y, double z) { x_ = x, y_ = y, z_ = z; }
    double X() const { return x_; }
    double Y() const { return y_; }
    double Z() const { return z_; }
    // The point of the record's motion farthest beyond the travel, its points
    // placed on the machine by `fiducial` when one is given; the position
    // follows the record either way.  Records that do not move: none.
    TravelBreach Check(const CanonRecord& record, const FiducialTransform* fiducial);
    // How far a breach lies beyond the travel (inches; a NaN infinitely, no
    // breach 0).
    double Excess(const TravelBreach& breach) const;

private:
    TravelBreach Farther(const TravelBreach& a, const TravelBreach& b) const;
    // The axis of a point farthest beyond the travel, if any.
    TravelBreach Beyond(double x, double y, double z, const FiducialTransform* fiducial) const;
    TravelBreach ArcInXy(const CanonRecord& record, const FiducialTransform* fiducial) const;

    MachineTravel travel_;
    double x_ = 0, y_ = 0, z_ = 0;
};
