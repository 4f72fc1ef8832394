// End to end into the real Mivra: the stand-in script exports the corpus's
// ODB++ job through AltiumOdbExport, and Mivra, running offscreen with the
// test's folders, imports the archive that arrives at its mailslot; with no
// Mivra running, the program starts it with the request.  What Mivra did is
// read from its debug log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "bridgecommon/BridgeTargetSettings.h"
#include "exporters/altium/AltiumExport.h"
#include "platform/ProcessInventory.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/app/ArrivedBoard.h"
#include "tests/app/MivraProcess.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/ExportArchiveName.h"
#include "tests/support/TestEnvironment.h"

namespace altium_mivra_end_to_end_test {

namespace fs = std::filesystem;
using altium_test_files::Read;
using altium_test_files::Write;

class AltiumMivraEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the optional is
        // dereferenced only when the corpus exists.
        std::optional<fs::path> corpus = mivra::test::CorpusPath("odbpp/stage-test-ok/odb");
        if (!corpus) GTEST_SKIP() << "the ODB++ corpus (../shared/corpus/odbpp) is absent";
        if (!handoff_run::OnPath("zip")) GTEST_SKIP() << "zip is not installed";
        job_ = *corpus;
        env_.SetVariable("DISPLAY", "");
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
        data_ = env_.dataHome() / "AltiumOdbExport";
        Write(data_ / "Runtime" / "Bridge.OutJob", Read(mivra::test::TestDataPath("altium/Bridge.OutJob")));
        board_ = env_.root() / "designs" / "Stage.PcbDoc";
        Write(board_, "board");
        // The listener opens before a test starts any process, so that Mivra's first lines are not
        // lost.
        ASSERT_TRUE(log_.Open());
    }

    void WriteTarget(const std::string& mailslot) {
        torvane::bridge::TBridgeTargetSettings settings;
        settings.Enabled = true;
        settings.ProgramName = "Mivra";
        settings.ExecutablePath = MIVRA_PROGRAM_PATH;
        // The program puts the archive's path in place of %ODBPP%, and the quotes keep a path with
        // blanks in one argument. They do not reach Mivra: the second test finds the plain word
        // "-open-odbpp:" followed by the path.
        settings.Arguments = "-open-odbpp:\"%ODBPP%\"";
        settings.MailslotName = mailslot;
        std::string error;
        ASSERT_TRUE(torvane::bridge::WriteBridgeTargetSettings((data_ / "settings.ini").string(), settings, error))
            << error;
    }

    std::vector<std::string> StandIn() {
        std::string temp, error;
        if (!altium_export::BridgeTempFolder(temp, error)) return {};
        // The work folder takes the name of the board's folder: designs/a/Stage.PcbDoc works in
        // altium/a and designs/b/Stage.PcbDoc in altium/b, so two runs at once do not share it.
        const fs::path work = env_.root() / "altium" / board_.parent_path().filename();
        return {"/bin/bash",
                ALTIUM_STANDIN_SCRIPT,
                ALTIUM_ODB_EXPORT_PROGRAM,
                board_.string(),
                job_.string(),
                work.string(),
                temp,
                "15000"};
    }
    // Blocks until the script ends and gives its exit status; -1 means that the temporary folder
    // could not be determined and nothing was started.
    int RunStandIn() {
        const std::vector<std::string> arguments = StandIn();
        return arguments.empty() ? -1 : handoff_run::Run(arguments, 60000);
    }
    // Returns while the script is still running, so the caller has to collect it with
    // handoff_run::Wait.
    pid_t StartStandIn() {
        const std::vector<std::string> arguments = StandIn();
        return arguments.empty() ? -1 : handoff_run::Start(arguments);
    }

    // The archive of the board's export that appeared since `before` was
    // listed.
    fs::path NewArchive(const std::vector<fs::path>& before) {
        // Archives are compared by whole path, and the first one not in `before` is returned; an
        // empty path means that nothing new has appeared, which callers poll for or assert on.
        for (const fs::path& archive : mivra::test::ExportArchivesOf(data_ / "ODBpp", "Stage"))
            if (std::find(before.begin(), before.end(), archive) == before.end()) return archive;
        return {};
    }

    // The identity of the job the stand-in wrote for the board.
    std::string JobOfBoard() {
        // The board's path goes into the digest, so the same corpus job has to be digested
        // separately for each board.
        return mivra::test::DigestOfJobForBoard(job_, board_.string(), env_.root() / "expected");
    }

    mivra::test::TestEnvironment env_;
    mivra::test::LogListener log_;
    fs::path job_, data_, board_;
};

