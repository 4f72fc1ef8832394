/*
 * Carries reported machine positions from any thread into a polyline that the board view draws.
 * PushMachinePosition puts a position into the program's ring; DrainPositionQueue later empties
 * the ring in batches and hands each position to RawSpindlePath::Take, which drops repeats and
 * shortens straight runs. The path gets its memory in blocks through Grow and starts over when it
 * can grow no further. programQueueLock guards the queue's existence and is taken before the
 * ring's own lock.
 */
#include "app/machine/PositionQueue.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "app/core/ProgramClock.h"

RawSpindlePath::RawSpindlePath(int32_t growStep, int32_t maxPoints)
    : growStep_(growStep > 0 ? growStep : 1), maxPoints_(maxPoints > growStep ? maxPoints : growStep) {}

bool RawSpindlePath::Reset() {
    count_ = 0;
    capacity_ = 0;
    // With capacity_ at 0, Grow uses blocks_[0] again if there is one, so memory is asked for only
    // when no block was kept.
    valid_ = Grow();
    changes_ = 0;
    drawnCount = 0;
    drawnChanges = 0;
    return valid_;
}

void RawSpindlePath::Clear() {
    EnterRawDataLock();
    Reset();
    LeaveRawDataLock();
}

void RawSpindlePath::Free() {
    EnterRawDataLock();
    blocks_.clear();
    count_ = 0;
    capacity_ = 0;
    valid_ = false;
    changes_ = 0;
    LeaveRawDataLock();
}

bool RawSpindlePath::Grow() {
    // Summed in 64 bits so that it cannot overflow. With the default step and limit the eighth
    // block is the last.
    if (capacity_ + static_cast<int64_t>(growStep_) > maxPoints_) return false;
    const size_t inUse = static_cast<size_t>(capacity_ / growStep_);
    if (blocks_.size() <= inUse) {
        try {
            blocks_.push_back(std::make_unique_for_overwrite<SpindlePathPoint[]>(static_cast<size_t>(growStep_)));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    capacity_ += growStep_;
    return true;
}

namespace {

// P, L, N differ in one coordinate only and it runs on monotonically
// (P < L < N, or P >= L >= N).
bool ContinuesRun(const SpindlePathPoint& p, const SpindlePathPoint& l, const SpindlePathPoint& n) {
    const int32_t a[3] = {p.x, p.y, p.z}, b[3] = {l.x, l.y, l.z}, c[3] = {n.x, n.y, n.z};
    int axis = -1;
    for (int i = 0; i < 3; ++i) {
        // A coordinate equal in all three points is no axis of motion; a second changing one makes
        // the move oblique.
        if (a[i] == b[i] && b[i] == c[i]) continue;
        if (axis >= 0) return false;
        axis = i;
    }
    if (axis < 0) return false;
    return (a[axis] < b[axis] && b[axis] < c[axis]) || (a[axis] >= b[axis] && b[axis] >= c[axis]);
}

}  // namespace

bool RawSpindlePath::Take(const SpindlePathPoint& point) {
    if (!valid_ || count_ >= capacity_) {
        // A full path grows; one that is invalid or cannot grow starts over empty, and this point
        // becomes its first.
        if (!(valid_ && Grow()) && !Reset()) return false;
    }
    // last_ is the path's last point whenever it has one.
    const int32_t count = count_;
    if (count >= 1 && last_ == point) return true;
    if (count >= 2 && ContinuesRun(previous_, last_, point)) {
        // Of (0,0,0), (5,0,0), (9,0,0) only the first and last stay. previous_ is left alone
        // because the run still begins there.
        At(count - 1) = point;
    } else {
        At(count) = point;
        if (count >= 1) previous_ = last_;
        count_ = count + 1;
    }
    last_ = point;
    ++changes_;
    return true;
}

PositionQueue::PositionQueue(int32_t capacity) : fifo_(sizeof(SpindlePathPoint), capacity, true) {}

void PositionQueue::Push(int32_t x, int32_t y, int32_t z) {
    if (!fifo_.Buffer) return;
    const SpindlePathPoint point{x, y, z};
    std::lock_guard<std::mutex> guard(*fifo_.Lock);
    fifo_.Put(&point);
}

int32_t PositionQueue::DrainInto(RawSpindlePath& path) {
    // Positions are copied out in batches, so the reporting threads wait
    // for the lock at most one batch's copy.
    constexpr int kBatch = 1024;
    SpindlePathPoint batch[kBatch];
    int32_t taken = 0;
    for (;;) {
        int n = 0;
        {
            std::lock_guard<std::mutex> guard(*fifo_.Lock);
            for (; n < kBatch; ++n) {
                const uint8_t* record = fifo_.Pop();
                if (!record) break;
                std::memcpy(&batch[n], record, sizeof batch[n]);
            }
        }
        for (int i = 0; i < n; ++i) path.Take(batch[i]);
        taken += n;
        // A short batch means that the ring ran empty; exactly 1024 queued positions cost a
        // second, empty round.
        if (n < kBatch) return taken;
    }
}

namespace {

std::mutex programQueueLock;
std::unique_ptr<PositionQueue> programQueue;

}  // namespace

void ResetPositionQueue() {
    std::lock_guard<std::mutex> guard(programQueueLock);
    programQueue = std::make_unique<PositionQueue>();
}

void FreePositionQueue() {
    std::lock_guard<std::mutex> guard(programQueueLock);
    programQueue.reset();
}

void PushMachinePosition(int32_t x, int32_t y, int32_t z) {
    std::lock_guard<std::mutex> guard(programQueueLock);
    if (programQueue) programQueue->Push(x, y, z);
}

bool DrainPositionQueue() {
    std::lock_guard<std::mutex> guard(programQueueLock);
    if (!programQueue) return false;
    // programQueueLock is held through the drain so that FreePositionQueue cannot delete the queue
    // under it.
    programQueue->DrainInto(ProgramSpindlePath());
    return true;
}

RawSpindlePath& ProgramSpindlePath() {
    static RawSpindlePath path;
    return path;
}
