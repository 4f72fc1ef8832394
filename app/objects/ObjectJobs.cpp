/*
 * Computes the layers of the table's items in batches and decides how many workers may do so. A
 * batch has a fixed order: StartObjectJobs creates the job slots and sets the worker limit, the
 * items start their work, FinishObjectJobs waits for their threads while progress is shown, and
 * EndBusyState frees the slots. The host's hooks, the memory source and the progress state are
 * shared file-wide. Operations that measure or change layers handle a layer shared by several
 * items once. The insulation tools are also put in diameter order here.
 */
#include "app/objects/ObjectJobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "app/core/DebugLog.h"
#include "app/core/JobSlots.h"
#include "app/core/ProgramClock.h"
#include "app/core/SharedLocks.h"
#include "app/core/SysInfo.h"
#include "app/core/ToolKey.h"
#include "app/core/TrackedHeap.h"
#include "app/joblayer/CNCObject.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ItemThreads.h"
#include "app/objects/ObjectTable.h"
#include "platform/SystemMemory.h"

namespace {

std::mutex sourceLock;
MemoryStatusSource memorySource;
// 0 means no override, and the system's processor count is used.
std::atomic<int> processorOverride{0};
double borderSettingInch = 0.1;
double viewResolutionDpi = 1000;
int32_t estimatePass = 0;
int batchCounter = 0;
// The progress is shown at the first wait of a batch, then every 167 units
// of the program clock.  "Due" is a flag of its own: the clock may stand
// anywhere in its 32 bits, where no tick value means "at once".
uint32_t nextProgressTicks = 0;
bool progressDue = true;
ObjectJobHost jobHost;

// "MemAvailable" of /proc/meminfo; 0 when it cannot be read.
WorkerMemory SystemMemoryStatus() {
    std::ifstream file("/proc/meminfo");
    std::stringstream meminfo;
    meminfo << file.rdbuf();
    WorkerMemory status;
    status.totalPhysical = mivra::platform::PhysicalMemoryBytes();
    status.availablePhysical = ParseMemInfo(meminfo.str()).availPhys;
    return status;
}

int ProcessorCount() {
    const int forced = processorOverride.load();
    if (forced > 0) return forced;
    return std::max(1, GetProcessorCount());
}

// An empty hook is skipped, so a host may leave out the ones it does not need.
template <typename F>
void Call(const F& hook, auto... arguments) {
    if (hook) hook(arguments...);
}

// All three must hold: the first tool's layer exists, its trace is done and no calculation is
// running on the layer now.
bool LayerComputed(const CNCObject& layer) {
    return layer.GetToolLayer(0) != nullptr && layer.ToolTraced[0].load() && !layer.Computing.load();
}

// Waits until no item thread of the table is busy, in wait steps.
void WaitForItems() {
    // The second round catches an item that became busy again while the first round waited for
    // later ones.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < ObjectCount; ++i) {
            CNCObj* item = ObjectTable[i];
            if (!item) continue;
            // A worker that was started but has not finished is waited for even while busy is
            // clear.
            while (item->job.busy.load(std::memory_order_acquire) ||
                   (item->job.thread == 1 && !item->job.finished.load(std::memory_order_acquire)))
                WaitForObjectJobs(20);
            item->JoinWorker();
        }
    }
}

}  // namespace

// ---- worker count ---------------------------------------------------------------

void SetMemoryStatusSource(MemoryStatusSource source) {
    std::lock_guard<std::mutex> hold(sourceLock);
    memorySource = std::move(source);
}

// The lock is held while the source runs, so a source must not call this function or
// SetMemoryStatusSource; the mutex is not recursive.
WorkerMemory CurrentMemoryStatus() {
    std::lock_guard<std::mutex> hold(sourceLock);
    return memorySource ? memorySource() : SystemMemoryStatus();
}

