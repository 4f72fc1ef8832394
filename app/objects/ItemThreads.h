#pragma once
// The worker limit of the program and the threads that compute one item's
// layer (a full recalculation or the rub-out processing) apart from the GUI
// thread.  Item threads and layer jobs share the limit (JobCounters).

#include <cstdint>

class CNCObj;

// "Multithreading2", the operator's thread count (16 at start).
void SetThreadSetting(int32_t value);
// What the memory estimate allows (1 at start).
void SetMemoryThreadLimit(int32_t value);
int32_t MemoryThreadLimit();
// The smallest of the three, at least 1.
int32_t WorkerThreadLimitOf(int32_t threadSetting, int32_t processors, int32_t memoryLimit);
// Sets the worker limit from the setting, the processor count and the memory
// limit, and logs "MaxThreadsMT = %i".  Returns the limit.
int32_t InitWorkerThreadLimit();
int GetRunningJobCount();
int GetJobCounts();

// Starts the worker of the item's job record once the limit allows; returns
// its started flag.
int StartItemWorker(CNCObj& item);
