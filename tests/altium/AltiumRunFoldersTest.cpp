// The run folders and the run log, the running-Altium check, the command
// line's dispatch and the window placement.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "exporters/altium/AltiumExport.h"
#include "platform/ProcessInventory.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/TestEnvironment.h"

namespace altium_run_folders_test {

namespace fs = std::filesystem;
using altium_test_files::LogLines;
using altium_test_files::Read;
using altium_test_files::Write;

// Checks the parts of the helper that surround an export: where its folders lie, how its log is
// written and limited, which process names count as a running Altium, what a stray command line
// gets, and where a window is placed. Some tests call the altium_export functions directly; others
// start the built program through handoff_run and judge it by its exit status and the files it
// leaves. Each test has its own TestEnvironment, and SetUp points the log path and the message box
// file into it before the test body runs.
class AltiumRunFolders : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = env_.dataHome() / "AltiumOdbExport" / "Logs" / "bridge.log";
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
    }
    mivra::test::TestEnvironment env_;
    fs::path log_;
};

TEST_F(AltiumRunFolders, FoldersOfTheUser) {
    std::string path, message;
    ASSERT_TRUE(altium_export::LocalAppDataFolder(path, message));
    EXPECT_EQ(path, env_.dataHome().string());
    ASSERT_TRUE(altium_export::RoamingAppDataFolder(path, message));
    EXPECT_EQ(path, (env_.root() / "config").string());
    std::string temp, error;
    ASSERT_TRUE(altium_export::BridgeTempFolder(temp, error));
    EXPECT_EQ(temp, (env_.root() / "cache" / "torvane" / "PublicDocuments" / "AltiumOdbExport" / "Temp").string());
    EXPECT_EQ(altium_export::BridgeLogPath(), log_.string());
    EXPECT_FALSE(fs::exists(temp)) << "the folder is only named here";
}

TEST_F(AltiumRunFolders, LogLinesAndTheirLimits) {
    // A missing Logs folder is made with the first line; the stamp has no
    // leading zeros.
    altium_export::LogStage("Prepare begin", "SourcePCB=/b/x.PcbDoc");
    // Without details the " | " separator is left out as well, as the comparison below shows.
    altium_export::LogStage("Empty details");
    const std::string text = Read(log_);
    ASSERT_FALSE(text.empty());
    std::tm now{};
    const time_t seconds = time(nullptr);
    localtime_r(&seconds, &now);
    // tm_year counts from 1900 and tm_mon from 0. A rfind that starts at position 0 can match only
    // there, so this is a prefix test.
    EXPECT_EQ(text.rfind("[" + std::to_string(now.tm_year + 1900) + "-" + std::to_string(now.tm_mon + 1) + "-", 0), 0u);
    EXPECT_EQ(LogLines(log_),
              (std::vector<std::string>{"Stage: Prepare begin | SourcePCB=/b/x.PcbDoc", "Stage: Empty details"}));

    // A log of 1,048,000 bytes and a line of 600: the log starts over.
    Write(log_, std::string(1048000, 'a'));
    altium_export::LogStage("Long", std::string(600, 'b'));
    // The old bytes hold no line end, so a line appended to them would still count as one. The
    // size check is what proves that they are gone: 700 leaves room for the 600 characters, the
    // stamp and the stage name only.
    EXPECT_EQ(LogLines(log_).size(), 1u);
    EXPECT_LT(fs::file_size(log_), 700u);

    // A line of 10,000 characters is cut to 8,192 (UTF-16 units).
    fs::remove(log_);
    altium_export::LogStage("Cut", std::string(10000, 'c'));
    const std::string line = Read(log_);
    // The text is ASCII, so units and bytes agree. The two extra bytes are the CR LF, which is
    // added after the cut.
    EXPECT_EQ(line.size(), 8192u + 2u) << "the whole line, stamp included, is cut";
    EXPECT_EQ(line.substr(line.size() - 3), "c\r\n");

    // No LocalAppData: nothing is written and nothing fails.
    env_.SetVariable("XDG_DATA_HOME", "relative");
    env_.SetVariable("HOME", "");
    altium_export::LogStage("Lost");
}

TEST_F(AltiumRunFolders, RunningAltiumByProgramName) {
    // Copies of sleep(1) under the names of the process table's entries.
    const char* sleep = "/bin/sleep";
    if (access(sleep, X_OK) != 0) GTEST_SKIP() << "no /bin/sleep";
    struct Case {
        const char* name;
        // Whether a program of this name counts as Altium. Letter case does not matter, but the
        // whole name must match, so a further suffix or "64" in the name rules it out.
        bool counts;
    } cases[] = {{"X2.EXE", true}, {"DXP.exe", true}, {"x2.exe.bak", false}, {"dxp64.exe", false}};
    // The starting point: were an Altium seen already, the cases that expect false would fail for
    // a reason of their own.
    EXPECT_FALSE(altium_export::IsAltiumRunning());
    for (const Case& c : cases) {
        const fs::path program = env_.root() / "bin" / c.name;
        fs::create_directories(program.parent_path());
        fs::copy_file(sleep, program, fs::copy_options::overwrite_existing);
        // The 30 seconds outlast the wait below, which ends after about 400 x 5 ms = 2 s.
        pid_t pid = handoff_run::Start({program.string(), "30"});
        ASSERT_GT(pid, 0);
        // Once the process table shows the program, one check decides.
        for (int i = 0; i < 400; ++i) {
            // Until its exec the child still shows the test's own executable. Without this wait a
            // false result could just mean that the program had not started yet.
            auto process = mivra::platform::ReadProcess(static_cast<uint32_t>(pid));
            if (process && process->executablePath == program.string()) break;
            usleep(5000);
        }
        const bool seen = altium_export::IsAltiumRunning();
        EXPECT_EQ(seen, c.counts) << c.name;
        // Ended and reaped before the next case, because a leftover X2.EXE would make the later
        // names count too.
        kill(pid, SIGKILL);
        handoff_run::Wait(pid);
    }
}

