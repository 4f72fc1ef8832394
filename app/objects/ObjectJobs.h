#pragma once
// Object jobs: the tool-path computations of the items of the object table
// run as batches on the items' threads, sized by a worker count that the
// free memory, the estimated memory of one job, the processor count and the
// operator's thread setting decide.  Beside them: the operations on every
// object at once and the ordering of the eight insulation tools.
//
// What always holds: a batch is started and finished on one thread (the
// GUI thread in the program); the workers only set the layers' progress
// cells and flags, which the batch reads without locks.

#include <cstdint>
#include <functional>

#include "app/core/ToolRecord.h"

// ---- worker count -------------------------------------------------------------

// The machine's memory as the estimate reads it (bytes).
struct WorkerMemory {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
};
// Where the memory status comes from: /proc/meminfo unless a test replaces
// it (null puts the system's back).
using MemoryStatusSource = std::function<WorkerMemory()>;
void SetMemoryStatusSource(MemoryStatusSource source);
WorkerMemory CurrentMemoryStatus();

// What the worker count is decided from, and what was decided.
struct WorkerCountInput {
    uint64_t availableBytes = 0;
    uint64_t totalBytes = 0;
    uint64_t trackedBytes = 0;  // what the tracked heap holds: freed when the jobs' results replace it
    double estimateBytes = 0;   // one job's estimated memory
    int processors = 1;
};
struct WorkerCount {
    int workers = 1;
    int limit = 1;  // 2 x floor(memory / per job + 1) + 2, at most 128
};
constexpr double kMinimumJobBytes = 10000000.0;
constexpr int kMaximumWorkers = 128;
WorkerCount ComputeWorkerCount(const WorkerCountInput& input);

// One job's memory estimate over the object table: every copper
// or mechanical layer not yet counted in this pass adds
// (width + border) x (height + border) x (paths / 6,000 + 1) x (tool factor
// x 0.5 + 0.5), sizes in dots, border = borderInch x 2 x resolution; the
// tool factor is 1 + the enabled tools among the second to eighth.
struct JobMemoryEstimate {
    double bytes = 0;
    int objects = 0;
};
JobMemoryEstimate EstimateJobMemory(double borderInch, double viewResolution, const bool toolEnabled[8]);

// The worker count for a batch about to start: the memory limit of
// ComputeWorkerCount over the current table and memory, logged as
// "MaxThreads: ..."; it also becomes the memory thread limit, so the
// worker limit is the smaller of it and "Multithreading2".
int MaxThreads();
// The border and resolution MaxThreads estimates with ("Border[in]", the
// view resolution); the main window sets them from its settings.
void SetJobMemorySettings(double borderInch, double viewResolution);
// The processor count MaxThreads uses (tests replace it; 0 puts the
// system's back).
void SetProcessorCountForTesting(int processors);

// ---- batches -------------------------------------------------------------------

// Hooks of the main window (progress window, cursor, drawing of finished
// objects); each may be empty.  Every batch start calls showProgress and
// every busy-state end hideProgress, with whether the progress window is
// asked for (the wait cursor goes on and off either way).
struct ObjectJobHost {
    std::function<void(bool show)> showProgress;
    std::function<void(bool hide)> hideProgress;
    std::function<void(int percent)> setProgress;
    std::function<void()> drawDueObjects;
    std::function<void()> freeFootprintCache;
};
void SetObjectJobHost(ObjectJobHost host);

// Creates the job slots (which sizes the workers through MaxThreads), raises
// the batch counter, clears the objects' job marks, shows the progress
// window when asked.  The worker limit in force afterwards.
int StartObjectJobs(int jobCount, bool showProgress);
// Waits for every object whose computation still runs (twice over the
// table), frees the footprint cache and resets the progress timing.  True.
bool FinishObjectJobs();
// One wait step: the progress (every 334 ms at most) under the vector-swap
// lock, then a sleep of `milliseconds`.
void WaitForObjectJobs(int milliseconds);
// Frees the job slots and hides the progress window when asked.
void EndBusyState(bool hideProgress);
// The percent WaitForObjectJobs shows: a computed layer counts 10,300, any
// other the sum of its 103 progress cells; 100 without objects.
int ObjectJobPercent();
int ObjectJobBatchCount();

// Starts every enabled object's recalculation on its thread as one batch and
// waits for the batch; the worker limit it ran under.
int ComputeAllObjects(bool showProgress);
// The same for the rub-out computation of every object with regions.
int ComputeAllRubOuts(int32_t request, bool showProgress);

// ---- all-object operations -------------------------------------------------------

// Raises the pass counter and recalculates, stamped, every layer whose pass
// stamp differs; true when any layer changed.
bool RecalculateAllObjects();
// True when any layer has computed tool paths.
bool CountComputedObjects();
// Every layer's progress cells of its 17 tool jobs (the tool enables), or
// all of its progress cells (the tool parameter block), set to one value.
void SetAllToolEnables(uint8_t value);
void SetAllToolParams(uint8_t value);

// ---- insulation tool order ------------------------------------------------------

struct InsulationToolEntry {
    ToolRecord tool;
    uint8_t enabled;
};
// Sorts the eight entries (enabled first, by diameter in units of 1e-5 inch,
// ties by index), disables the second of two enabled neighbours less than
// 0.001 inch apart and sorts again until none are left; `changed` tells
// whether a diameter moved by more than 0.001 mil or an enable flipped.
// The number of enabled tools.
int SortInsulationTools(InsulationToolEntry entries[8], bool* changed);
// The job's eight insulation slots (null entries) or the given ones through
// SortInsulationTools, written back as the job's slots.
int BuildToolDiameterList(InsulationToolEntry* entries, bool* changed);
