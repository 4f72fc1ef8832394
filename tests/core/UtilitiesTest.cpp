/*
 * Starts and stops the utilities within one process, counting setting reads and writes through
 * injected lambdas, and checks that the tool library exists only between the two. The first test
 * must make the process's first start itself, because a start after a stop does nothing. The
 * second test loads and frees the library directly, without the utilities around it.
 */
#include <gtest/gtest.h>

#include "app/core/Tarray.h"
#include "app/core/TimerResolution.h"
#include "app/core/ToolLibrary.h"
#include "app/core/Utilities.h"

namespace {

// The utilities run once per process, so one test walks the whole span.
TEST(Utilities, StartAndStopRunOnceEach) {
    int reads = 0;
    int writes = 0;
    // The comma expression counts the read and then returns the value passed in.
    SetTimerResolutionSettingIo([&](const char*, const char*, int value) { return ++reads, value; },
                                [&](const char*, const char*, int) { ++writes; });

    ShutdownUtilities();  // before the start: nothing
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(UtilitiesRunning());
    EXPECT_EQ(GetToolLibrary(), nullptr);

    InitUtilities();
    InitUtilities();
    EXPECT_TRUE(UtilitiesRunning());
    EXPECT_EQ(reads, 1);
    Tarray* library = GetToolLibrary();
    ASSERT_TRUE(Tarray::IsValid(library));
    EXPECT_EQ(library->RecordSize(), kToolRecordSize);
    EXPECT_TRUE(library->IsAscending());
    EXPECT_EQ(library->GrowStep(), kToolLibraryGrowStep);
    EXPECT_EQ(library->Count(), 0);

    ShutdownUtilities();
    ShutdownUtilities();
    EXPECT_FALSE(UtilitiesRunning());
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(GetToolLibrary(), nullptr);

    InitUtilities();  // a second start in the same process: nothing
    EXPECT_FALSE(UtilitiesRunning());
    EXPECT_EQ(reads, 1);
    // The lambdas refer to this test's locals, so they are removed before it returns.
    SetTimerResolutionSettingIo(nullptr, nullptr);
}

TEST(ToolLibrary, LoadCreatesOnceAndFreeForgets) {
    EXPECT_EQ(LoadToolLibrary(), 1);
    Tarray* first = GetToolLibrary();
    EXPECT_EQ(LoadToolLibrary(), 1);
    // The same pointer shows that a second load kept the table instead of replacing it.
    EXPECT_EQ(GetToolLibrary(), first);
    EXPECT_TRUE(FreeToolLibrary());
    EXPECT_EQ(GetToolLibrary(), nullptr);
    EXPECT_TRUE(FreeToolLibrary());
}

}  // namespace