TEST_F(AltiumRunFolders, CommandLinesThatNoModeTakes) {
    const std::string program = ALTIUM_ODB_EXPORT_PROGRAM;
    // The words are wrong in letter case or in number: the verb is "--install" in lower case, and
    // "--position-window" is given one word here where the window test passes two.
    const std::vector<std::vector<std::string>> lines = {
        {program},
        {program, "--INSTALL"},
        {program, "--prepare", "a", "b"},
        {program, "--wait-native", "a", "b", "c", "d"},
        {program, "--finalize"},
        {program, "--finalize-auto", "a", "1", "2"},
        {program, "--position-window", "1"},
    };
    for (const auto& words : lines) EXPECT_EQ(handoff_run::Run(words), 1) << words.size();
    std::string expected;
    // The runs append to one file, so the expected text is the same message once for each command
    // line.
    for (size_t i = 0; i < lines.size(); ++i)
        expected += "information\tAltium Lonvex\tThis helper is started by the Altium Lonvex script.\n";
    EXPECT_EQ(Read(env_.root() / "boxes.log"), expected);
    EXPECT_FALSE(fs::exists(log_)) << "nothing is logged for a command line no mode takes";
}

TEST_F(AltiumRunFolders, CentringInTheWorkArea) {
    struct Case {
        altium_export::Rect area, window;
        // First row: (1280 - 300) / 2 = 490 and (1024 - 200) / 2 = 412. Second row: 100 + 979 / 2
        // = 589 and 50 + 823 / 2 = 461. In the last two rows centring would give x = -100 and y =
        // 30 - 165 = -135, so the area's left or top edge is taken instead.
        int64_t x, y;
    } cases[] = {
        {{0, 0, 1280, 1024}, {10, 10, 310, 210}, 490, 412},
        {{100, 50, 1380, 1074}, {0, 0, 301, 201}, 589, 461},  // integer halving
        {{0, 0, 800, 600}, {0, 0, 1000, 200}, 0, 200},        // wider than the area
        {{0, 30, 800, 600}, {0, 0, 200, 900}, 300, 30},       // taller than the area
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output that is never set fails the test.
        int64_t x = -1, y = -1;
        altium_export::CenterInWorkArea(c.area, c.window, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST_F(AltiumRunFolders, PositionWindowUnderXvfb) {
    const std::string program = ALTIUM_ODB_EXPORT_PROGRAM;
    // Stands before the skips, so that it also runs where the X tools are missing.
    EXPECT_EQ(handoff_run::Run({program, "--position-window", "0", "0"}), 2);
    if (!handoff_run::OnPath("xdotool") || !handoff_run::OnPath("xwininfo"))
        GTEST_SKIP() << "xdotool or xwininfo is not installed";
    handoff_run::XvfbDisplay display;
    if (display.Display().empty()) GTEST_SKIP() << "Xvfb could not start";
    // Must be set before the client, the tools and the helper start, since they inherit it.
    env_.SetVariable("DISPLAY", display.Display());
    // A 300x200 window of another client.
    const fs::path script = env_.root() / "window.sh";
    // With exec the shell becomes xmessage, so the pid from Start is the client's own and the kill
    // below ends the window.
    Write(script, "#!/bin/sh\nexec xmessage -geometry 300x200+5+7 'centre me' 2>/dev/null\n");
    if (!handoff_run::OnPath("xmessage")) GTEST_SKIP() << "xmessage is not installed";
    fs::permissions(script, fs::perms::owner_all);
    pid_t client = handoff_run::Start({script.string()});
    auto [found, window] =
        handoff_run::Capture({"xdotool", "search", "--sync", "--limit", "1", "--name", "xmessage"}, 10000);
    while (!window.empty() && window.back() == '\n') window.pop_back();
    if (found != 0 || window.empty()) {
        kill(client, SIGKILL);
        handoff_run::Wait(client);
        GTEST_SKIP() << "no test window appeared";
    }
    // xwininfo reads the window back: its outer corner, inside size and border.
    auto value = [](const std::string& info, const std::string& key) {
        // The search respects case, so "Width:" does not hit "Border width:". stoi skips the
        // blanks before the number and stops after its digits; a missing key gives -1.
        size_t at = info.find(key + ":");
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size() + 1));
    };
    const std::string before = handoff_run::Capture({"xwininfo", "-id", window}).second;
    EXPECT_EQ(handoff_run::Run({program, "--position-window", window, "0"}), 0);
    const std::string after = handoff_run::Capture({"xwininfo", "-id", window}).second;
    kill(client, SIGKILL);
    handoff_run::Wait(client);
    // The outer rectangle (border included) is centred on the 1280x1024
    // screen (no window manager, no panels); the size stays.
    const int border = value(after, "Border width");
    // With a border of 1, for example, a 300x200 window measures 302x202 outside, and its corner
    // belongs at 489, 411.
    const int width = value(after, "Width") + 2 * border, height = value(after, "Height") + 2 * border;
    EXPECT_EQ(value(after, "Width"), value(before, "Width"));
    EXPECT_EQ(value(after, "Absolute upper-left X"), (1280 - width) / 2) << after;
    EXPECT_EQ(value(after, "Absolute upper-left Y"), (1024 - height) / 2) << after;
}

}  // namespace altium_run_folders_test
