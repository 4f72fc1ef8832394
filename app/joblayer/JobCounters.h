#pragma once
// The program-wide counters of layer work, shared by every job layer: the
// jobs running on worker threads (LayerJobThreads), the loads and the
// recalculations in progress, and the limit of concurrent workers.  They are
// the worker slots of app/core/WorkerSlots, whose free places the split
// computations inside a job (ParallelFor) borrow as helper threads.  All
// change under one lock; a condition variable wakes whoever waits for a free
// worker or for the counts to fall to zero, so nobody polls.
//
// What always holds: workers, computing item threads and helpers together
// never exceed the worker limit in force when each was admitted (a lower
// limit set later only holds back new starts); a helper steps back after its
// item as soon as a worker or an item thread waits.

#include <cstdint>
#include <functional>

namespace joblayer {

// The limit of concurrent workers; values below 1 count as 1.  Starts at the
// number of processors.
void SetWorkerLimit(int limit);
int WorkerLimit();

// Blocks until a worker may start, then counts it; ReleaseWorker uncounts it
// and wakes the waiters.  Workers and item threads share the limit: a worker
// starts while the workers plus the item threads that compute themselves
// (those not waiting for their own layer's workers) stay below it.
void AdmitWorker();
void ReleaseWorker();

// Item computation threads: one is admitted while all workers and item
// threads together stay below the limit, and counted until it ends.
void AdmitItemThread();
void ReleaseItemThread();
int ItemJobThreads();
// LayerJobThreads() + ItemJobThreads().
int JobCounts();
// Workers, item threads that do not wait for their layer, and helpers:
// never above the limit in force when each was admitted.
int ActiveWorkers();

// For its lifetime, an item thread that waits for its own layer's workers
// gives its place to them (else a limit of 1 could never run a job).
class ItemSlotLoan {
public:
    ItemSlotLoan();
    ~ItemSlotLoan();
    ItemSlotLoan(const ItemSlotLoan&) = delete;
    ItemSlotLoan& operator=(const ItemSlotLoan&) = delete;
};

int LayerJobThreads();
int RunningLoads();
int RunningComputations();

void BeginLoad();
void EndLoad();
void BeginComputation();
void EndComputation();

// Blocks until no job, load or computation is counted (the main window waits
// here before it touches the layers).
void WaitUntilIdle();

// Rub-out work of a layer counts as a running load (so that the main window
// waits for it) and as a worker against the limit, for the scope's lifetime.
class RubOutWorkScope {
public:
    RubOutWorkScope();
    ~RubOutWorkScope();
    RubOutWorkScope(const RubOutWorkScope&) = delete;
    RubOutWorkScope& operator=(const RubOutWorkScope&) = delete;
};

// Told of every job start and end (on the worker thread, after admission and
// before release): for tests and tools that record the order and the
// concurrency of jobs.  The observer must be thread-safe; set it while no job
// runs.
enum class JobEvent { Started, Finished };
using JobObserver = std::function<void(const void* owner, int jobNumber, JobEvent event)>;
void SetJobObserver(JobObserver observer);
void NotifyJobObserver(const void* owner, int jobNumber, JobEvent event);

}  // namespace joblayer
