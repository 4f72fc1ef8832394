#pragma once
// The table of per-object job slots of a processing run: n + 1 records of
// four 32-bit words {slot index, 0, 0, 0} in a tracked block, the slot count,
// and a state word (-2 while the table exists, -1 after it was freed).  The
// main window's processing run reads and writes the slots.

#include <cstdint>
#include <functional>

struct JobSlotRecord {
    int32_t slotIndex;
    int32_t words[3];
};

struct JobSlotTable {
    JobSlotRecord* slots = nullptr;
    int32_t count = 0;
    int32_t state = -1;
};

extern JobSlotTable JobSlots;

// What creating the table asks of higher subsystems, installed by them: end
// the main window's busy state, empty and rebuild the footprint cache,
// recompute the worker-thread count from processors and memory, and the
// worker limit.  Missing hooks are skipped.
struct JobSlotHooks {
    std::function<void()> endBusyState;
    std::function<void()> rebuildFootprintCache;
    std::function<void()> computeMaxThreads;
    std::function<void()> initWorkerThreadLimit;
};
void SetJobSlotHooks(JobSlotHooks hooks);

// True when the table exists afterwards.
bool CreateJobSlots(int count);
void FreeJobSlots();
