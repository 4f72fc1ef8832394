/*
 * Exercises small free functions (a polygon test, a move time, a file size, a name filter, the job
 * slots) and the code that talks to the operating system about sleep, throttling and memory. The
 * filter, the hooks and the power options outlive a call, so the tests that set them put empty or
 * off values back before they end. System calls go through replaceable hooks, which lets a test
 * count and inspect them without changing the machine. The DPI test works out its own memory
 * budget and checks the limit against it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/core/JobSlots.h"
#include "app/core/ProcessEnvironment.h"
#include "app/core/SmallRoutines.h"
#include "app/core/TrackedHeap.h"
#include "platform/SystemMemory.h"
#include "tests/core/LogCapture.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(SmallRoutines, PointInPolygon) {
    // Corners are stored as x, y pairs, so eight floats make the four corners passed as the count.
    const float square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {{0, 0, false}, {5, 5, true}, {15, 5, false}, {5, 0, false}, {9.5f, 9.5f, true}};
    for (const Case& c : cases) EXPECT_EQ(PointInFloatPolygon(square, 4, c.x, c.y), c.inside) << c.x << "," << c.y;
    // A count of 2 passes only the bottom edge, which encloses nothing.
    EXPECT_FALSE(PointInFloatPolygon(square, 2, 5, 5));
    const float triangle[] = {0, 0, 10, 0, 5, 10};
    EXPECT_TRUE(PointInFloatPolygon(triangle, 3, 5, 2));
    // At y = 8 the left side is at x = 4, so x = 1 is outside the triangle though inside its
    // bounding box.
    EXPECT_FALSE(PointInFloatPolygon(triangle, 3, 1, 8));
}

TEST(SmallRoutines, SmallAnswers) {
    EXPECT_DOUBLE_EQ(MoveDuration(3, 4, 0, 0), 0.0);
    // 3 and 4 span a length of 5, and 5 / 2 = 2.5; a last argument of zero gives 0 rather than a
    // division by zero.
    EXPECT_DOUBLE_EQ(MoveDuration(3, 4, 0, 2), 2.5);
    FindDataUtf8 record{};
    record.fileSizeHigh = 1;
    record.fileSizeLow = 9;
    EXPECT_EQ(FindDataFileSize(&record), (1ull << 32) + 9);
    EXPECT_EQ(FindDataFileSize(nullptr), 0u);
}

TEST(SmallRoutines, NameFilter) {
    SetPickAndPlaceFilter({"", ""});
    // Two empty parts match nothing, while one empty part beside a filled one is ignored.
    EXPECT_FALSE(MatchesNameFilter({"0603", "R1"}));
    SetPickAndPlaceFilter({"0603", ""});
    EXPECT_TRUE(MatchesNameFilter({"0603", "R1"}));
    EXPECT_FALSE(MatchesNameFilter({"0805", "R1"}));
    SetPickAndPlaceFilter({"0603", "R2"});
    EXPECT_FALSE(MatchesNameFilter({"0603", "R1"}));
    EXPECT_TRUE(MatchesNameFilter({"0603", "R2"}));
    SetPickAndPlaceFilter({"", ""});
}

TEST(SmallRoutines, JobSlotsLiveAndDie) {
    int hooksRun = 0;
    // The hooks share one counter and capture it by reference, so they must be removed before the
    // test returns.
    SetJobSlotHooks({[&] { ++hooksRun; }, [&] { ++hooksRun; }, [&] { ++hooksRun; }, [&] { ++hooksRun; }});
    int blocks = TrackedBlocksInUse();
    ASSERT_TRUE(CreateJobSlots(3));
    EXPECT_EQ(hooksRun, 4);
    EXPECT_EQ(JobSlots.state, -2);
    EXPECT_EQ(JobSlots.count, 3);
    // Index 3 is read with a count of 3, so the array holds at least one slot more than the count.
    EXPECT_EQ(JobSlots.slots[3].slotIndex, 3);
    EXPECT_EQ(JobSlots.slots[3].words[2], 0);
    FreeJobSlots();
    EXPECT_EQ(JobSlots.state, -1);
    EXPECT_EQ(JobSlots.slots, nullptr);
    EXPECT_EQ(TrackedBlocksInUse(), blocks);
    SetJobSlotHooks({});
}

TEST(ProcessEnvironment, ScreenSaverIsLeftAloneWhenTheOptionIsOff) {
    int sets = 0;
    uint32_t lastState = 0;
    SystemPowerHooks hooks;
    hooks.setExecutionState = [&](uint32_t flags) { return lastState = flags, true; };
    hooks.screenSaverActive = [] { return 1; };
    hooks.setScreenSaverActive = [&](bool) { ++sets; };
    SetSystemPowerHooks(hooks);
    SetPowerOptions(false, false);
    SuspendScreenSaver();
    RestoreScreenSaver();
    EXPECT_EQ(sets, 0);
    SetPowerOptions(true, true);
    SuspendScreenSaver();
    RestoreScreenSaver();
    // One call comes from suspending and one from restoring.
    EXPECT_EQ(sets, 2);
    KeepSystemAwake();
    EXPECT_EQ(lastState, ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    AllowSystemSleep();
    // ES_CONTINUOUS alone withdraws the system and display requirements set before.
    EXPECT_EQ(lastState, ES_CONTINUOUS);
    SetSystemPowerHooks({});
    SetPowerOptions(false, false);
}

TEST(ProcessEnvironment, PowerThrottlingCountsItsCallers) {
    mivra::test::TestEnvironment env;
    mivra::test::LogCapture log;
    std::vector<uint32_t> requests;
    SystemPowerHooks hooks;
    hooks.setPowerThrottling = [&](uint32_t control, uint32_t) { return requests.push_back(control), true; };
    SetSystemPowerHooks(hooks);
    ASSERT_TRUE(LoadSetProcessInformation());
    EXPECT_TRUE(SetPowerThrottlingOff(false));  // no preceding switch-off
    EXPECT_EQ(PowerThrottlingOffCount(), 0);
    EXPECT_TRUE(SetPowerThrottlingOff(true));
    EXPECT_TRUE(SetPowerThrottlingOff(true));
    EXPECT_TRUE(SetPowerThrottlingOff(false));
    EXPECT_TRUE(SetPowerThrottlingOff(false));
    // Five calls leave three requests: the second switch-off in a row adds no further 4.
    EXPECT_EQ(requests, (std::vector<uint32_t>{0, 4, 0}));
    EXPECT_TRUE(log.Contains("Disable PowerThrottling OK\r\n"));
    SetSystemPowerHooks({});
    EXPECT_FALSE(LoadSetProcessInformation());
    EXPECT_TRUE(log.Contains("SetProcessInformation not found!\r\n"));
    EXPECT_FALSE(SetPowerThrottlingOff(true));
}

TEST(ProcessEnvironment, DpiLimitRoundsToHundredsAndKeepsTheMinimum) {
    mivra::test::TestEnvironment env;  // the limit logs what it finds
    // Mirrors the expected budget: physical memory less 1.5 times the tracked bytes, at least 200
    // MB, of which 90 percent counts, up to 1.5 GB. At that ceiling 1,500,000,000 / 2,400,000
    // gives 625 square inches.
    double total = static_cast<double>(mivra::platform::PhysicalMemoryBytes());
    double free = std::max(total - 1.5 * static_cast<double>(TrackedBytesInUse64()), 200000000.0);
    double budget = std::min(0.9 * free, 1500000000.0);
    double areaAtBudget = budget / 2400000.0;  // square inches that fit at 1,000 dpi
    EXPECT_EQ(LimitDpiByMemory(areaAtBudget * 0.99, 1000, 750), 1000);
    int reduced = LimitDpiByMemory(areaAtBudget * 1.1, 1000, 100);
    EXPECT_EQ(reduced % 100, 0);
    EXPECT_EQ(reduced, 1000);  // sqrt(1 / 1.1) x 1000 = 953 rounds to 1,000
    // Resolution falls with the square root of the area: four times the area gives 1000 / 2 = 500.
    EXPECT_EQ(LimitDpiByMemory(areaAtBudget * 4, 1000, 100), 500);
    // sqrt(1 / 400) x 1000 = 50, which the minimum lifts to 750.
    EXPECT_EQ(LimitDpiByMemory(areaAtBudget * 400, 1000, 750), 750);
    EXPECT_EQ(LimitRenderDpi(2, 1, 1, 1000, 750), 1000);
    // An area that is not a number leaves the requested resolution as it is.
    EXPECT_EQ(LimitDpiByMemory(std::nan(""), 1000, 750), 1000);
}

}  // namespace
