// The export-progress mode of FusionExportHelper under a private X server:
// a stand-in design-tool window, the foreground switched as a window manager
// would (the root window's _NET_ACTIVE_WINDOW), and a scripted writer on the
// pipe.  What the window does is read with the X tools (xwininfo, xdotool),
// not through the program.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "HandoffRun.h"
#include "tests/support/TestEnvironment.h"

namespace progress_mode_test {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, not an error. Trace and Count
// can therefore be polled before the helper has written anything.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The states the program traced ("shown", "hidden", "stopped") with their
// times in ms.
std::vector<std::pair<int, std::string>> Trace(const fs::path& file) {
    std::vector<std::pair<int, std::string>> states;
    std::istringstream lines(ReadText(file));
    // Entries are a number and a word parted by white space. Reading stops at the first pair that
    // does not fit, so an empty text gives an empty list and callers must wait for an entry before
    // they use front() or back().
    int ms;
    std::string state;
    while (lines >> ms >> state) states.emplace_back(ms, state);
    return states;
}

// Polls every 20 ms until the condition holds. The condition runs at least once and may run often,
// and callers use that: their lambdas also store the last value they read (a window id, a
// geometry) for use after the wait.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more look after the deadline, so that a change during the last sleep still counts.
    return condition();
}

// The member order matters: trace_ is built from env_.root(), so env_ must be declared first, and
// the X server is destroyed before the environment. TearDown runs ahead of both, so the owner
// windows are told to end while their X server is still up.
class ProgressMode : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, so the tests may rely on a working
        // display.
        if (std::string skip = handoff_run::StartWindowTestDisplay(env_, display_); !skip.empty()) GTEST_SKIP() << skip;
        env_.SetVariable("MIVRA_PROGRESS_TRACE", trace_.string());
    }

    void TearDown() override {
        for (pid_t pid : windows_) {
            kill(pid, SIGTERM);
            handoff_run::Wait(pid, 5000);
        }
    }

    // A design tool's window; its process id and X window id.
    std::pair<pid_t, std::string> OpenWindow(const std::string& title, int x, int y, int width, int height) {
        pid_t pid = handoff_run::Start({MIVRA_OWNER_WINDOW, title, std::to_string(x), std::to_string(y),
                                        std::to_string(width), std::to_string(height)});
        // A failed start gives -1, which must not get into the list: kill(-1, ...) in TearDown
        // would signal every process the user may signal.
        if (pid > 0) windows_.push_back(pid);
        std::string id;
        WaitFor([&] {
            // The program needs some time to map its window. Until then the search prints nothing,
            // and the empty output keeps the wait going.
            id = handoff_run::Capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).second;
            return !id.empty();
        });
        // xdotool prints one id a line. Only the first is kept, without its line end. After a
        // timeout the id stays empty, which the tests assert against.
        if (size_t end = id.find('\n'); end != std::string::npos) id.resize(end);
        return {pid, id};
    }

    // A failed ASSERT leaves only this helper; the calling test goes on.
    void Activate(const std::string& window) { ASSERT_EQ(handoff_run::ActivateWindow(window), 0); }

    // Counts over the whole trace, which is read anew on each call. The numbers add up during a
    // run, so a second showing is awaited as 2.
    size_t Count(const std::string& state) {
        size_t count = 0;
        for (const auto& entry : Trace(trace_)) count += entry.second == state;
        return count;
    }

    mivra::test::TestEnvironment env_;
    std::unique_ptr<handoff_run::XvfbDisplay> display_;
    fs::path trace_ = env_.root() / "progress.trace";
    std::vector<pid_t> windows_;
};

