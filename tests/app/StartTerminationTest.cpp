// SIGTERM at moments drawn from fixed seeds while Mivra starts, with each
// box its start may show: the set-up program's fatal box; another
// instance's box; a second start's refused request; under a private X
// server (so that the window's own boxes show) a first start's refused
// request and a runtime folder whose name another user holds.  Each process
// ends within the bound, whatever it was doing, and the settings file it
// found is still whole.  Before, a box shown before the window (the first
// three) held SIGTERM: the process ran until it was killed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/MivraProcess.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::Clock;
using mivra::test::LogListener;
using mivra::test::MivraProcess;

// What matters is that the process ends at all; what it takes under the
// sanitizers on a loaded machine is far more than the program takes.
constexpr auto kEndLimit = std::chrono::seconds(3);

std::string ProgramFilesAt(const fs::path& folder = fs::path(MIVRA_PROGRAM_PATH).parent_path()) {
    return "MIVRA_PROGRAM_FILES_DIR=" + folder.string();
}

struct Start {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string program = MIVRA_PROGRAM_PATH;
};

// Starts the program, signals it after `delay`, and gives how long it took
// to end after the signal; -1 when it did not end within the bound.
double SecondsToEnd(const Start& start, std::chrono::milliseconds delay) {
    MivraProcess mivra(start.arguments, start.environment, {}, start.program);
    EXPECT_TRUE(mivra.started());
    std::this_thread::sleep_for(delay);
    const auto signalled = Clock::now();
    mivra.Signal(SIGTERM);
    while (mivra.Running() && Clock::now() - signalled < kEndLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (mivra.Running()) return -1;
    return std::chrono::duration<double>(Clock::now() - signalled).count();
}

// Two moments from each seed: one early in the start, one once its box is
// shown; the settings file the first run made stays whole.
void EndsAtEveryMoment(const char* what, const Start& start, unsigned seed, const fs::path& settings) {
    std::mt19937 random(seed);
    for (const int from : {0, 1200}) {
        const auto delay = std::chrono::milliseconds(from + static_cast<int>(random() % 1200));
        const double seconds = SecondsToEnd(start, delay);
        std::printf("%s, SIGTERM after %lld ms: ended %.2f s later\n", what, static_cast<long long>(delay.count()),
                    seconds);
        EXPECT_GE(seconds, 0) << what << ": still running " << kEndLimit.count() << " s after SIGTERM at "
                              << delay.count() << " ms";
        if (fs::exists(settings)) {
            std::ifstream in(settings);
            std::string firstLine;
            std::getline(in, firstLine);
            EXPECT_FALSE(firstLine.empty()) << what << ": the settings file is cut";
        }
    }
}

fs::path SettingsOf(const mivra::test::TestEnvironment& env) {
    return env.dataHome() / "Mivra VRKE" / "All Users" / "Mivra.INI";
}

// A copy of the program with a set-up program beside it: its start shows
// the fatal box, holding the instance lock without a window.
Start BesideASetUpProgram(const mivra::test::TestEnvironment& env) {
    const fs::path folder = env.root() / "uninstalled";
    fs::create_directories(folder);
    fs::copy_file(MIVRA_PROGRAM_PATH, folder / "Mivra");
    std::ofstream(folder / "Setup.exe") << "installer";
    return {{}, {ProgramFilesAt(folder), "MIVRA_AUTOCLOSE_MS=60000"}, (folder / "Mivra").string()};
}

TEST(StartTermination, TheSetUpProgramsBoxEndsOnTheSignal) {
    mivra::test::TestEnvironment env;
    Start start = BesideASetUpProgram(env);
    start.environment.pop_back();
    EndsAtEveryMoment("the set-up program's box", start, 2, SettingsOf(env));
}

// The instance lock is held by a start that has no window (the set-up
// program's box): the next start tells that another instance runs.
TEST(StartTermination, AnotherInstancesBoxEndsOnTheSignal) {
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    const Start holder = BesideASetUpProgram(env);
    MivraProcess first(holder.arguments, holder.environment, {}, holder.program);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(log.WaitFor("Please, install Mivra by starting Setup.exe!")) << log.Text();
    EndsAtEveryMoment("another instance's box", {{}, {ProgramFilesAt()}}, 6, SettingsOf(env));
    EXPECT_NE(log.Text().find("Another Instance of 'Mivra' is already running"), std::string::npos) << log.Text();
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(std::chrono::seconds(10)), 0);
}

TEST(StartTermination, ASecondStartsRefusedRequestEndsOnTheSignal) {
    mivra::test::TestEnvironment env;
    LogListener log;
    ASSERT_TRUE(log.Open());
    MivraProcess first({}, {ProgramFilesAt(), "MIVRA_AUTOCLOSE_MS=60000"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();
    // A path that is no text and does not exist: the second start refuses
    // the request itself.
    EndsAtEveryMoment("a second start's refused request", {{"-open-odbpp:/nonexistent/gon\xe9"}, {ProgramFilesAt()}}, 3,
                      SettingsOf(env));
    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(), 0);
}

// The window's boxes show only on a display.
std::vector<std::string> OnDisplay(const handoff_run::XvfbDisplay& display) {
    return {ProgramFilesAt(), "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.Display()};
}

TEST(StartTermination, TheWindowsBoxOfAFirstStartsRefusedRequestEndsOnTheSignal) {
    handoff_run::XvfbDisplay display;
    if (display.Display().empty()) GTEST_SKIP() << "Xvfb is needed for the window's boxes";
    mivra::test::TestEnvironment env;
    EndsAtEveryMoment("a first start's refused request", {{"-open-odbpp:/nonexistent/gon\xe9"}, OnDisplay(display)}, 4,
                      SettingsOf(env));
}

TEST(StartTermination, TheWindowsBoxOfARuntimeFolderNameAnotherUserHoldsEndsOnTheSignal) {
    if (getuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    handoff_run::XvfbDisplay display;
    if (display.Display().empty()) GTEST_SKIP() << "Xvfb is needed for the window's boxes";
    mivra::test::TestEnvironment env;
    const fs::path held = env.root() / "tmp" / ("mivra-" + std::to_string(getuid()));
    fs::create_directories(held);
    ASSERT_EQ(chown(held.c_str(), 65534, 65534), 0);
    std::vector<std::string> environment = OnDisplay(display);
    environment.push_back("XDG_RUNTIME_DIR=");
    EndsAtEveryMoment("a runtime folder name another user holds", {{}, environment}, 5, SettingsOf(env));
}

}  // namespace
