// The runs of the set-up programs: outside Mivra's start a run is waited for
// to its end; inside the start-up bound a run still going when the bound is
// over is left to finish on its own, and no later run starts inside it.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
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

// What the user reads of a run the caller does not accept: why it did not
// run, or its exit code and its last line (cut at 512 bytes on a
// character's start); nothing for an accepted code.
TEST(SetupRuns, AFaultSaysWhyWithTheProgramsLastWords) {
    auto ended = [](uint32_t code, std::string output) {
        SetupRun run;
        run.started = run.exitKnown = true;
        run.exitCode = code;
        run.output = std::move(output);
        return run;
    };
    SetupRun unstarted;
    unstarted.startError = ENOENT;
    SetupRun killed;
    killed.started = true;
    killed.output = "Copying files\n";
    SetupRun leftRunning;
    leftRunning.started = leftRunning.leftRunning = leftRunning.unfinished = true;
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    struct Case {
        const char* what;
        SetupRun run;
        std::vector<uint32_t> accepted;
        std::string text;
    };
    const Case cases[] = {
        {"accepted", ended(0, "done\n"), {0}, ""},
        {"one of several accepted", ended(30, ""), {0, 30}, ""},
        {"nothing accepted", ended(0, ""), {}, "Setup failed with exit code 0."},
        {"its last line",
         ended(4, "first\r\nOperation failed: no room\r\n\n  "),
         {0},
         "Setup failed with exit code 4. Operation failed: no room"},
        {"a long last line",
         ended(1, "x\na" + accents),
         {0},
         "Setup failed with exit code 1. a" + accents.substr(0, 510)},
        {"not started", unstarted, {0}, "Cannot start Setup. Windows error 2."},
        {"ended without a code", killed, {0}, "Setup was ended before it finished. Copying files"},
        {"left running", leftRunning, {0}, torvane::bridge::SetupUnfinishedText(leftRunning)},
    };
    for (const Case& c : cases) EXPECT_EQ(torvane::bridge::SetupRunFault("Setup", c.run, c.accepted), c.text) << c.what;
    EXPECT_EQ(torvane::bridge::SetupUnfinishedText(leftRunning).rfind("Set-up still running", 0), 0u);
}

}  // namespace setup_runs_test