WorkerCount ComputeWorkerCount(const WorkerCountInput& input) {
    const double perJob = std::max(input.estimateBytes, kMinimumJobBytes);
    // Memory the program already uses counts as usable, up to the physical total; a total of 0
    // means unknown and sets no cap.
    double memory = static_cast<double>(input.availableBytes) + static_cast<double>(input.trackedBytes);
    if (input.totalBytes > 0) memory = std::min(memory, static_cast<double>(input.totalBytes));
    // With memory for 3.5 jobs the floor gives 4 and the limit is 2 * 4 + 2 = 10, unless
    // kMaximumWorkers is lower. Eight processors then give 8 workers, twelve give 10.
    const double limit = std::min(2 * std::floor(memory / perJob + 1) + 2, static_cast<double>(kMaximumWorkers));
    WorkerCount count;
    count.limit = static_cast<int>(limit);
    if (count.limit <= 0)
        count.workers = 1;
    else
        count.workers = input.processors < count.limit ? std::max(1, input.processors) : count.limit;
    return count;
}

JobMemoryEstimate EstimateJobMemory(double borderInch, double viewResolution, const bool toolEnabled[8]) {
    JobMemoryEstimate estimate;
    const double border = std::round(borderInch * 2 * viewResolution);
    // Slot 0 counts whether it is enabled or not. One tool gives a factor of 1, three tools a
    // factor of 2.
    int tools = 1;
    for (int t = 1; t < 8; ++t) tools += toolEnabled[t] ? 1 : 0;
    const double toolFactor = tools * 0.5 + 0.5;
    ++estimatePass;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        // The stamp of the current pass marks layers already counted, so a layer shared by several
        // items enters the sum once.
        if (!layer || (layer->Kind != LayerKind::kCopper && layer->Kind != LayerKind::kMechanical) ||
            layer->RoundStamp == estimatePass)
            continue;
        layer->RoundStamp = estimatePass;
        const double paths = layer->GetSourceElementCount();
        // For 1800 x 1800 dots, a border of 200 (0.1 inch on both sides at 1000 dpi), 6000
        // elements and three tools this adds 2000 * 2000 * 2 * 2 = 16,000,000 bytes.
        estimate.bytes += (layer->WidthDots + border) * (layer->HeightDots + border) * (paths / 6000 + 1) * toolFactor;
        ++estimate.objects;
    }
    return estimate;
}

void SetJobMemorySettings(double borderInch, double viewResolution) {
    borderSettingInch = borderInch;
    viewResolutionDpi = viewResolution > 0 ? viewResolution : 1000;
}

void SetProcessorCountForTesting(int processors) {
    processorOverride = processors;
}

int MaxThreads() {
    const WorkerMemory memory = CurrentMemoryStatus();
    bool enabled[8];
    const JobToolSlots& slots = GetToolStores().job.slots;
    for (int t = 0; t < 8; ++t) enabled[t] = slots.enabled[t] != 0;
    const JobMemoryEstimate estimate = EstimateJobMemory(borderSettingInch, viewResolutionDpi, enabled);
    WorkerCountInput input;
    input.availableBytes = memory.availablePhysical;
    input.totalBytes = memory.totalPhysical;
    // A negative count is raised to 0 first, as the unsigned conversion would turn it into a huge
    // amount.
    input.trackedBytes = static_cast<uint64_t>(std::max<int64_t>(0, TrackedBytesInUse64()));
    input.estimateBytes = estimate.bytes;
    input.processors = ProcessorCount();
    const WorkerCount count = ComputeWorkerCount(input);
    constexpr double MB = 1048576.0;
    DebugPrintf("MaxThreads: %i/%i (Est:%.2fMB, %i, Max:%.2fMB, Used:%.2fMB)\r\n", count.workers, count.limit,
                estimate.bytes / MB, estimate.objects, memory.availablePhysical / MB, input.trackedBytes / MB);
    SetMemoryThreadLimit(count.workers);
    return count.workers;
}

// ---- batches ----------------------------------------------------------------------

void SetObjectJobHost(ObjectJobHost host) {
    jobHost = std::move(host);
}

