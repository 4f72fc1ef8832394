/*
 * Turns the interpreter's calls, given in program units, into machine records. Positions, offsets
 * and feed are held in millimetres, so a change of program units needs no rescaling of what is
 * already stored. A straight move or arc is first converted to a machine end point, then admitted
 * or refused, then given velocity and acceleration records, then recorded in inches, and its end
 * becomes the start of the next move. Origin, tool length offset, plane, units and feed must
 * therefore be set before the moves they are meant for. The queries answer partly from this state
 * and partly from the motion model's status record.
 */
#include "app/machine/CanonLayer.h"

#include <algorithm>
#include <cmath>

#include "app/core/DebugLog.h"
#include "app/machine/InterpreterSettings.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// Assigns a newly built layer on the same output and model, so the state falls back to the
// defaults in the class. This reaches only members that the assignment operator copies: a new
// state member must be added there too, or it survives a reset.
void CanonLayer::Reset() {
    *this = CanonLayer(output_, model_);
}

// Written out by hand because the two reference members cannot be made to refer to something else,
// which rules out a default assignment.
CanonLayer& CanonLayer::operator=(const CanonLayer& other) {
    units_ = other.units_;
    plane_ = other.plane_;
    toolLengthOffset_ = other.toolLengthOffset_;
    std::copy(std::begin(other.origin_), std::end(other.origin_), origin_);
    std::copy(std::begin(other.current_), std::end(other.current_), current_);
    feed_ = other.feed_;
    speed_ = other.speed_;
    direction_ = other.direction_;
    motionMode_ = other.motionMode_;
    motionTolerance_ = other.motionTolerance_;
    std::copy(std::begin(other.velocityLimit_), std::end(other.velocityLimit_), velocityLimit_);
    std::copy(std::begin(other.accelerationLimit_), std::end(other.accelerationLimit_), accelerationLimit_);
    linearMove_ = other.linearMove_;
    refused_ = other.refused_;
    parameterFileName_ = other.parameterFileName_;
    return *this;
}

// Millimetres per program unit: 25.4 for units 1, 10 for units 3, otherwise 1. Multiplying goes
// from program to machine state, dividing goes back.
double CanonLayer::Factor() const {
    switch (units_) {
        case 1:
            return 25.4;
        case 3:
            return 10.0;
        default:
            return 1.0;
    }
}

// A status value of 0 is answered as 1, because callers divide by the result.
double CanonLayer::LinearUnits() const {
    const double units = model_.Status().motion.trajectory.linearUnits;
    return units == 0 ? 1.0 : units;
}

void CanonLayer::SetCurrentPosition(double x, double y, double z) {
    current_[0] = x;
    current_[1] = y;
    current_[2] = z;
}

// The origin and the tool length offset are already in millimetres, so only the program value is
// scaled. In inches with an X origin of 25.4 mm, X2 gives 25.4 + 50.8 = 76.2 mm. The tool length
// offset acts on Z alone.
void CanonLayer::ToRecordEnd(double x, double y, double z, double end[3]) const {
    const double factor = Factor();
    end[0] = origin_[0] + factor * x;
    end[1] = origin_[1] + factor * y;
    end[2] = origin_[2] + factor * z + toolLengthOffset_;
}

void CanonLayer::VelocityStep(const double end[3], bool traverse) {
    const double units = LinearUnits();
    double d[3];
    bool linear = false;
    for (int axis = 0; axis < 3; ++axis) {
        d[axis] = std::fabs(end[axis] - current_[axis]);
        // Differences this small are rounding residue; counted as motion, they would give a speed
        // and acceleration for a move that goes nowhere.
        if (d[axis] < 1e-10) d[axis] = 0;
        linear = linear || d[axis] > 0;
    }
    // These values stand for a move without any travel: the feed is recorded as the velocity, and
    // an acceleration of 0 means that no acceleration record follows.
    double vLim = feed_, aLim = 0;
    if (linear) {
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        double t = 0, ta = 0;
        for (int axis = 0; axis < 3; ++axis) {
            // A limit of 0 on a moving axis makes its time infinite and the resulting limit 0. On
            // an axis at rest it gives 0/0, a NaN, which std::max drops because the running value
            // is its first argument.
            t = std::max(t, d[axis] / (velocityLimit_[axis] / units));
            ta = std::max(ta, d[axis] / (accelerationLimit_[axis] / units));
        }
        vLim = length / t;
        aLim = length / ta;
    }
    linearMove_ = linear;
    if (traverse)
        output_.SET_VELOCITY(vLim * units, vLim * units);
    else
        output_.SET_VELOCITY(std::min(feed_, vLim) * units, vLim * units);
    if (aLim != 0) output_.SET_ACCELERATION(aLim * units);
}

