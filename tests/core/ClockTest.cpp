#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "app/core/Clock.h"

namespace {

TEST(VirtualClockThread, TimeMovesToTheEarliestWakeUpOnlyWhenEveryParticipantSleeps) {
    VirtualClock clock(1000);
    std::mutex mutex;
    std::vector<std::pair<int, uint64_t>> wakes;
    // Both workers take part before the test thread first sleeps, however
    // late the system starts them.
    std::latch joined(2);
    auto worker = [&](int id, uint32_t periodMs, int count) {
        ClockParticipant participant(clock);
        joined.count_down();
        for (int i = 0; i < count; ++i) {
            clock.SleepMs(periodMs);
            std::lock_guard<std::mutex> guard(mutex);
            wakes.emplace_back(id, clock.NowMs());
        }
    };
    const auto wallStart = std::chrono::steady_clock::now();
    {
        // The test thread takes part too: until it sleeps, nothing moves.
        ClockParticipant participant(clock);
        std::thread a(worker, 1, 3, 4), b(worker, 2, 5, 2);
        joined.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(clock.NowMs(), 1000u);
        clock.SleepMs(7);
        EXPECT_EQ(clock.NowMs(), 1007u);
        clock.SleepMs(100000);  // an hour of machine time passes at once
        a.join();
        b.join();
    }
    EXPECT_EQ(clock.NowMs(), 101007u);
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(5));
    std::vector<uint64_t> first, second;
    for (auto& [id, at] : wakes) (id == 1 ? first : second).push_back(at);
    EXPECT_EQ(first, (std::vector<uint64_t>{1003, 1006, 1009, 1012}));
    EXPECT_EQ(second, (std::vector<uint64_t>{1005, 1010}));
}

TEST(VirtualClockThread, AVisitingSleeperTakesPartOnlyWhileItSleeps) {
    VirtualClock clock;
    EXPECT_EQ(clock.Ticks2ms(), 0u);
    clock.SleepMs(10);  // alone: time jumps at once
    EXPECT_EQ(clock.NowMs(), 10u);
    EXPECT_EQ(clock.Ticks2ms(), 5u);
    EXPECT_EQ(clock.TickCountMs(), 10u);
    clock.SleepMs(0);
    EXPECT_EQ(clock.NowMs(), 10u);
    // Attaching nests: one detach less keeps the thread a participant.
    clock.Attach();
    clock.Attach();
    clock.Detach();
    std::thread other([&] { clock.SleepMs(5); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock.NowMs(), 10u);
    clock.Detach();  // the last participant leaves: the sleeper's time comes
    other.join();
    EXPECT_EQ(clock.NowMs(), 15u);
}

TEST(RealClock, SleepsAtLeastTheAskedMilliseconds) {
    Clock& clock = SystemClock();
    const uint32_t before = clock.TickCountMs();
    clock.SleepMs(15);
    EXPECT_GE(clock.TickCountMs() - before, 15u);
}

}  // namespace