int StartObjectJobs(int jobCount, bool showProgress) {
    CreateJobSlots(jobCount);
    // The slots' hooks size the workers when the program installed them;
    // without them (tools, tests) the batch sizes them itself.
    MaxThreads();
    // Has to follow MaxThreads, which sets the memory limit that goes into this one.
    const int limit = InitWorkerThreadLimit();
    ++batchCounter;
    Call(jobHost.showProgress, showProgress);
    return limit;
}

void EndBusyState(bool hideProgress) {
    FreeJobSlots();
    Call(jobHost.hideProgress, hideProgress);
}

// The percentage is an average over the table's entries, and an empty table counts as complete.
int ObjectJobPercent() {
    if (ObjectCount <= 0) return 100;
    int64_t sum = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        if (!layer) continue;
        // A computed layer counts in full, whatever values its progress cells still hold.
        if (LayerComputed(*layer)) {
            sum += 100 * CNCObject::kCells;
            continue;
        }
        for (int c = 0; c < CNCObject::kCells; ++c) sum += layer->ProgressCells[c].load(std::memory_order_relaxed);
    }
    return static_cast<int>(std::lround(static_cast<double>(sum) / (static_cast<double>(ObjectCount) * 103)));
}

// The swap lock is held while the host draws and reports, and released before the sleep so that it
// is free during the wait. A host without setProgress gets no drawing of due objects either.
void WaitForObjectJobs(int milliseconds) {
    LockVectorSwap();
    const uint32_t now = GetTicks2ms();
    // The signed difference keeps the test right when the clock wraps: with the next time at 5 and
    // the clock still at 0xFFFFFFF0 it is -21, not due yet.
    if (jobHost.setProgress && (progressDue || static_cast<int32_t>(now - nextProgressTicks) >= 0)) {
        Call(jobHost.drawDueObjects);
        jobHost.setProgress(ObjectJobPercent());
        nextProgressTicks = now + 167;
        progressDue = false;
    }
    UnlockVectorSwap();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool FinishObjectJobs() {
    WaitForItems();
    // Freed only after the wait, when the item threads have ended.
    Call(jobHost.freeFootprintCache);
    progressDue = true;
    return true;
}

int ObjectJobBatchCount() {
    return batchCounter;
}

int ComputeAllObjects(bool showProgress) {
    const int limit = StartObjectJobs(ObjectCount, showProgress);
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && ObjectTable[i]->Layer() && ObjectTable[i]->enabled) ObjectTable[i]->Calculate();
    FinishObjectJobs();
    EndBusyState(showProgress);
    return limit;
}

int ComputeAllRubOuts(int32_t request, bool showProgress) {
    const int limit = StartObjectJobs(ObjectCount, showProgress);
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        // Items without rub-out regions are left out, though the slots were created for the whole
        // table.
        if (item && item->Layer() && item->enabled && item->GetRuboutRegionCount() > 0) item->ProcessRubout(request);
    }
    FinishObjectJobs();
    EndBusyState(showProgress);
    return limit;
}

// ---- all-object operations ------------------------------------------------------------

bool RecalculateAllObjects() {
    // Each call has its own number, and a layer stamped with it is skipped, so shared layers are
    // handled once per call.
    static int32_t passCounter = 0;
    ++passCounter;
    bool changed = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        if (!layer || layer->PassStamp == passCounter) continue;
        layer->PassStamp = passCounter;
        // The call with true decides whether the layer needs the one with false; a layer that
        // answers no is left as it is.
        if (!layer->Recalculate(true)) continue;
        layer->Recalculate(false);
        changed = true;
    }
    return changed;
}

// Tells whether at least one layer is computed and stops at the first it finds; it returns no
// count.
bool CountComputedObjects() {
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        if (layer && LayerComputed(*layer)) return true;
    }
    return false;
}

namespace {

// Each layer once, however many items share it.
template <typename Action>
void ForEachLayer(Action action) {
    std::set<CNCObject*> seen;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObject* layer = ObjectTable[i] ? ObjectTable[i]->Layer() : nullptr;
        if (layer && seen.insert(layer).second) action(*layer);
    }
}

}  // namespace