// The offsets are converted with the units in force now, and a later unit change leaves them where
// they are. The current position is a machine position and does not move with the origin.
void CanonLayer::SET_ORIGIN_OFFSETS(double x, double y, double z) {
    const double factor = Factor();
    origin_[0] = factor * x;
    origin_[1] = factor * y;
    origin_[2] = factor * z;
    output_.SET_ORIGIN_OFFSETS(origin_[0] * kMillimetresToInches, origin_[1] * kMillimetresToInches,
                               origin_[2] * kMillimetresToInches);
}

bool CanonLayer::Admit(const double mm[3]) {
    constexpr double kBound = kTravelBoundInches * 25.4;
    // The comparison is negated so that a NaN, which fails every comparison, is refused as well.
    // Once the flag is set the loop no longer runs, so later points are refused whatever their
    // values.
    for (int axis = 0; axis < 3 && !refused_; ++axis) refused_ = !(std::fabs(mm[axis]) <= kBound);
    return !refused_;
}

// Reading the flag clears it, and moves are admitted again from the next call on.
bool CanonLayer::TakeRefusal() {
    const bool refused = refused_;
    refused_ = false;
    return refused;
}

void CanonLayer::STRAIGHT_RAPID(double x, double y, double z) {
    double end[3];
    ToRecordEnd(x, y, z, end);
    // The check comes before any output, so a refused move leaves neither velocity records nor a
    // changed position behind.
    if (!Admit(end)) return;
    VelocityStep(end, true);
    output_.STRAIGHT_RAPID(end[0] * kMillimetresToInches, end[1] * kMillimetresToInches, end[2] * kMillimetresToInches);
    // Updated last, since the velocity step measures the travel from the old position.
    SetCurrentPosition(end[0], end[1], end[2]);
}

void CanonLayer::STRAIGHT_FEED(double x, double y, double z) {
    double end[3];
    ToRecordEnd(x, y, z, end);
    if (!Admit(end)) return;
    VelocityStep(end, false);
    output_.STRAIGHT_FEED(end[0] * kMillimetresToInches, end[1] * kMillimetresToInches, end[2] * kMillimetresToInches);
    SetCurrentPosition(end[0], end[1], end[2]);
}

