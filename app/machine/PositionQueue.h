#pragma once
// Machine positions on their way from the command layer to the board view.
// The position queue takes every position the command layer reports, from
// whichever thread reported it (a ring of 65,536 records under its own lock;
// a full ring drops its oldest record).  The GUI thread's timer drains it
// into the raw spindle path, a polyline of the positions in which a point
// that continues a run along one axis replaces the previous end, so a long
// straight move keeps two points.  Positions are steps.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/machine/TFIFOClass.h"

struct SpindlePathPoint {
    int32_t x, y, z;
    bool operator==(const SpindlePathPoint&) const = default;
};
static_assert(sizeof(SpindlePathPoint) == 12, "a queued position is 12 bytes");

// The raw spindle path.  Filled only on the GUI thread; Reset and Free also
// take the raw-data lock, which the board view's paint pass takes too.
class RawSpindlePath {
public:
    static constexpr int32_t kGrowStep = 500000;
    static constexpr int32_t kMaxPoints = 4000000;

    // The growth step and limit are parameters so that tests reach the
    // limit with few points.
    explicit RawSpindlePath(int32_t growStep = kGrowStep, int32_t maxPoints = kMaxPoints);

    // ResetRawSpindlePath: an empty path with room for one growth step.
    // The blocks of a longer path are kept for its next growth (new memory
    // costs a page fault per page the first time it is written), until Free.
    bool Reset();
    // ClearRawSpindlePath: Reset under the raw-data lock.
    void Clear();
    // FreeRunBuffers: no block, nothing counted.
    void Free();
    // GrowRawSpindlePath: one more growth step unless that passes the limit.
    bool Grow();
    // Takes one position (TakeQueuedPosition's step 2 to 5): false when it
    // had to be dropped.
    bool Take(const SpindlePathPoint& point);

    bool Valid() const { return valid_; }
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    uint32_t ChangeCounter() const { return changes_; }
    // Point i (0 <= i < Count()).
    const SpindlePathPoint& Point(int32_t i) const { return blocks_[i / growStep_][i % growStep_]; }
    const SpindlePathPoint& LastPosition() const { return last_; }
    // How far the board view has drawn.
    int32_t drawnCount = 0;
    uint32_t drawnChanges = 0;

private:
    SpindlePathPoint& At(int32_t i) { return blocks_[i / growStep_][i % growStep_]; }
    // The point before the last (valid while Count() >= 2); the last point
    // is always last_.
    SpindlePathPoint previous_{0, 0, 0};

    // One block per growth step: growing never moves the points taken.
    // blocks_[0 .. capacity_ / growStep_) are in use, the rest spare.
    std::vector<std::unique_ptr<SpindlePathPoint[]>> blocks_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t growStep_, maxPoints_;
    bool valid_ = false;
    uint32_t changes_ = 0;
    SpindlePathPoint last_{0, 0, 0};
};

class PositionQueue {
public:
    static constexpr int32_t kCapacity = 65536;

    explicit PositionQueue(int32_t capacity = kCapacity);

    // PushMachinePosition: any thread.
    void Push(int32_t x, int32_t y, int32_t z);
    // DrainPositionQueue: takes every queued position; the number taken.
    int32_t DrainInto(RawSpindlePath& path);
    int32_t Count() const { return fifo_.Count(); }

private:
    TFIFOClass fifo_;
};

// The program's queue and path (ResetPositionQueue creates the queue,
// FreePositionQueue deletes it; without a queue nothing is pushed and the
// drain answers false).
void ResetPositionQueue();
void FreePositionQueue();
void PushMachinePosition(int32_t x, int32_t y, int32_t z);
bool DrainPositionQueue();
RawSpindlePath& ProgramSpindlePath();