// Overwrites progress cells, which ObjectJobPercent sums for layers that are not computed yet.
// Cells outside the ranges below keep their values.
void SetAllToolEnables(uint8_t value) {
    // The cells of jobs 0 to 16: 2, 3, 4, then 6 to 12 and 20 to 26.
    ForEachLayer([value](CNCObject& layer) {
        for (int c : {2, 3, 4}) layer.ProgressCells[c].store(value, std::memory_order_relaxed);
        for (int c = CNCObject::kCellFirstToolJob; c < CNCObject::kCellFirstToolJob + 7; ++c)
            layer.ProgressCells[c].store(value, std::memory_order_relaxed);
        for (int c = CNCObject::kCellFirstPair; c < CNCObject::kCellFirstPair + 7; ++c)
            layer.ProgressCells[c].store(value, std::memory_order_relaxed);
    });
}

// Stores the value in every progress cell, including those SetAllToolEnables leaves alone.
void SetAllToolParams(uint8_t value) {
    ForEachLayer([value](CNCObject& layer) {
        for (auto& cell : layer.ProgressCells) cell.store(value, std::memory_order_relaxed);
    });
}

// ---- insulation tool order ---------------------------------------------------------

int SortInsulationTools(InsulationToolEntry entries[8], bool* changed) {
    // Kept to tell at the end whether the order or an enable flag has changed, since entries is
    // sorted in place.
    InsulationToolEntry before[8];
    std::copy(entries, entries + 8, before);
    auto key = [](const InsulationToolEntry& e, int index) {
        // Enabled tools come first, by diameter: 0.01 at index 2 gives 1002, and 1,000,001,002
        // when disabled. The index breaks ties, but can also put 0.01003 at index 0 (1003) before
        // 0.01 at index 5 (1005), hence the absolute difference below.
        return static_cast<int64_t>(std::llround(e.tool.Diameter * 100000)) + index + (e.enabled ? 0 : 1000000000LL);
    };
    // Switching a tool off moves it behind the enabled ones and creates new neighbours, so sorting
    // and comparing start over. Each repeat disables one more tool, which ends the loop.
    for (;;) {
        int order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        std::stable_sort(order, order + 8, [&](int a, int b) { return key(entries[a], a) < key(entries[b], b); });
        InsulationToolEntry sorted[8];
        for (int k = 0; k < 8; ++k) sorted[k] = entries[order[k]];
        std::copy(sorted, sorted + 8, entries);
        bool again = false;
        for (int k = 0; k + 1 < 8 && !again; ++k) {
            // The later of two close neighbours goes. Of 0.0100, 0.0105 and 0.0112 the middle one
            // is switched off, and the other two then differ by 0.0012 and both stay.
            if (entries[k].enabled && entries[k + 1].enabled &&
                std::abs(entries[k + 1].tool.Diameter - entries[k].tool.Diameter) < 0.000999999999) {
                entries[k + 1].enabled = 0;
                again = true;
            }
        }
        if (!again) break;
    }
    int count = 0;
    bool moved = false;
    for (int k = 0; k < 8; ++k) {
        count += entries[k].enabled ? 1 : 0;
        // Compares position by position; diameter differences up to 0.000001 count as equal.
        if (std::abs(entries[k].tool.Diameter - before[k].tool.Diameter) * 1000 > 0.001 ||
            (entries[k].enabled != 0) != (before[k].enabled != 0))
            moved = true;
    }
    if (changed) *changed = moved;
    return count;
}

// Null entries sorts the job's own slots. A caller's array is sorted in place and then also
// replaces the tools and enable flags of the job. Returns the number of tools still enabled.
int BuildToolDiameterList(InsulationToolEntry* entries, bool* changed) {
    JobToolSlots& slots = GetToolStores().job.slots;
    InsulationToolEntry own[8];
    if (!entries) {
        for (int t = 0; t < 8; ++t) own[t] = {slots.tool[t], slots.enabled[t]};
        entries = own;
    }
    const int count = SortInsulationTools(entries, changed);
    for (int t = 0; t < 8; ++t) {
        slots.tool[t] = entries[t].tool;
        slots.enabled[t] = entries[t].enabled;
    }
    return count;
}