TEST_F(ProgressMode, ScriptedPipeWriterDrivesTheWindowThroughItsStates) {
    // The first window is asked to span x 100 to 1000 and the second starts at 1000. They do not
    // overlap, so hiding cannot be explained by one covering the other, only by the change of the
    // active window.
    auto [fusion, fusionWindow] = OpenWindow("Autodesk Fusion", 100, 80, 900, 700);
    auto [other, otherWindow] = OpenWindow("Another program", 1000, 20, 200, 150);
    ASSERT_FALSE(fusionWindow.empty());
    ASSERT_FALSE(otherWindow.empty());
    Activate(fusionWindow);

    int pipeEnds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the started programs. The helper gets
    // just the read end, duplicated to descriptor 0, and no write end that would keep the pipe
    // open.
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    pid_t helper =
        handoff_run::Start({MIVRA_HANDOFF_FUSION_PROGRAM, "--export-progress", std::to_string(fusion)}, pipeEnds[0]);
    ASSERT_GT(helper, 0);

    // Shown over the owner's lower right corner, never in the first 300 ms.
    ASSERT_TRUE(WaitFor([&] { return Count("shown") == 1; })) << ReadText(trace_);
    EXPECT_GE(Trace(trace_).front().first, 300);
    std::optional<handoff_run::WindowGeometry> owner = handoff_run::WindowInfo({"-id", fusionWindow});
    std::optional<handoff_run::WindowGeometry> panel;
    ASSERT_TRUE(WaitFor([&] {
        // The trace tells what the program did, not what the server shows yet, so the window
        // itself is polled too.
        panel = handoff_run::WindowInfo({"-name", "Fusion Lonvex"});
        return panel && panel->viewable;
    }));
    ASSERT_TRUE(owner);
    EXPECT_EQ(panel->width, 420);
    EXPECT_EQ(panel->height, 112);
    // The panel keeps 16 pixels from the owner's right and lower edges. An owner placed as asked
    // gives x = 100 + 900 - 16 - 420 = 564 and y = 80 + 700 - 16 - 112 = 652.
    EXPECT_EQ(panel->x, owner->x + owner->width - 16 - 420);
    EXPECT_EQ(panel->y, owner->y + owner->height - 16 - 112);
    // The picture is an extra for people: it is taken only when the variable is set and the tool
    // exists, and its result is not checked.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"); folder && handoff_run::OnPath("import"))
        handoff_run::Run({"import", "-window", "root", (fs::path(folder) / "export-progress.png").string()});

    // Another window in front: hidden; the owner again: shown.
    Activate(otherWindow);
    ASSERT_TRUE(WaitFor([&] { return Count("hidden") == 1; })) << ReadText(trace_);
    // Hidden means unmapped, not destroyed: xwininfo still finds the window by name. After the end
    // of the mode it finds none.
    EXPECT_FALSE(handoff_run::WindowInfo({"-name", "Fusion Lonvex"})->viewable);
    Activate(fusionWindow);
    ASSERT_TRUE(WaitFor([&] { return Count("shown") == 2; })) << ReadText(trace_);
    EXPECT_TRUE(handoff_run::WindowInfo({"-name", "Fusion Lonvex"})->viewable);

    // One byte ends the mode; the byte stays unread in the pipe.
    auto written = std::chrono::steady_clock::now();
    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    // Zero means a normal exit. A helper that ignores the byte is killed after 10 seconds and
    // gives -1.
    EXPECT_EQ(handoff_run::Wait(helper, 10000), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - written);
    std::cout << "ended " << ms.count() << " ms after the byte\n";
    EXPECT_EQ(Trace(trace_).back().second, "stopped");
    EXPECT_FALSE(handoff_run::WindowInfo({"-name", "Fusion Lonvex"})) << "the window is gone";
    char byte = 0;
    // Descriptor 0 of the helper was the same pipe, so a byte it had consumed would no longer be
    // here.
    EXPECT_EQ(read(pipeEnds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST_F(ProgressMode, BrokenPipeOrTheToolsEndEndsTheMode) {
    auto [fusion, fusionWindow] = OpenWindow("Autodesk Fusion", 200, 100, 640, 480);
    ASSERT_FALSE(fusionWindow.empty());
    Activate(fusionWindow);

    // The starter closes its end of the pipe.
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    pid_t helper =
        handoff_run::Start({MIVRA_HANDOFF_FUSION_PROGRAM, "--export-progress", std::to_string(fusion)}, pipeEnds[0]);
    // The helper holds its own copy of the read end. The test keeps the write end alone, so
    // closing that later is the hang-up.
    close(pipeEnds[0]);
    ASSERT_TRUE(WaitFor([&] { return Count("shown") == 1; })) << ReadText(trace_);
    close(pipeEnds[1]);
    EXPECT_EQ(handoff_run::Wait(helper, 10000), 0);
    EXPECT_EQ(Trace(trace_).back().second, "stopped");

    // The design tool ends while the pipe stays open.
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    // Without this the first helper's entry would still be counted, and the wait for one "shown"
    // would not speak of the second helper.
    fs::remove(trace_);
    helper =
        handoff_run::Start({MIVRA_HANDOFF_FUSION_PROGRAM, "--export-progress", std::to_string(fusion)}, pipeEnds[0]);
    ASSERT_TRUE(WaitFor([&] { return Count("shown") == 1; })) << ReadText(trace_);
    kill(fusion, SIGTERM);
    // Waiting also reaps the process. Until then an ended child stays as a zombie whose process id
    // still exists.
    handoff_run::Wait(fusion, 5000);
    EXPECT_EQ(handoff_run::Wait(helper, 10000), 0);
    EXPECT_EQ(Trace(trace_).back().second, "stopped");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(ProgressModeRefusal, StandardInputMustBeAPipeAndTheProcessMustOpen) {
    mivra::test::TestEnvironment env;
    env.SetVariable("MIVRA_PROGRESS_TRACE", (env.root() / "progress.trace").string());
    // Ended and reaped before use, so its id no longer names a running process.
    pid_t ended = handoff_run::Start({"/bin/true"});
    ASSERT_GT(ended, 0);
    handoff_run::Wait(ended);
    fs::path file = env.root() / "input.txt";
    std::ofstream(file) << "x";
    int fileInput = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const std::string self = std::to_string(getpid());
    // The first two rows pair a live process (the test itself) with a wrong input, the last two a
    // real pipe with a wrong process. Each exit code thus has one cause.
    struct Case {
        const char* what;
        int input;  // -1: /dev/null
        std::string pid;
        int exitCode;
    } cases[] = {
        {"standard input from /dev/null", -1, self, 20},
        {"standard input from a file", fileInput, self, 20},
        {"a process that has ended", pipeEnds[0], std::to_string(ended), 21},
        {"a process id that is not a number", pipeEnds[0], "x", 22},
    };
    for (const Case& c : cases) {
        pid_t helper = handoff_run::Start({MIVRA_HANDOFF_FUSION_PROGRAM, "--export-progress", c.pid}, c.input);
        EXPECT_EQ(handoff_run::Wait(helper, 10000), c.exitCode) << c.what;
    }
    EXPECT_FALSE(fs::exists(env.root() / "progress.trace")) << "no window";
    // Without a display the mode still watches, shows nothing, and ends.
    env.SetVariable("DISPLAY", "");
    env.SetVariable("WAYLAND_DISPLAY", "");
    env.SetVariable("QT_QPA_PLATFORM", "");
    pid_t helper = handoff_run::Start({MIVRA_HANDOFF_FUSION_PROGRAM, "--export-progress", self}, pipeEnds[0]);
    // Gives the helper time to begin watching before the pipe closes. The trace variable is still
    // set, so a window shown meanwhile would have left a file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(pipeEnds[1]);
    EXPECT_EQ(handoff_run::Wait(helper, 10000), 0);
    EXPECT_FALSE(fs::exists(env.root() / "progress.trace")) << "no window";
    close(pipeEnds[0]);
    close(fileInput);
}

}  // namespace progress_mode_test
