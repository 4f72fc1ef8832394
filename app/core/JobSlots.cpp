/*
 * Builds and releases the one process-wide slot table and runs the installed hooks around the
 * build. The busy state ends first, then the old table goes and the new one is filled; the other
 * three hooks run even when the allocation gave nothing.
 */
#include "app/core/JobSlots.h"

#include <climits>

#include "app/core/TrackedHeap.h"

JobSlotTable JobSlots;

namespace {

JobSlotHooks jobSlotHooks;

void Run(const std::function<void()>& hook) {
    if (hook) hook();
}

}  // namespace

void SetJobSlotHooks(JobSlotHooks hooks) {
    jobSlotHooks = std::move(hooks);
}

bool CreateJobSlots(int count) {
    Run(jobSlotHooks.endBusyState);
    // With 16-byte records the largest accepted count is 134217725, whose count + 1 records take
    // 2147483616 bytes, still within an int. A refused count leaves the present table as it is and
    // skips the later hooks.
    if (count < 0 || count >= INT_MAX / static_cast<int>(sizeof(JobSlotRecord)) - 1) return JobSlots.slots != nullptr;
    FreeJobSlots();
    auto* slots = static_cast<JobSlotRecord*>(TrackedAlloc((count + 1) * static_cast<int>(sizeof(JobSlotRecord))));
    if (slots) {
        for (int i = 0; i <= count; ++i) slots[i] = JobSlotRecord{i, {0, 0, 0}};
        JobSlots.slots = slots;
        JobSlots.count = count;
        JobSlots.state = -2;
    }
    Run(jobSlotHooks.rebuildFootprintCache);
    Run(jobSlotHooks.computeMaxThreads);
    Run(jobSlotHooks.initWorkerThreadLimit);
    return JobSlots.slots != nullptr;
}

void FreeJobSlots() {
    JobSlots.count = 0;
    TrackedFree(&JobSlots.slots);
    JobSlots.state = -1;
}
