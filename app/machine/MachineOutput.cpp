/*
 * Turns calls for feeds, arcs, tool changes and other machine functions into records on the
 * current list. A call fills fields of the one shared scratch_ record, then Record stamps the code
 * and appends it, so fields the call does not set carry what earlier calls left there. Feed
 * motions afterwards widen extents_ and minimum_. A list has to be begun or set before recording,
 * and taken by whoever wants to keep it, because the destructor frees the one still current.
 */
#include "app/machine/MachineOutput.h"

#include <algorithm>
#include <cmath>

MachineOutput::~MachineOutput() {
    CanonFreeOutput();
}

bool MachineOutput::CanonBeginOutput(int) {
    CanonFreeOutput();
    output_ = new CanonRecordList();
    return true;
}

// Deleting null does nothing, so no list is needed; resetting the pointer keeps a second call or
// the destructor from deleting the same list twice.
bool MachineOutput::CanonFreeOutput() {
    delete output_;
    output_ = nullptr;
    return true;
}

CanonRecordList* MachineOutput::CanonTakeOutput() {
    CanonRecordList* taken = output_;
    output_ = nullptr;
    return taken;
}

void MachineOutput::CanonSetOutput(CanonRecordList* list) {
    if (!list) {
        CanonBeginOutput(0);
        return;
    }
    // From here on this object owns the list and deletes it unless it is taken first.
    output_ = list;
}

// Beginning or setting a list does not arm the extents, so they go on growing across lists until
// this is called.
void MachineOutput::ArmExtents() {
    extents_ = FeedExtents{};
    minimum_ = FeedExtents{};
}

// Needs a current list, as output_ is used without a test, and the fields of scratch_ must be
// filled beforehand.
void MachineOutput::Record(int32_t code) {
    scratch_.Code = code;
    output_->Append(scratch_);
}

void MachineOutput::EnterExtents(double x, double y) {
    if (extents_.firstPoint) {
        extents_ = FeedExtents{x, x, y, y, false};
        return;
    }
    // The else is enough because minX is not above maxX once the first point has set both: with X
    // from 1 to 3, 4 raises the maximum and 0 lowers the minimum.
    if (x >= extents_.maxX)
        extents_.maxX = x;
    else if (x <= extents_.minX)
        extents_.minX = x;
    if (y >= extents_.maxY)
        extents_.maxY = y;
    else if (y <= extents_.minY)
        extents_.minY = y;
}

void MachineOutput::EnterMinimum(double x, double y) {
    if (minimum_.firstPoint) {
        minimum_.minX = x;
        minimum_.minY = y;
        minimum_.firstPoint = false;
        return;
    }
    if (x <= minimum_.minX) minimum_.minX = x;
    if (y <= minimum_.minY) minimum_.minY = y;
}

void MachineOutput::STRAIGHT_RAPID(double x, double y, double z) {
    if (!output_) return;
    scratch_.D0 = x;
    scratch_.D1 = y;
    scratch_.D2 = z;
    Record(CANON_STRAIGHT_RAPID);
}

void MachineOutput::STRAIGHT_FEED(double x, double y, double z) {
    if (!output_) return;
    scratch_.D0 = x;
    scratch_.D1 = y;
    scratch_.D2 = z;
    Record(CANON_STRAIGHT_FEED);
    EnterExtents(x, y);
    EnterMinimum(x, y);
}

void MachineOutput::ARC_FEED_LINE(double sx, double sy, double ex, double ey, double ez) {
    if (!output_) return;
    scratch_.D0 = sx;
    scratch_.D1 = sy;
    scratch_.D2 = ex;
    scratch_.D3 = ey;
    scratch_.D4 = ez;
    Record(CANON_ARC_FEED_LINE);
    EnterExtents(sx, sy);
    EnterExtents(ex, ey);
    EnterMinimum(sx, sy);
    EnterMinimum(ex, ey);
}

void MachineOutput::ARC_FEED(uint8_t large, int32_t direction, double sx, double sy, double cx, double cy, double ex,
                             double ey, double ez) {
    if (!output_) return;
    scratch_.D0 = sx;
    scratch_.D1 = sy;
    scratch_.D2 = ex;
    scratch_.D3 = ey;
    // The record holds the centre after the end, although the parameters come in the other order.
    scratch_.D4 = cx;
    scratch_.D5 = cy;
    scratch_.D6 = ez;
    scratch_.I0 = large;
    scratch_.I1 = direction;
    Record(CANON_ARC_FEED);
    // The full circle is entered however short the arc, so the box may be larger than the path.
    // Centre (1, 1) and start (1.5, 1) give r = 0.5 and 0.5 to 1.5 on both axes.
    const double r = std::hypot(sx - cx, sy - cy);
    EnterExtents(cx - r, cy - r);
    EnterExtents(cx + r, cy + r);
    EnterMinimum(sx, sy);
    EnterMinimum(ex, ey);
}

