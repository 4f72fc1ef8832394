// End to end into the real Mivra: the stand-in script exports the corpus's
// ODB++ job through AltiumOdbExport, and Mivra, running offscreen with the
// test's folders, imports the archive that arrives at its mailslot; with no
// Mivra running, the program starts it with the request.  What Mivra did is
// read from its debug log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "bridgecommon/BridgeTargetSettings.h"
#include "exporters/altium/AltiumExport.h"
#include "platform/ProcessInventory.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/app/ArrivedBoard.h"
#include "tests/app/MivraProcess.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/TestEnvironment.h"

namespace altium_mivra_end_to_end_test {

namespace fs = std::filesystem;
using altium_test_files::Read;
using altium_test_files::Write;

class AltiumMivraEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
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
        target_ = data_ / "ODBpp" / "Stage.zip";
        ASSERT_TRUE(log_.Open());
    }

    void WriteTarget(const std::string& mailslot) {
        torvane::bridge::TBridgeTargetSettings settings;
        settings.Enabled = true;
        settings.ProgramName = "Mivra";
        settings.ExecutablePath = MIVRA_PROGRAM_PATH;
        settings.Arguments = "-open-odbpp:\"%ODBPP%\"";
        settings.MailslotName = mailslot;
        std::string error;
        ASSERT_TRUE(torvane::bridge::WriteBridgeTargetSettings((data_ / "settings.ini").string(), settings, error))
            << error;
    }

    int RunStandIn() {
        std::string temp, error;
        if (!altium_export::BridgeTempFolder(temp, error)) return -1;
        return handoff_run::Run({"/bin/bash", ALTIUM_STANDIN_SCRIPT, ALTIUM_ODB_EXPORT_PROGRAM, board_.string(),
                                 job_.string(), (env_.root() / "altium").string(), temp, "15000"},
                                60000);
    }

    // The identity of the job the stand-in wrote for the board.
    std::string JobOfBoard() {
        return mivra::test::DigestOfJobForBoard(job_, board_.string(), env_.root() / "expected");
    }

    mivra::test::TestEnvironment env_;
    mivra::test::LogListener log_;
    fs::path job_, data_, board_, target_;
};

TEST_F(AltiumMivraEndToEnd, TheRunningMivraImportsTheExportedJob) {
    mivra::test::MivraProcess mivra({}, {});
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log_.WaitFor("Main window opened\r\n")) << log_.Text();
    const std::string mailslot = mivra::test::WaitForBridgeMailslot(env_.runtimeDir(), std::chrono::seconds(10));
    ASSERT_FALSE(mailslot.empty()) << "Mivra announced no bridge mailslot";
    WriteTarget(mailslot);

    EXPECT_EQ(RunStandIn(), 0);
    ASSERT_TRUE(log_.WaitFor("Bridge import of '" + target_.string() + "'", std::chrono::seconds(120))) << log_.Text();
    EXPECT_GT(mivra::test::BridgeImportedItems(log_.Text(), target_.string()), 0) << log_.Text();
    EXPECT_TRUE(mivra::test::BoardArrived(log_.Text(), env_.root() / "arrived", JobOfBoard()));
    EXPECT_EQ(Read(env_.root() / "boxes.log"), "") << "nothing is shown when Mivra took the job";
    EXPECT_TRUE(mivra.Running());
}

TEST_F(AltiumMivraEndToEnd, WithoutMivraRunningTheProgramStartsItWithTheRequest) {
    // The settings name the mailslot of an instance that has ended.
    WriteTarget("Torvane.ODBpp.4000000");
    env_.SetVariable("QT_QPA_PLATFORM", "offscreen");
    env_.SetVariable("MIVRA_PROGRAM_FILES_DIR", fs::path(MIVRA_PROGRAM_PATH).parent_path().string());
    env_.SetVariable("MIVRA_AUTOCLOSE_MS", "120000");
    EXPECT_EQ(RunStandIn(), 0);
    ASSERT_TRUE(log_.WaitFor("Main window opened\r\n")) << log_.Text();

    const std::string marker = "XDG_RUNTIME_DIR=" + env_.runtimeDir().string();
    std::vector<mivra::platform::ProcessInfo> started;
    for (const mivra::platform::ProcessInfo& process : mivra::platform::ProcessesRunning(MIVRA_PROGRAM_PATH)) {
        std::ifstream in("/proc/" + std::to_string(process.pid) + "/environ", std::ios::binary);
        for (std::string entry; std::getline(in, entry, '\0');)
            if (entry == marker) started.push_back(process);
    }
    ASSERT_EQ(started.size(), 1u);
    std::ifstream in("/proc/" + std::to_string(started[0].pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
    EXPECT_EQ(words, (std::vector<std::string>{MIVRA_PROGRAM_PATH, "-bridge:AltiumDesigner", "-bridge-version:0.2.3",
                                               "-open-odbpp:" + target_.string(), "-space:1.5mil"}));
    const bool imported = log_.WaitFor("Bridge import of '" + target_.string() + "'", std::chrono::seconds(120));
    const std::string text = log_.Text();
    for (const mivra::platform::ProcessInfo& process : started)
        if (mivra::platform::IsStillRunning(process)) kill(static_cast<pid_t>(process.pid), SIGKILL);
    ASSERT_TRUE(imported) << text;
    EXPECT_GT(mivra::test::BridgeImportedItems(text, target_.string()), 0) << text;
    EXPECT_TRUE(mivra::test::BoardArrived(text, env_.root() / "arrived", JobOfBoard()));
}

}  // namespace altium_mivra_end_to_end_test
