#include "app/core/ProgramClock.h"

#include "app/core/ProgramLock.h"
#include "platform/SystemTicks.h"

#include <mutex>

namespace {

// The clock's read-modify-write is always serialised, also before start-up
// creates the clock lock and after shut-down deletes it: a leaf mutex costs
// next to nothing and keeps threads that outlive start-up safe.
std::mutex clockMutex;
uint32_t lastReading = 0;
uint32_t total = 0;

ProgramLock rawDataLock;

}  // namespace

uint32_t GetTicks2ms() {
    std::lock_guard<std::mutex> serial(clockMutex);
    uint32_t a = mivra::platform::SystemTickCount() >> 1;
    if (a >= lastReading) total += a - lastReading;
    else total += (a - lastReading + 0x80000000u) & 0x7FFFFFFFu;
    lastReading = a;
    return total;
}

// The clock lock is always present (see above); these keep the start-up and
// shut-down order readable.
void InitClockLock() {}
void DeleteClockLock() {}

void InitRawDataLock() { rawDataLock.Init(); }
void DeleteRawDataLock() { rawDataLock.Delete(); }
void EnterRawDataLock() { rawDataLock.Enter(); }
void LeaveRawDataLock() { rawDataLock.Leave(); }

void ResetProgramClockForTesting() {
    std::lock_guard<std::mutex> serial(clockMutex);
    lastReading = 0;
    total = 0;
}
