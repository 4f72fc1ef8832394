#include "app/joblayer/JobCounters.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace joblayer {

namespace {

struct Counters {
    std::mutex lock;
    std::condition_variable changed;
    int workerLimit = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    int jobThreads = 0;
    int itemThreads = 0;
    int lentItemSlots = 0;
    int loads = 0;
    int computations = 0;
    JobObserver observer;
};

Counters& Shared() {
    static Counters counters;
    return counters;
}

void Change(int Counters::*field, int delta) {
    Counters& c = Shared();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.*field += delta;
    }
    c.changed.notify_all();
}

int Read(int Counters::*field) {
    Counters& c = Shared();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.*field;
}

}  // namespace

void SetWorkerLimit(int limit) {
    Counters& c = Shared();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.workerLimit = std::max(1, limit);
    }
    c.changed.notify_all();
}

int WorkerLimit() {
    return Read(&Counters::workerLimit);
}

void AdmitWorker() {
    Counters& c = Shared();
    std::unique_lock<std::mutex> hold(c.lock);
    c.changed.wait(hold, [&] { return c.jobThreads + c.itemThreads - c.lentItemSlots < c.workerLimit; });
    ++c.jobThreads;
}

void AdmitItemThread() {
    Counters& c = Shared();
    std::unique_lock<std::mutex> hold(c.lock);
    c.changed.wait(hold, [&] { return c.jobThreads + c.itemThreads < c.workerLimit; });
    ++c.itemThreads;
}

void ReleaseItemThread() {
    Change(&Counters::itemThreads, -1);
}

int ItemJobThreads() {
    return Read(&Counters::itemThreads);
}

int JobCounts() {
    Counters& c = Shared();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.jobThreads + c.itemThreads;
}

int ActiveWorkers() {
    Counters& c = Shared();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.jobThreads + c.itemThreads - c.lentItemSlots;
}

ItemSlotLoan::ItemSlotLoan() {
    Change(&Counters::lentItemSlots, 1);
}

ItemSlotLoan::~ItemSlotLoan() {
    // The slot comes back only when there is room for it, so that the
    // thread, once it computes again, never pushes the count past the limit.
    Counters& c = Shared();
    {
        std::unique_lock<std::mutex> hold(c.lock);
        c.changed.wait(hold, [&] { return c.jobThreads + c.itemThreads - c.lentItemSlots < c.workerLimit; });
        --c.lentItemSlots;
    }
    c.changed.notify_all();
}

void ReleaseWorker() {
    Change(&Counters::jobThreads, -1);
}

int LayerJobThreads() {
    return Read(&Counters::jobThreads);
}
int RunningLoads() {
    return Read(&Counters::loads);
}
int RunningComputations() {
    return Read(&Counters::computations);
}

void BeginLoad() {
    Change(&Counters::loads, 1);
}
void EndLoad() {
    Change(&Counters::loads, -1);
}
void BeginComputation() {
    Change(&Counters::computations, 1);
}
void EndComputation() {
    Change(&Counters::computations, -1);
}

void WaitUntilIdle() {
    Counters& c = Shared();
    std::unique_lock<std::mutex> hold(c.lock);
    c.changed.wait(hold,
                   [&] { return c.jobThreads == 0 && c.itemThreads == 0 && c.loads == 0 && c.computations == 0; });
}

RubOutWorkScope::RubOutWorkScope() {
    BeginLoad();
    AdmitWorker();
}

RubOutWorkScope::~RubOutWorkScope() {
    ReleaseWorker();
    EndLoad();
}

void SetJobObserver(JobObserver observer) {
    Counters& c = Shared();
    std::lock_guard<std::mutex> hold(c.lock);
    c.observer = std::move(observer);
}

void NotifyJobObserver(const void* owner, int jobNumber, JobEvent event) {
    Counters& c = Shared();
    JobObserver observer;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        observer = c.observer;
    }
    if (observer) observer(owner, jobNumber, event);
}

}  // namespace joblayer
