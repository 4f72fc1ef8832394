#pragma once
// The canonical machining functions: each appends one CanonRecord to the
// current output list (a CanonRecordList, in call order) and the
// motion functions keep two extent sets of the feed motion, in inches.
// Without a current output array every function leaves no trace.

#include <cstdint>

#include "app/machine/CanonRecord.h"
#include "app/machine/CanonRecordList.h"

// Feed extents (both coordinates, both directions) or the feed minimum
// (minimum X and Y only); the first point after arming replaces all values.
struct FeedExtents {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool firstPoint = true;
};

class MachineOutput {
public:
    MachineOutput() = default;
    ~MachineOutput();
    MachineOutput(const MachineOutput&) = delete;
    MachineOutput& operator=(const MachineOutput&) = delete;

    // --- The output list ---
    // Destroys the current list, creates a new one and makes it current
    // (the argument is kept for callers; the list needs no size).
    bool CanonBeginOutput(int unused);
    bool CanonFreeOutput();
    // The current list, now owned by the caller; null when there is none.
    CanonRecordList* CanonTakeOutput();
    // Makes the caller's list current (the previous one must have been
    // taken); null begins a new one.
    void CanonSetOutput(CanonRecordList* list);
    CanonRecordList* Current() const { return output_; }
    int RecordCount() const { return output_ ? output_->Count() : 0; }

    // --- Extents (inches) ---
    // Sets both first-point flags and zeroes the values.
    void ArmExtents();
    const FeedExtents& Extents() const { return extents_; }
    const FeedExtents& Minimum() const { return minimum_; }

    // --- Canonical functions (lengths in inches) ---
    void STRAIGHT_RAPID(double x, double y, double z);
    void STRAIGHT_FEED(double x, double y, double z);
    void ARC_FEED_LINE(double sx, double sy, double ex, double ey, double ez);
    void ARC_FEED(uint8_t large, int32_t direction, double sx, double sy, double cx, double cy, double ex, double ey,
                  double ez);
    // An arc in the XZ (CANON_ARC_FEED_ZX) or YZ plane (CANON_ARC_FEED_YZ):
    // start, centre and end as X, Y, Z.
    void ARC_FEED_IN_PLANE(int32_t code, uint8_t large, int32_t direction, const double start[3],
                           const double centre[3], const double end[3]);
    void DWELL(double seconds);
    void START_SPINDLE_CLOCKWISE(double speed);
    void START_SPINDLE_COUNTERCLOCKWISE(double speed);
    void STOP_SPINDLE_TURNING();
    void CHANGE_TOOL(int32_t slot);
    void SELECT_TOOL(int32_t tool);
    void FLOOD_OFF();
    void FLOOD_ON();
    void MIST_OFF();
    void MIST_ON();
    void PROGRAM_STOP();
    void PROGRAM_END();
    void SET_VELOCITY(double first, double second);
    void SET_ACCELERATION(double acceleration);
    void SET_ORIGIN_OFFSETS(double x, double y, double z);
    void SET_FEED_RATE(double inchesPerSecond);
    void SET_MOTION_CONTROL_MODE(int32_t mode, double tolerance);
    void SET_SPINDLE_SPEED(double speed);
    // A program message produces no record.
    void MESSAGE_MSG(const char* text);

    // Appends to the given array (not the current one); nothing for null.
    static void SET_PENETRATION_DEPTH(CanonRecordList* list, double depth);

private:
    void Record(int32_t code);
    void EnterExtents(double x, double y);
    void EnterMinimum(double x, double y);

    CanonRecordList* output_ = nullptr;
    CanonRecord scratch_{};
    FeedExtents extents_;
    FeedExtents minimum_;
};