// Two boards of one name in two folders, the second exported while Mivra
// imports the first: each archive has a name of its own, Mivra imports both,
// each the job of its board, and the designer is told what came in.
TEST_F(AltiumMivraEndToEnd, TheRunningMivraImportsEachExportOfBoardsOfOneName) {
    mivra::test::MivraProcess mivra({}, {});
    ASSERT_TRUE(mivra.started());
    // The window must be open before the mailslot is looked up and written to the settings; the
    // exports then reach this instance.
    ASSERT_TRUE(log_.WaitFor("Main window opened\r\n")) << log_.Text();
    const std::string mailslot = mivra::test::WaitForBridgeMailslot(env_.runtimeDir(), std::chrono::seconds(10));
    ASSERT_FALSE(mailslot.empty()) << "Mivra announced no bridge mailslot";
    WriteTarget(mailslot);
    env_.SetVariable("FAKE_ALTIUM_CHUNK_PAUSE", "0.05");

    // Both files have the stem Stage, so both archives appear in the same listing and only the
    // exclusion in NewArchive tells the second from the first.
    const fs::path boards[] = {env_.root() / "designs" / "a" / "Stage.PcbDoc",
                               env_.root() / "designs" / "b" / "Stage.PcbDoc"};
    Write(boards[0], "board a");
    Write(boards[1], "board b");
    board_ = boards[0];
    const pid_t first = StartStandIn();
    fs::path archives[2];
    // Up to 600 rounds with a pause of 50 ms give the archive about 30 seconds to appear.
    for (int poll = 0; poll < 600 && archives[0].empty(); ++poll) {
        archives[0] = NewArchive({});
        if (archives[0].empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(archives[0].empty()) << "no archive of the first board";
    // The second export starts only once Mivra has logged the first archive, which makes the two
    // overlap.
    ASSERT_TRUE(log_.WaitFor("Bridge import: '" + archives[0].string() + "'")) << log_.Text();
    board_ = boards[1];
    const pid_t second = StartStandIn();
    EXPECT_EQ(handoff_run::Wait(first, 60000), 0);
    EXPECT_EQ(handoff_run::Wait(second, 60000), 0);
    archives[1] = NewArchive({archives[0]});
    ASSERT_FALSE(archives[1].empty()) << "no archive of the second board";

    // Both texts are read after the two scripts have ended, so they cover both deliveries.
    const std::string text = log_.Text(), boxes = Read(env_.root() / "boxes.log");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(boards[i].string());
        board_ = boards[i];
        // Delivered means imported: the import is in the log already.
        const int items = mivra::test::BridgeImportedItems(text, archives[i].string());
        EXPECT_GT(items, 0) << text;
        EXPECT_EQ(mivra::test::JobDigestAt(archives[i], env_.root() / "arrived"), JobOfBoard());
        // The doubled backslashes match a literal backslash and n, as the box log keeps each
        // message on one line. The count comes from Mivra's own log, so the message and the import
        // must agree on it.
        EXPECT_NE(boxes.find("information\tAltium Lonvex\tODB++ export delivered.\\n\\nBoard: " + board_.string() +
                             "\\n\\nMivra imported the job: " + std::to_string(items) + " items, "),
                  std::string::npos)
            << boxes;
    }
    EXPECT_TRUE(mivra.Running());
}

TEST_F(AltiumMivraEndToEnd, WithoutMivraRunningTheProgramStartsItWithTheRequest) {
    // The settings name the mailslot of an instance that has ended.
    WriteTarget("Torvane.ODBpp.4000000");
    // Mivra is started by the program here, not by the test, so its settings have to be in the
    // environment before the script runs.
    env_.SetVariable("QT_QPA_PLATFORM", "offscreen");
    env_.SetVariable("MIVRA_PROGRAM_FILES_DIR", fs::path(MIVRA_PROGRAM_PATH).parent_path().string());
    env_.SetVariable("MIVRA_AUTOCLOSE_MS", "120000");
    EXPECT_EQ(RunStandIn(), 0);
    ASSERT_TRUE(log_.WaitFor("Main window opened\r\n")) << log_.Text();

    // Other copies of the same executable may be running on the machine; the runtime folder in the
    // environment picks out the one this test caused.
    const std::string marker = "XDG_RUNTIME_DIR=" + env_.runtimeDir().string();
    std::vector<mivra::platform::ProcessInfo> started;
    for (const mivra::platform::ProcessInfo& process : mivra::platform::ProcessesRunning(MIVRA_PROGRAM_PATH)) {
        // Entries in /proc/<pid>/environ end in NUL, hence the delimiter. If the file cannot be
        // opened the loop does not run, and that process is not counted.
        std::ifstream in("/proc/" + std::to_string(process.pid) + "/environ", std::ios::binary);
        for (std::string entry; std::getline(in, entry, '\0');)
            if (entry == marker) started.push_back(process);
    }
    ASSERT_EQ(started.size(), 1u);
    std::ifstream in("/proc/" + std::to_string(started[0].pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
    const fs::path target = NewArchive({});
    ASSERT_EQ(words.size(), 6u);
    // The reply mailslot's suffix is not known in advance, so only the prefix is checked; the word
    // is then removed so that the other five can be compared exactly.
    EXPECT_EQ(words.back().rfind("-reply:Torvane.ODBpp.Reply.", 0), 0u) << words.back();
    words.pop_back();
    EXPECT_EQ(words, (std::vector<std::string>{MIVRA_PROGRAM_PATH, "-bridge:AltiumDesigner", "-bridge-version:0.2.3",
                                               "-open-odbpp:" + target.string(), "-space:1.5mil"}));
    // The result is kept and asserted only after the kill below, because a failing ASSERT leaves
    // the test at once and Mivra would go on running.
    const bool imported = log_.WaitFor("Bridge import of '" + target.string() + "'", std::chrono::seconds(120));
    const std::string text = log_.Text();
    // A pid can pass to another process once its owner has ended, so it is checked before the
    // signal is sent.
    for (const mivra::platform::ProcessInfo& process : started)
        if (mivra::platform::IsStillRunning(process)) kill(static_cast<pid_t>(process.pid), SIGKILL);
    ASSERT_TRUE(imported) << text;
    EXPECT_GT(mivra::test::BridgeImportedItems(text, target.string()), 0) << text;
    EXPECT_TRUE(mivra::test::BoardArrived(text, env_.root() / "arrived", JobOfBoard()));
}

}  // namespace altium_mivra_end_to_end_test
