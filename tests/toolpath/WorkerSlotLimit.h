#pragma once
// The worker slots' limit for a test: how many threads a split computation
// may use besides the calling thread, which holds no slot in these tests.

#include <mutex>

#include "app/core/WorkerSlots.h"

namespace mivra::test {

// Sets the limit and returns the one before.
inline int SetWorkerSlotLimit(int limit) {
    mivra::workers::Slots& slots = mivra::workers::SharedSlots();
    std::lock_guard<std::mutex> hold(slots.lock);
    const int before = slots.limit;
    slots.limit = limit;
    return before;
}

// The limit for one scope, put back at its end.
class WorkerSlotLimit {
public:
    explicit WorkerSlotLimit(int limit) : saved_(SetWorkerSlotLimit(limit)) {}
    ~WorkerSlotLimit() { SetWorkerSlotLimit(saved_); }
    WorkerSlotLimit(const WorkerSlotLimit&) = delete;
    WorkerSlotLimit& operator=(const WorkerSlotLimit&) = delete;

private:
    int saved_;
};

}  // namespace mivra::test
