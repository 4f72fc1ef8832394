/*
 * Starts short system programs through RunProgram, StartDetachedProgram and RunAndWait and
 * compares what comes back with the known end of the child. RunProgram folds the outcome into one
 * int, with -1 for a failed start. RunAndWait reports started, exitKnown and leftRunning
 * separately, so a child that ran but gave no exit code stays distinct from one that never ran.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "platform/ProcessStart.h"

namespace {

using mivra::platform::RunProgram;

TEST(ProcessStart, ArgumentsReachTheProgramUnchanged) {
    // A shell would split or expand these; as one argument each they arrive as they are.
    EXPECT_EQ(RunProgram({"test", "a b;$(false)", "=", "a b;$(false)"}, 5000), 0);
    EXPECT_EQ(RunProgram({"sh", "-c", "exit 3"}, 5000), 3);
}

TEST(ProcessStart, MissingProgramOrEmptyVectorFails) {
    EXPECT_EQ(RunProgram({"/nonexistent/program"}, 1000), -1);
    EXPECT_EQ(RunProgram({}, 1000), -1);
    EXPECT_FALSE(mivra::platform::StartDetachedProgram({}));
}

}  // namespace

namespace process_start_run_and_wait {

using mivra::platform::RunAndWait;

TEST(RunAndWait, GivesTheExitCodeAndRunsInTheWorkingFolder) {
    mivra::platform::ProgramRun run = RunAndWait({"/bin/sh", "-c", "test \"$(pwd)\" = / && exit 21"}, "/", 10000);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.exitKnown);
    EXPECT_EQ(run.exitCode, 21u);
}

// The write end is placed at 5 with dup2, which leaves close-on-exec off, so the descriptor would
// survive exec unless RunAndWait keeps it from the child. The shell exits 1 if it sees it.
TEST(RunAndWait, PassesNoDescriptorButTheStandardStreams) {
    // Descriptor 5 of ours must not reach the child.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_GE(dup2(fds[1], 5), 0);
    mivra::platform::ProgramRun run =
        RunAndWait({"/bin/sh", "-c", "[ -e /proc/self/fd/5 ] && exit 1; exit 0"}, "", 10000);
    close(5);
    close(fds[0]);
    close(fds[1]);
    EXPECT_TRUE(run.exitKnown);
    EXPECT_EQ(run.exitCode, 0u);
}

// A bare "sh" must fail here although RunProgram above finds it by name. A missing working folder
// also counts as not started.
TEST(RunAndWait, NoPathSearchAndNoStartForAMissingProgram) {
    EXPECT_FALSE(RunAndWait({"sh", "-c", "exit 0"}, "", 10000).started);
    EXPECT_FALSE(RunAndWait({"/nonexistent/setup"}, "", 10000).started);
    EXPECT_FALSE(RunAndWait({"/bin/true"}, "/nonexistent/folder", 10000).started);
}

TEST(RunAndWait, ASignalOrTheDeadlineLeavesTheExitCodeUnknown) {
    mivra::platform::ProgramRun killed = RunAndWait({"/bin/sh", "-c", "kill -9 $$"}, "", 10000);
    EXPECT_TRUE(killed.started);
    EXPECT_FALSE(killed.exitKnown);
    auto start = std::chrono::steady_clock::now();
    mivra::platform::ProgramRun hung = RunAndWait({"/bin/sleep", "30"}, "", 200);
    EXPECT_TRUE(hung.started);
    EXPECT_FALSE(hung.exitKnown);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not the 30 s
}

// A wait told that its deadline has come (a termination signal at the
// start) leaves the program running as the deadline would.
TEST(RunAndWait, ADeadlineBroughtForwardLeavesTheProgramRunning) {
    // Twenty answers are false and the 21st is true, long before the 60000 ms limit. Returning
    // within 2500 ms shows the wait did not last until the 3 s sleep ended.
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    mivra::platform::ProgramRun run = RunAndWait(
        {"/bin/sleep", "3"}, "", 60000, mivra::platform::AtDeadline::LeaveRunning, [&asked] { return ++asked > 20; });
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.leftRunning);
    EXPECT_FALSE(run.exitKnown);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

}  // namespace process_start_run_and_wait