// The meaning of the first and second values depends on the selected plane, so they are first
// sorted into X, Y and Z. Angles, radius and limits are then worked out on the plane's own axes,
// a1 and a2, with a3 as the axis the helix advances along. The start is the current position,
// which must be up to date before the call.
void CanonLayer::ARC_FEED(double firstEnd, double secondEnd, double firstCentre, double secondCentre, int rotation,
                          double axisEnd) {
    const double factor = Factor();
    auto onAxis = [&](double value, int axis) {
        return value * factor + origin_[axis] + (axis == 2 ? toolLengthOffset_ : 0);
    };
    // Machine end point, centre (X, Y, Z; the plane's two), and the indices
    // of the plane's first, second and third axes.
    double end[3], centre[3] = {0, 0, 0};
    int a1, a2, a3;
    if (plane_ == 2) {  // YZ
        end[0] = onAxis(axisEnd, 0), end[1] = onAxis(firstEnd, 1), end[2] = onAxis(secondEnd, 2);
        centre[1] = onAxis(firstCentre, 1), centre[2] = onAxis(secondCentre, 2);
        a1 = 1, a2 = 2, a3 = 0;
    } else if (plane_ == 3) {  // XZ, Z first
        // In this plane the first value belongs to Z and the second to X, so that positive
        // rotation turns from Z towards X.
        end[0] = onAxis(secondEnd, 0), end[1] = onAxis(axisEnd, 1), end[2] = onAxis(firstEnd, 2);
        centre[0] = onAxis(secondCentre, 0), centre[2] = onAxis(firstCentre, 2);
        a1 = 2, a2 = 0, a3 = 1;
    } else {
        end[0] = onAxis(firstEnd, 0), end[1] = onAxis(secondEnd, 1), end[2] = onAxis(axisEnd, 2);
        centre[0] = onAxis(firstCentre, 0), centre[1] = onAxis(secondCentre, 1);
        a1 = 0, a2 = 1, a3 = 2;
    }
    // The centre is checked as well as the end, because a centre far out or not finite would spoil
    // the angles and the radius. Its third-axis entry stays 0 and passes.
    if (!Admit(end) || !Admit(centre)) return;
    // An end a rounding error away from the start in the arc's plane is the
    // start: a full circle stays one after the offsets changed (program
    // positions re-expressed in the new ones), not an arc of no sweep.
    constexpr double kSameMillimetres = 1e-9;
    if (std::fabs(end[a1] - current_[a1]) <= kSameMillimetres &&
        std::fabs(end[a2] - current_[a2]) <= kSameMillimetres) {
        end[a1] = current_[a1];
        end[a2] = current_[a2];
    }
    const double startAngle = std::atan2(current_[a2] - centre[a2], current_[a1] - centre[a1]);
    double endAngle = std::atan2(end[a2] - centre[a2], end[a1] - centre[a1]);
    const double radius = std::hypot(current_[a1] - centre[a1], current_[a2] - centre[a2]);
    const double axial = std::fabs(end[a3] - current_[a3]);

    const double units = LinearUnits();
    double vLim = std::min(velocityLimit_[a1], velocityLimit_[a2]) / units;
    double aLim = std::min(accelerationLimit_[a1], accelerationLimit_[a2]) / units;
    // The third axis limits the arc only if it really travels; up to a thousandth of a millimetre
    // is ignored.
    if (axial > 0.001) {
        vLim = std::min(vLim, velocityLimit_[a3] / units);
        aLim = std::min(aLim, accelerationLimit_[a3] / units);
    }
    // Angles from atan2 lie within half a turn either side of 0, so the end may need a full turn
    // added or taken away to lie in the direction of rotation. From 170 to -170 degrees with
    // positive rotation the end becomes 190 and the sweep 20; with negative rotation the sweep is
    // -340. Equal angles give a full circle either way, which is why the comparisons include
    // equality.
    if (rotation < 0) {
        if (startAngle <= endAngle) endAngle -= 2 * kPi;
    } else if (endAngle <= startAngle) {
        endAngle += 2 * kPi;
    }
    const double sweep = endAngle - startAngle;
    // Unrolled, a helix is the long side of a right triangle. A full turn at radius 10 mm that
    // climbs 5 mm has sides of 62.83 and 5, so the path is about 63.03 mm.
    const double pathLength = std::hypot(sweep * radius, axial);
    const double time = pathLength / vLim;
    // Path length over time is the limit again, so the feed is capped by it; an arc of no length
    // keeps the plain feed.
    const double velocity = time > 0 ? std::min(feed_, pathLength / time) : feed_;
    linearMove_ = true;
    output_.SET_VELOCITY(velocity, vLim);
    if (aLim != 0) output_.SET_ACCELERATION(aLim);

    const double k = kMillimetresToInches;
    // Half a turn or more counts as large, in either direction: a sweep of 180 degrees gives 1,
    // one of 90 degrees gives 0.
    const uint8_t large = rotation < 0 ? sweep <= -kPi : sweep >= kPi;
    const int32_t direction = rotation < 0 ? -1 : 1;
    // Without a rotation there is no arc to describe, so the record carries only the start and the
    // end, in whichever plane was selected.
    if (rotation == 0) {
        output_.ARC_FEED_LINE(current_[0] * k, current_[1] * k, end[0] * k, end[1] * k, end[2] * k);
    } else if (plane_ == 1) {
        output_.ARC_FEED(large, direction, current_[0] * k, current_[1] * k, centre[0] * k, centre[1] * k, end[0] * k,
                         end[1] * k, end[2] * k);
    } else {
        // The record keeps the arc in its own plane; as an XY arc it would
        // be machined as a different curve.
        double start[3], middle[3], finish[3];
        for (int axis = 0; axis < 3; ++axis) {
            start[axis] = current_[axis] * k;
            middle[axis] = centre[axis] * k;
            finish[axis] = end[axis] * k;
        }
        output_.ARC_FEED_IN_PLANE(plane_ == 2 ? CANON_ARC_FEED_YZ : CANON_ARC_FEED_ZX, large, direction, start, middle,
                                  finish);
    }
    SetCurrentPosition(end[0], end[1], end[2]);
}

