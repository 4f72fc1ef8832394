/*
 * Brings the program-wide utilities up and down through one atomic state that only moves forward,
 * from NotStarted to Running to Stopped. Each step is claimed by a compare-and-exchange, so when
 * several threads call, one does the work and the others return at once without waiting for it.
 */
#include "app/core/Utilities.h"

#include <atomic>

#include "app/core/DebugLog.h"
#include "app/core/ProgramClock.h"
#include "app/core/SharedLocks.h"
#include "app/core/Speech.h"
#include "app/core/TimerResolution.h"
#include "app/core/ToolLibrary.h"
#include "app/core/TrackedHeap.h"

namespace {

enum class UtilitiesState { NotStarted, Running, Stopped };
std::atomic<UtilitiesState> state{UtilitiesState::NotStarted};

}  // namespace

void InitUtilities() {
    UtilitiesState expected = UtilitiesState::NotStarted;
    // The state changes before the work below, so UtilitiesRunning is already true while the start
    // is in progress.
    if (!state.compare_exchange_strong(expected, UtilitiesState::Running)) return;
    InitJobCounterLock();
    InitVectorSwapLock();
    InitClockLock();
    InitHeapLock();
    InitRawDataLock();
    LoadTimerResolutionSetting();
    LoadToolLibrary();
    InitSpeech();
    InitLockArray();
    DebugPrintf("Utilities started\r\n");
}

void ShutdownUtilities() {
    UtilitiesState expected = UtilitiesState::Running;
    if (!state.compare_exchange_strong(expected, UtilitiesState::Stopped)) return;
    DeleteLockArray();
    FreeToolLibrary();
    DeleteHeapLock();
    DeleteClockLock();
    DeleteRawDataLock();
    SaveTimerResolutionSetting();
    ShutdownSpeech();
    DeleteJobCounterLock();
    DeleteVectorSwapLock();
    DebugPrintf("Utilities stopped\r\n");
}

bool UtilitiesRunning() {
    return state.load() == UtilitiesState::Running;
}