void MachineOutput::ARC_FEED_IN_PLANE(int32_t code, uint8_t large, int32_t direction, const double start[3],
                                      const double centre[3], const double end[3]) {
    if (!output_) return;
    // Takes the third coordinate of start and centre, which is not recorded; the end's goes to D6,
    // where ARC_FEED puts ez.
    double third;
    XyzToArcPlane(code, start[0], start[1], start[2], &scratch_.D0, &scratch_.D1, &third);
    XyzToArcPlane(code, end[0], end[1], end[2], &scratch_.D2, &scratch_.D3, &scratch_.D6);
    XyzToArcPlane(code, centre[0], centre[1], centre[2], &scratch_.D4, &scratch_.D5, &third);
    scratch_.I0 = large;
    scratch_.I1 = direction;
    Record(code);
    // Seen from above the arc sweeps its second (XZ: X) or first (YZ: Y)
    // axis over at most the radius around the centre.
    const double r = std::hypot(scratch_.D0 - scratch_.D4, scratch_.D1 - scratch_.D5);
    // The radius bounds one axis, start and end the other. An XZ arc with centre X 2, r 1 and Y
    // from 0 to 0.5 enters X 1 to 3 and Y 0 to 0.5.
    if (code == CANON_ARC_FEED_ZX) {
        EnterExtents(centre[0] - r, std::min(start[1], end[1]));
        EnterExtents(centre[0] + r, std::max(start[1], end[1]));
    } else {
        EnterExtents(std::min(start[0], end[0]), centre[1] - r);
        EnterExtents(std::max(start[0], end[0]), centre[1] + r);
    }
    EnterMinimum(start[0], start[1]);
    EnterMinimum(end[0], end[1]);
}

void MachineOutput::DWELL(double seconds) {
    if (!output_) return;
    scratch_.D0 = seconds;
    Record(CANON_DWELL);
}

void MachineOutput::START_SPINDLE_CLOCKWISE(double speed) {
    if (!output_) return;
    scratch_.D0 = speed;
    Record(CANON_SPINDLE_CW);
}

void MachineOutput::START_SPINDLE_COUNTERCLOCKWISE(double speed) {
    if (!output_) return;
    scratch_.D0 = speed;
    Record(CANON_SPINDLE_CCW);
}

void MachineOutput::STOP_SPINDLE_TURNING() {
    if (output_) Record(CANON_SPINDLE_STOP);
}

void MachineOutput::CHANGE_TOOL(int32_t slot) {
    if (!output_) return;
    scratch_.I0 = slot;
    Record(CANON_CHANGE_TOOL);
}

void MachineOutput::SELECT_TOOL(int32_t tool) {
    if (!output_) return;
    scratch_.I0 = tool;
    Record(CANON_SELECT_TOOL);
}

void MachineOutput::FLOOD_OFF() {
    if (output_) Record(CANON_FLOOD_OFF);
}
void MachineOutput::FLOOD_ON() {
    if (output_) Record(CANON_FLOOD_ON);
}
void MachineOutput::MIST_OFF() {
    if (output_) Record(CANON_MIST_OFF);
}
void MachineOutput::MIST_ON() {
    if (output_) Record(CANON_MIST_ON);
}
void MachineOutput::PROGRAM_STOP() {
    if (output_) Record(CANON_PROGRAM_STOP);
}
void MachineOutput::PROGRAM_END() {
    if (output_) Record(CANON_PROGRAM_END);
}

void MachineOutput::SET_VELOCITY(double first, double second) {
    if (!output_) return;
    scratch_.D0 = first;
    scratch_.D1 = second;
    Record(CANON_SET_VELOCITY);
}

void MachineOutput::SET_ACCELERATION(double acceleration) {
    if (!output_) return;
    scratch_.D0 = acceleration;
    Record(CANON_SET_ACCELERATION);
}

void MachineOutput::SET_ORIGIN_OFFSETS(double x, double y, double z) {
    if (!output_) return;
    scratch_.D0 = x;
    scratch_.D1 = y;
    scratch_.D2 = z;
    Record(CANON_SET_ORIGIN_OFFSETS);
}

void MachineOutput::SET_FEED_RATE(double inchesPerSecond) {
    if (!output_) return;
    scratch_.D0 = inchesPerSecond;
    Record(CANON_SET_FEED_RATE);
}

void MachineOutput::SET_MOTION_CONTROL_MODE(int32_t mode, double tolerance) {
    if (!output_) return;
    scratch_.I0 = mode;
    scratch_.D0 = tolerance;
    Record(CANON_SET_MOTION_CONTROL_MODE);
}

void MachineOutput::SET_SPINDLE_SPEED(double speed) {
    if (!output_) return;
    scratch_.D0 = speed;
    Record(CANON_SET_SPINDLE_SPEED);
}

void MachineOutput::MESSAGE_MSG(const char*) {}

void MachineOutput::SET_PENETRATION_DEPTH(CanonRecordList* list, double depth) {
    if (!list) return;
    // A fresh record is used because a static function has no scratch_, so nothing from earlier
    // calls gets into it.
    CanonRecord record{};
    record.D0 = depth;
    record.Code = CANON_SET_PENETRATION_DEPTH;
    list->Append(record);
}