void CanonLayer::DWELL(double seconds) {
    output_.DWELL(seconds);
}

// The feed is held per second. In inches, 60 per minute becomes 25.4 mm/s in the state and is
// recorded as 1 inch per second, without a detour through millimetres that could round it.
void CanonLayer::SET_FEED_RATE(double ratePerMinute) {
    feed_ = Factor() * ratePerMinute / 60;
    output_.SET_FEED_RATE(units_ == 1 ? ratePerMinute / 60 : ratePerMinute / 60 * kMillimetresToInches);
}

void CanonLayer::SET_MOTION_CONTROL_MODE(int mode, double tolerance) {
    motionMode_ = mode;
    motionTolerance_ = tolerance * Factor() * LinearUnits();
    output_.SET_MOTION_CONTROL_MODE(mode, tolerance);
}

void CanonLayer::SET_SPINDLE_SPEED(double speed) {
    // Stored before the restart below, because the start calls record this value. A turning
    // spindle gets a new start record with the new speed; a stopped one gets only the speed
    // record.
    speed_ = speed;
    output_.SET_SPINDLE_SPEED(speed);
    if (direction_ > 0)
        START_SPINDLE_CLOCKWISE();
    else if (direction_ < 0)
        START_SPINDLE_COUNTERCLOCKWISE();
}

void CanonLayer::START_SPINDLE_CLOCKWISE() {
    output_.START_SPINDLE_CLOCKWISE(speed_);
    direction_ = 1;
}

void CanonLayer::START_SPINDLE_COUNTERCLOCKWISE() {
    // The sign in the record marks the direction: 1000 rpm is recorded as -1000, while the stored
    // speed keeps its sign for the next start.
    output_.START_SPINDLE_COUNTERCLOCKWISE(-speed_);
    direction_ = -1;
}

void CanonLayer::STOP_SPINDLE_TURNING() {
    output_.STOP_SPINDLE_TURNING();
    direction_ = 0;
}

void CanonLayer::CHANGE_TOOL(int slot) {
    output_.CHANGE_TOOL(slot);
}
void CanonLayer::SELECT_TOOL(int tool) {
    output_.SELECT_TOOL(tool);
}
void CanonLayer::FLOOD_OFF() {
    output_.FLOOD_OFF();
}
void CanonLayer::FLOOD_ON() {
    output_.FLOOD_ON();
}
void CanonLayer::MIST_OFF() {
    output_.MIST_OFF();
}
void CanonLayer::MIST_ON() {
    output_.MIST_ON();
}
void CanonLayer::PROGRAM_STOP() {
    output_.PROGRAM_STOP();
}
void CanonLayer::OPTIONAL_PROGRAM_STOP() {
    // Recorded exactly like an unconditional stop, so a reader of the records cannot tell the two
    // apart.
    output_.PROGRAM_STOP();
}
void CanonLayer::PROGRAM_END() {
    output_.PROGRAM_END();
}
void CanonLayer::MESSAGE_MSG(const char* text) {
    output_.MESSAGE_MSG(text);
}

void CanonLayer::SELECT_LENGTH_UNITS(int units) {
    units_ = units;
    model_.Status().task.activeSettings[0] = units;
}

void CanonLayer::SELECT_PLANE(int plane) {
    DebugPrintf("SELECT_PLANE\r\n");
    // Makes no record of its own; the plane shows in the kind of record that later arcs produce.
    plane_ = plane;
}

