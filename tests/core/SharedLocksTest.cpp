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
    {"job counters", InitJobCounterLock, DeleteJobCounterLock, LockJobCounters, UnlockJobCounters},
    {"vector swap", InitVectorSwapLock, DeleteVectorSwapLock, LockVectorSwap, UnlockVectorSwap},
    {"lock array 0", InitLockArray, DeleteLockArray, [] { EnterLockArray(0); }, [] { LeaveLockArray(0); }},
    {"lock array 7", InitLockArray, DeleteLockArray, [] { EnterLockArray(7); }, [] { LeaveLockArray(7); }},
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

// Whether another thread gets through lock `index` of the array within
// waitMs while this thread holds what it holds; release() then lets it go.
bool OtherThreadEntersArrayLock(int index, int waitMs, void (*release)()) {
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterLockArray(index);
        entered = true;
        LeaveLockArray(index);
    });
    for (int waited = 0; waited < waitMs && !entered; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool result = entered.load();
    release();
    other.join();
    return result;
}

TEST(SharedLocks, LockArrayIgnoresIndicesOutsideIt) {
    InitLockArray();
    // Entering outside the array holds none of its locks.
    EnterLockArray(-1);
    EnterLockArray(kLockArraySize);
    for (int index = 0; index < kLockArraySize; ++index)
        EXPECT_TRUE(OtherThreadEntersArrayLock(index, 10000, [] {})) << index;
    // Leaving outside the array releases none of them.
    EnterLockArray(0);
    EnterLockArray(kLockArraySize - 1);
    LeaveLockArray(kLockArraySize);
    LeaveLockArray(-1);
    EXPECT_FALSE(OtherThreadEntersArrayLock(0, 50, [] { LeaveLockArray(0); }));
    EXPECT_FALSE(OtherThreadEntersArrayLock(kLockArraySize - 1, 50, [] { LeaveLockArray(kLockArraySize - 1); }));
    DeleteLockArray();
}

}  // namespace
