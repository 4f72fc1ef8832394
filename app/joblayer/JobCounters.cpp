#include "app/joblayer/JobCounters.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/core/WorkerSlots.h"

namespace joblayer {

namespace {

using mivra::workers::Slots;

// The slots and counters live with the worker slots (app/core), which the
// helpers of a split computation share; the job observer is kept here.
Slots& Shared() {
    return mivra::workers::SharedSlots();
}

std::mutex observerLock;
JobObserver observer;

void Change(int Slots::*field, int delta) {
    Slots& c = Shared();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.*field += delta;
    }
    c.changed.notify_all();
}

// A change that gives a slot back, which then goes to the split
// computations that have items left.
void FreeSlot(int Slots::*field, int delta) {
    Change(field, delta);
    mivra::workers::OfferFreeSlots();
}

int Read(int Slots::*field) {
    Slots& c = Shared();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.*field;
}

// Waits with the lock held until a slot is free; counted as waiting
// meanwhile, so that helpers step back.
// With lentCounts, places lent by item threads count as taken.
void WaitForSlot(Slots& c, std::unique_lock<std::mutex>& hold, bool lentCounts) {
    const auto free = [&] { return c.Busy() + (lentCounts ? c.lentItemSlots : 0) < c.limit; };
    if (free()) return;
    c.waiting.fetch_add(1, std::memory_order_relaxed);
    c.changed.wait(hold, free);
    c.waiting.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void SetWorkerLimit(int limit) {
    Slots& c = Shared();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.limit = std::max(1, limit);
    }
    c.changed.notify_all();
    mivra::workers::OfferFreeSlots();
}

int WorkerLimit() {
    return Read(&Slots::limit);
}

void AdmitWorker() {
    Slots& c = Shared();
    std::unique_lock<std::mutex> hold(c.lock);
    WaitForSlot(c, hold, false);
    ++c.jobThreads;
}

void AdmitItemThread() {
    Slots& c = Shared();
    std::unique_lock<std::mutex> hold(c.lock);
    // A thread whose place is lent still holds it against new item threads.
    WaitForSlot(c, hold, true);
    ++c.itemThreads;
}

void ReleaseItemThread() {
    FreeSlot(&Slots::itemThreads, -1);
}

int ItemJobThreads() {
    return Read(&Slots::itemThreads);
}

int JobCounts() {
    Slots& c = Shared();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.jobThreads + c.itemThreads;
}

int ActiveWorkers() {
    Slots& c = Shared();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.Busy();
}

ItemSlotLoan::ItemSlotLoan() {
    FreeSlot(&Slots::lentItemSlots, 1);
}

ItemSlotLoan::~ItemSlotLoan() {
    // The slot comes back only when there is room for it, so that the
    // thread, once it computes again, never pushes the count past the limit.
    Slots& c = Shared();
    {
        std::unique_lock<std::mutex> hold(c.lock);
        WaitForSlot(c, hold, false);
        --c.lentItemSlots;
    }
    c.changed.notify_all();
}

void ReleaseWorker() {
    FreeSlot(&Slots::jobThreads, -1);
}

int LayerJobThreads() {
    return Read(&Slots::jobThreads);
}
int RunningLoads() {
    return Read(&Slots::loads);
}
int RunningComputations() {
    return Read(&Slots::computations);
}

void BeginLoad() {
    Change(&Slots::loads, 1);
}
void EndLoad() {
    Change(&Slots::loads, -1);
}
void BeginComputation() {
    Change(&Slots::computations, 1);
}
void EndComputation() {
    Change(&Slots::computations, -1);
}

void WaitUntilIdle() {
    Slots& c = Shared();
    std::unique_lock<std::mutex> hold(c.lock);
    c.changed.wait(hold, [&] {
        return c.jobThreads == 0 && c.itemThreads == 0 && c.helpers == 0 && c.loads == 0 && c.computations == 0;
    });
}

RubOutWorkScope::RubOutWorkScope() {
    BeginLoad();
    AdmitWorker();
}

RubOutWorkScope::~RubOutWorkScope() {
    ReleaseWorker();
    EndLoad();
}

void SetJobObserver(JobObserver next) {
    std::lock_guard<std::mutex> hold(observerLock);
    observer = std::move(next);
}

void NotifyJobObserver(const void* owner, int jobNumber, JobEvent event) {
    JobObserver current;
    {
        std::lock_guard<std::mutex> hold(observerLock);
        current = observer;
    }
    if (current) current(owner, jobNumber, event);
}

}  // namespace joblayer
