#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/core/ProgramClock.h"
#include "app/core/SharedLocks.h"

namespace {

struct LockCase {
    const char* name;
    void (*init)();
    void (*remove)();
    void (*enter)();
    void (*leave)();
};

const LockCase kLocks[] = {
    {"command", InitCommandLock, DeleteCommandLock, EnterCommandLock, LeaveCommandLock},
    {"job counters", InitJobCounterLock, DeleteJobCounterLock, LockJobCounters, UnlockJobCounters},
    {"vector swap", InitVectorSwapLock, DeleteVectorSwapLock, LockVectorSwap, UnlockVectorSwap},
    {"lock array 0", InitLockArray, DeleteLockArray, [] { EnterLockArray(0); }, [] { LeaveLockArray(0); }},
    {"lock array 7", InitLockArray, DeleteLockArray, [] { EnterLockArray(7); }, [] { LeaveLockArray(7); }},
    {"simulator", InitSimulatorLock, DeleteSimulatorLock, EnterSimulatorLock, LeaveSimulatorLock},
    {"raw data", InitRawDataLock, DeleteRawDataLock, EnterRawDataLock, LeaveRawDataLock},
};

// Whether another thread gets through enter() while this thread holds it,
// waiting up to waitMs for it.
bool OtherThreadEntersWhileHeld(const LockCase& lock, int waitMs) {
    lock.enter();
    lock.enter();  // re-entrant on one thread
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.enter();
        entered = true;
        lock.leave();
    });
    for (int waited = 0; waited < waitMs && !entered; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool result = entered.load();
    lock.leave();
    lock.leave();
    other.join();
    return result;
}

TEST(SharedLocks, ExcludeOtherThreadsOnlyWhileTheyExist) {
    for (const LockCase& lock : kLocks) {
        EXPECT_TRUE(OtherThreadEntersWhileHeld(lock, 10000)) << lock.name << " before creation";
        lock.init();
        EXPECT_FALSE(OtherThreadEntersWhileHeld(lock, 50)) << lock.name;
        lock.remove();
        EXPECT_TRUE(OtherThreadEntersWhileHeld(lock, 10000)) << lock.name << " after deletion";
    }
}

TEST(SharedLocks, LockArrayIgnoresIndicesOutsideIt) {
    InitLockArray();
    EnterLockArray(-1);
    EnterLockArray(8);
    LeaveLockArray(8);
    LeaveLockArray(-1);
    DeleteLockArray();
}

}  // namespace
