/*
 * Starts real threads whose bodies write into locals of the test, then checks what they wrote.
 * Where a body is joined, by Join or by the end of the Thread's scope, its results are read only
 * after that, so the size, rounding and flags can be plain variables. The detached body has no
 * join, so its flag is atomic and gets polled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <thread>

#include "platform/Thread.h"

namespace {

using mivra::platform::kMinThreadStackBytes;
using mivra::platform::StartDetachedThread;
using mivra::platform::Thread;

// Reports on the calling thread, so it has to run inside the body being measured.
size_t OwnStackSize() {
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

TEST(Thread, StackIsAtLeastOneMebibyteOrWhatWasAsked) {
    struct Case {
        size_t asked;
        size_t atLeast;
    };
    const Case cases[] = {{0, kMinThreadStackBytes}, {128000, kMinThreadStackBytes}, {8u << 20, 8u << 20}};
    for (const Case& c : cases) {
        size_t seen = 0;
        Thread thread;
        ASSERT_TRUE(thread.Start([&] { seen = OwnStackSize(); }, c.asked));
        thread.Join();
        EXPECT_GE(seen, c.atLeast) << c.asked;
    }
}

TEST(Thread, BodyStartsWithFloatingPointSetUp) {
    // The starter's own state must not leak into the new thread.
    std::fesetround(FE_UPWARD);
    // volatile makes the multiplication happen at run time; 1e-600 is below the range of double.
    volatile double tiny = 1e-300;
    volatile double product = tiny * tiny;  // raises underflow and inexact
    (void)product;
    int rounding = -1;
    int flags = -1;
    Thread thread;
    ASSERT_TRUE(thread.Start([&] {
        rounding = std::fegetround();
        flags = std::fetestexcept(FE_ALL_EXCEPT);
    }));
    thread.Join();
    // Restored before the checks, so that later tests in this process start from the default
    // state.
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(rounding, FE_TONEAREST);
    EXPECT_EQ(flags, 0);
}

TEST(Thread, DetachedBodyRunsAndJoinableOneIsJoinedOnDestruction) {
    std::atomic<bool> detachedRan{false};
    ASSERT_TRUE(StartDetachedThread([&] { detachedRan = true; }));
    std::atomic<bool> joinedRan{false};
    {
        Thread thread;
        ASSERT_TRUE(thread.Start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            joinedRan = true;
        }));
        // The Thread already holds a body, so a second Start must be refused.
        EXPECT_FALSE(thread.Start([] {}));
    }
    EXPECT_TRUE(joinedRan);
    // Waits at most 500 * 10 ms, five seconds.
    for (int i = 0; i < 500 && !detachedRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(detachedRan);
}

TEST(Thread, EmptyBodyIsRefused) {
    Thread thread;
    EXPECT_FALSE(thread.Start(nullptr));
    EXPECT_FALSE(thread.Joinable());
    EXPECT_FALSE(StartDetachedThread(nullptr));
}

}  // namespace