void CanonLayer::USE_TOOL_LENGTH_OFFSET(double length) {
    // Held in millimetres and added to the Z of every later end point; nothing moves and nothing
    // is recorded here.
    toolLengthOffset_ = Factor() * length;
    DebugPrintf("USE_TOOL_LENGTH_OFFSET(%f)\r\n", length);
}

// This call and the output-bit calls that follow leave a trace line only; they neither add a
// record nor change the layer's state.
void CanonLayer::START_SPEED_FEED_SYNCH(double ratio) {
    DebugPrintf("START_SPEED_FEED_SYNCH(%f)\r\n", ratio);
}
void CanonLayer::STOP_SPEED_FEED() {
    DebugPrintf("STOP_SPEED_FEED\r\n");
}
void CanonLayer::SET_MOTION_OUTPUT_BIT(int index) {
    DebugPrintf("SET_MOTION_OUTPUT_BIT(%i)\r\n", index);
}
void CanonLayer::CLEAR_MOTION_OUTPUT_BIT(int index) {
    DebugPrintf("CLEAR_MOTION_OUTPUT_BIT(%i)\r\n", index);
}
void CanonLayer::SET_AUX_OUTPUT_BIT(int index) {
    DebugPrintf("SET_AUX_OUTPUT_BIT(%i)\r\n", index);
}
void CanonLayer::CLEAR_AUX_OUTPUT_BIT(int index) {
    DebugPrintf("CLEAR_AUX_OUTPUT_BIT(%i)\r\n", index);
}

double CanonLayer::GET_EXTERNAL_POSITION(int axis) {
    // Not a pure query: the next move starts from the value read here. Only the axis asked for is
    // refreshed, so a full refresh takes a call for each axis.
    current_[axis] = model_.Status().motion.trajectory.position[axis] / LinearUnits();
    double value = (current_[axis] - origin_[axis]) / Factor();
    if (axis == 2) value -= toolLengthOffset_;
    return value;
}

void CanonLayer::GET_EXTERNAL_PROBE_POSITION(double* x, double* y, double* z) {
    const double factor = Factor();
    double* out[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis) {
        current_[axis] = model_.Status().motion.trajectory.probePosition[axis] / LinearUnits() - origin_[axis];
        *out[axis] = current_[axis] / factor - (axis == 2 ? toolLengthOffset_ / factor : 0);
    }
}

double CanonLayer::GET_EXTERNAL_FEED_RATE() const {
    // Expressed in the units now in force, not those the feed was set in: 25.4 mm/s reads as 60 in
    // inches and as 1524 in millimetres.
    return feed_ / Factor() * 60;
}

double CanonLayer::GET_EXTERNAL_LENGTH_UNITS() const {
    const double units = model_.Status().motion.trajectory.linearUnits;
    return units == 0 ? 1.0 : units;
}

double CanonLayer::GET_EXTERNAL_ANGLE_UNITS() const {
    const double units = model_.Status().motion.trajectory.angularUnits;
    return units == 0 ? 1.0 : units;
}

int CanonLayer::GET_EXTERNAL_TOOL_SLOT() const {
    return model_.Status().io.tool.toolPrepped;
}
int CanonLayer::GET_EXTERNAL_TOOL() const {
    return model_.Status().io.tool.toolInSpindle;
}

int CanonLayer::GET_EXTERNAL_SPINDLE() const {
    const double speed = model_.Status().io.spindleSpeed;
    // Positive speed answers 2, negative 3 and zero 1, the same sign rule as the spindle start
    // records. It reflects the status record, not the last start call made here.
    return speed > 0 ? 2 : speed < 0 ? 3 : 1;
}

int CanonLayer::GET_EXTERNAL_FLOOD() const {
    return model_.Status().io.flood;
}
int CanonLayer::GET_EXTERNAL_MIST() const {
    return model_.Status().io.mist;
}
int CanonLayer::IS_EXTERNAL_QUEUE_EMPTY() const {
    return 1;
}

std::string CanonLayer::GET_EXTERNAL_PARAMETER_FILE_NAME(size_t size) const {
    // The strict comparison leaves room for a terminating zero: a name of 8 characters needs a
    // size of 9. A name that does not fit is dropped, never cut short.
    return parameterFileName_.size() < size ? parameterFileName_ : std::string();
}
