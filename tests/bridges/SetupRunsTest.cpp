// The runs of the set-up programs: outside Mivra's start a run is waited for
// to its end; inside the start-up bound a run still going when the bound is
// over is left to finish on its own, and no later run starts inside it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/bridges/SetupRuns.h"
#include "tests/bridges/InstallerFixtures.h"

namespace fs = std::filesystem;

namespace setup_runs_test {

using installer_fixtures::InstallerFixture;
using torvane::bridge::RunSetupProgram;
using torvane::bridge::SetupRun;

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(SetupRuns, OnlyTheStartUpBoundLeavesARunGoingAndPutsOffTheNext) {
    InstallerFixture fixture;
    const fs::path program = fixture.programFolder() / "setup";
    installer_fixtures::CopyProgram(SETUP_STANDIN_PATH, program);
    const fs::path marker = fixture.root() / "ended.txt";
    // "slow" sleeps longer than the bound, then leaves a mark; "quick" ends at once.
    fixture.Script({{"slow", "3", "sleep", std::to_string(torvane::bridge::kStartUpSetupBoundMs + 1500)},
                    {"slow", "3", "append", marker.string(), "ended"},
                    {"quick", "7"}});

    {
        SCOPED_TRACE("outside the bound: waited for to its end");
        const SetupRun slow = RunSetupProgram({program.string(), "slow"}, "");
        EXPECT_FALSE(slow.unfinished);
        EXPECT_TRUE(slow.exitKnown);
        EXPECT_EQ(slow.exitCode, 3u);
        EXPECT_TRUE(fs::exists(marker));
        fs::remove(marker);
    }
    fixture.ClearRuns();
    {
        SCOPED_TRACE("inside the bound");
        const auto start = std::chrono::steady_clock::now();
        const torvane::bridge::StartUpSetupBound bound;
        const SetupRun quick = RunSetupProgram({program.string(), "quick"}, "");
        EXPECT_FALSE(quick.unfinished);
        EXPECT_EQ(quick.exitCode, 7u);
        const SetupRun slow = RunSetupProgram({program.string(), "slow"}, "");
        EXPECT_TRUE(slow.unfinished);
        EXPECT_TRUE(slow.started);
        EXPECT_TRUE(slow.leftRunning);
        EXPECT_FALSE(slow.exitKnown);
        const long long waited = MillisecondsSince(start);
        EXPECT_GE(waited, torvane::bridge::kStartUpSetupBoundMs - 50);
        EXPECT_LT(waited, torvane::bridge::kStartUpSetupBoundMs + 1000);
        EXPECT_FALSE(fs::exists(marker)) << "still running";
        const SetupRun later = RunSetupProgram({program.string(), "quick"}, "");
        EXPECT_TRUE(later.unfinished);
        EXPECT_FALSE(later.started) << "nothing starts beside a run left going";
    }
    EXPECT_EQ(fixture.Runs().size(), 2u) << "quick and slow only";
    // The run left going was not ended: it finishes on its own.
    for (int i = 0; i < 400 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
    {
        SCOPED_TRACE("a new bound after the first was closed");
        const torvane::bridge::StartUpSetupBound bound;
        EXPECT_EQ(RunSetupProgram({program.string(), "quick"}, "").exitCode, 7u);
    }
}

}  // namespace setup_runs_test
