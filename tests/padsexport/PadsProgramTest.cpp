// PadsOdbExport as it ships, against the stand-in editor: a launcher starts
// a real worker, which exports through the engine route, checks the job and
// hands it to a mailslot receiver; a worker's failure reaches the launcher's
// box; a hanging editor gives the time-out sentence, keeps the guard and
// sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "bridgecommon/OdbJobCheck.h"
#include "platform/ProcessStart.h"
#include "tests/padsexport/PadsTestSupport.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/UndeliveredAnswers.h"

namespace padsexport_test {

namespace {

class PadsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        env_.SetVariable("QT_QPA_PLATFORM", "offscreen");
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
        state_ = env_.dataHome() / "PadsOdbExport";
        fs::create_directories(state_);
        design_ = env_.root() / "boards" / "Board.pcb";
        mivra::test::WriteFileInFolders(design_, "design");
        WritePadsJob(env_.root() / "fixture-job");
        mailslot_ = mivra_.MailslotName();
        ASSERT_TRUE(mivra_.Open());
        // The default target settings: this test program stands for Mivra.
        mivra::test::WriteFileBytes(
            state_ / "BridgeTarget.ini",
            "[AfterExport]\r\nEnabled=1\r\nProgramName=Mivra\r\nExecutablePath=" +
                fs::read_symlink("/proc/self/exe").string() +
                "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" + mailslot_ + "\r\n");
    }

    std::map<std::string, std::string> Scenario(std::map<std::string, std::string> changes = {}) {
        std::map<std::string, std::string> scenario{{"design", design_.string()},
                                                    {"job", (env_.root() / "fixture-job").string()},
                                                    {"layer_count", "2"},
                                                    {"components", "2"},
                                                    {"fabrication", "TOP,BOTTOM"},
                                                    {"assembly", "ASSY"}};
        for (auto& [key, value] : changes) scenario[key] = value;
        return scenario;
    }

    int RunProgram(const std::vector<std::string>& words, int timeoutMs = 120000) {
        std::vector<std::string> arguments{MIVRA_PADS_PROGRAM};
        arguments.insert(arguments.end(), words.begin(), words.end());
        const mivra::platform::ProgramRun run = mivra::platform::RunAndWait(arguments, "", timeoutMs);
        return run.exitKnown ? static_cast<int>(run.exitCode) : -1;
    }

    std::string Boxes() {
        std::error_code error;
        return fs::exists(env_.root() / "boxes.log", error) ? ReadText(env_.root() / "boxes.log") : std::string();
    }

    fs::path OnlyRun() {
        std::vector<fs::path> runs;
        for (const auto& entry : fs::directory_iterator(state_ / "Runs")) runs.push_back(entry.path());
        return runs.size() == 1 ? runs.front() : fs::path();
    }

    mivra::test::TestEnvironment env_;
    fs::path state_;
    fs::path design_;
    std::string mailslot_;
    // The running Mivra: it takes each request and answers that it imported it.
    mivra::test::AnsweringMivra mivra_{"received|imported: 2 items, 2 layers"};
    // Whether the running Mivra took a request within the wait.
    bool Requested(int waitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (mivra_.Requests().empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !mivra_.Requests().empty();
    }
};

}  // namespace

TEST_F(PadsProgram, LauncherWorkerExportAndHandOff) {
    StandinLayout layout(env_, Scenario());
    ASSERT_TRUE(layout.Ready());
    EXPECT_EQ(RunProgram({"--experimental-com-export"}), 0) << Boxes();
    EXPECT_EQ(Boxes(),
              "information\tPADS Lonvex\tPADS design exported.\\n\\nMivra imported the job: 2 items, 2 layers.\n");
    const fs::path run = OnlyRun();
    ASSERT_FALSE(run.empty());
    const std::string job = run.string() + "/native/job.odb";
    ASSERT_EQ(mivra_.Requests().size(), 1u);
    EXPECT_EQ(mivra_.Requests()[0], "-bridge-version:\"0.1.2\" -bridge:\"PADS\" -open-odbpp:\"" + job + "\"");
    EXPECT_EQ(ReadText(run / "ready.txt"), job);
    EXPECT_EQ(ReadText(run / "completed-guard.txt"), run.string());
    EXPECT_FALSE(fs::exists(state_ / "pending.txt"));
    const std::string runLog = ReadText(run / "bridge.log");
    for (const char* line : {"VALIDATED copper=2 CMP=2 TOP=2 PKG=2", "HANDOFF mailslot: ",
                             "Mivra imported the job: 2 items, 2 layers.", "EXPORT_VALIDATED and imported by Mivra."})
        EXPECT_NE(runLog.find(line), std::string::npos) << line << "\n" << runLog;
}

// --validate on the corpus job: the program's summary line carries the
// counts that the job check's corpus test compares with awk and grep.
TEST_F(PadsProgram, ValidatesTheCorpusJob) {
    const auto corpus = mivra::test::CorpusPath("odbpp/stage-test-ok/odb");
    if (!corpus || !fs::is_directory(*corpus)) GTEST_SKIP() << "the ODB++ corpus (../shared/corpus/odbpp) is absent";
    std::string expected;
    odb_check::ValidatePadsJob(corpus->string(), -1, -1, [&expected](const std::string& line) { expected = line; });
    EXPECT_EQ(RunProgram({"--quiet", "--validate", corpus->string()}), 0);
    const std::string log = ReadText(state_ / "Logs/bridge.log");
    EXPECT_NE(log.find("] " + expected + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(Boxes(), "");
}

TEST_F(PadsProgram, WorkerFailureReachesTheLaunchersBox) {
    // The editor reports one warning: the worker refuses and keeps the guard;
    // its error.txt becomes the launcher's message.
    StandinLayout layout(env_, Scenario({{"errors", "1"}}));
    ASSERT_TRUE(layout.Ready());
    EXPECT_EQ(RunProgram({"--experimental-com-export"}), 1);
    const std::string sentence = "Native exporter reported errors/warnings; inspect retained native logs. No handoff.";
    EXPECT_EQ(Boxes(), "warning\tPADS Lonvex\t" + sentence + "\n");
    const fs::path run = OnlyRun();
    EXPECT_EQ(ReadText(run / "error.txt"), sentence);
    EXPECT_TRUE(fs::exists(state_ / "pending.txt"));
    EXPECT_FALSE(Requested(0));

    // The next worker refuses at once because of the guard.
    fs::remove(env_.root() / "boxes.log");
    EXPECT_EQ(RunProgram({"--experimental-com-export"}), 1);
    EXPECT_EQ(Boxes(), "warning\tPADS Lonvex\tPending operation requires reviewed recovery; do not delete its guard.\n");
}

// A job that its check refuses never reaches Mivra: the worker refuses with
// the check's sentence, which is the launcher's box, and sends nothing.
TEST_F(PadsProgram, JobThatItsCheckRefusesIsNotHandedOver) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> scenario;
        std::function<void(const fs::path&)> damage;
        const char* refusal;  // the box's sentence, or its beginning for "...: " texts
    };
    const fs::path damaged = env_.root() / "damaged-job";
    const Case cases[] = {
        {"the active PCB has four copper layers",
         {{"layer_count", "4"}},
         [](const fs::path&) {},
         "Native copper count differs from active PCB."},
        {"the job has no board profile",
         {},
         [](const fs::path& job) { fs::remove(job / "steps/pcb/profile"); },
         "Required file missing: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(damaged);
        fs::copy(env_.root() / "fixture-job", damaged, fs::copy_options::recursive);
        c.damage(damaged);
        std::map<std::string, std::string> scenario = c.scenario;
        scenario["job"] = damaged.string();
        StandinLayout layout(env_, Scenario(scenario));
        ASSERT_TRUE(layout.Ready());
        fs::remove(env_.root() / "boxes.log");
        EXPECT_EQ(RunProgram({"--experimental-com-export"}), 1);
        EXPECT_FALSE(Requested(500)) << "a refused job was handed over";
        EXPECT_EQ(Boxes().rfind(std::string("warning\tPADS Lonvex\t") + c.refusal, 0), 0u) << Boxes();
        // The refusal keeps its guard for review; the next case starts afresh.
        EXPECT_TRUE(fs::exists(state_ / "pending.txt"));
        fs::remove(state_ / "pending.txt");
        fs::remove_all(state_ / "Runs");
    }
}

TEST_F(PadsProgram, HangingEditorTimesOutKeepsTheGuardAndSendsNothing) {
    // The engine's Go takes 8 s; the launcher's limit is shortened to 1.5 s.
    env_.SetVariable("MIVRA_TEST_PADS_WORKER_LIMIT_MS", "1500");
    StandinLayout layout(env_, Scenario({{"go_sleep_ms", "8000"}}));
    ASSERT_TRUE(layout.Ready());
    EXPECT_EQ(RunProgram({"--experimental-com-export"}), 1);
    EXPECT_EQ(Boxes(),
              "warning\tPADS Lonvex\tNative operation timed out. Close Layout normally and wait for its exporter/Bridge "
              "worker, then use --recover. Output and pending guard retained.\n");
    const fs::path run = OnlyRun();
    EXPECT_EQ(ReadText(run / "cancel-requested.txt"), "Native operation exceeded 180 seconds. No handoff allowed.\n");
    EXPECT_EQ(ReadText(run / "decision.txt"), "cancel");
    // The worker goes on until Go returns, then refuses to hand off.  Generous
    // bound: the editor takes 8 s, a loaded machine may take much longer.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(run / "error.txt"); }, 120000));
    EXPECT_EQ(ReadText(run / "error.txt"), "Export timed out: result retained, no handoff.");
    EXPECT_TRUE(fs::exists(state_ / "pending.txt"));
    EXPECT_FALSE(fs::exists(run / "ready.txt"));
    EXPECT_FALSE(Requested(500));
}

// A job Mivra did not import is no delivery: the launcher's box names
// Mivra's reason, or that Mivra did not answer in time, and its exit code is
// kNotDeliveredExitCode.
TEST_F(PadsProgram, AJobMivraDidNotImportIsNotDelivered) {
    env_.SetVariable("MIVRA_TEST_HANDOFF_ANSWER_MS", "1000");
    StandinLayout layout(env_, Scenario());
    ASSERT_TRUE(layout.Ready());
    const std::string settings = ReadText(state_ / "BridgeTarget.ini");
    for (const mivra::test::UndeliveredAnswer& c : mivra::test::UndeliveredAnswers()) {
        SCOPED_TRACE(c.why);
        mivra_.SetAnswers(c.answers);
        env_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", c.answers);
        // Not running: the settings name a Mivra that has ended, and the
        // program started in its place answers.
        mivra::test::WriteFileBytes(
            state_ / "BridgeTarget.ini",
            c.running ? settings
                      : "[AfterExport]\r\nEnabled=1\r\nProgramName=Mivra\r\nExecutablePath=" MIVRA_BINARY_DIR
                        "/tests/standins/argvrecorder/ArgvRecorder\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\n"
                        "MailslotName=Torvane.ODBpp.4000000\r\n");
        fs::remove(env_.root() / "boxes.log");
        EXPECT_EQ(RunProgram({"--experimental-com-export"}), pads_export::kNotDeliveredExitCode);
        EXPECT_EQ(Boxes(), "warning\tPADS Lonvex\t" + c.why + "\n");
        fs::remove(state_ / "pending.txt");
        fs::remove_all(state_ / "Runs");
    }
}

TEST_F(PadsProgram, MenuExportRunsTheDialogRouteAndHandsOff) {
    WriteSetupFiles(design_);
    StandinLayout layout(env_, Scenario({{"config", (design_.parent_path() / "Config").string()}}));
    ASSERT_TRUE(layout.Ready());
    mivra::test::WriteFileBytes(state_ / "Menu.ini", "[Menu]\r\nTargetSettings=\r\nExportOnly=0\r\n");
    const uint32_t window = static_cast<uint32_t>(layout.ProcessId()) + 0x10000u;
    EXPECT_EQ(RunProgram({"--menu-export", "--caller-hwnd", std::to_string(window)}), 0) << Boxes();
    EXPECT_EQ(Boxes(),
              "information\tPADS Lonvex\tPADS design exported.\\n\\nMivra imported the job: 2 items, 2 layers.\n");
    const fs::path run = OnlyRun();
    ASSERT_FALSE(run.empty());
    ASSERT_EQ(mivra_.Requests().size(), 1u);
    EXPECT_EQ(mivra_.Requests()[0],
              "-bridge-version:\"0.1.2\" -bridge:\"PADS\" -open-odbpp:\"" + run.string() + "/native/job.odb\"");
    EXPECT_TRUE(fs::exists(run / "gui-settings-restored.txt"));
    EXPECT_EQ(ReadText(design_.parent_path() / "Config" / "ODBSetup.eocf"), kReviewedProfile);
    const std::string stateLog = ReadText(state_ / "Logs/bridge.log");
    EXPECT_NE(stateLog.find("MENU caller=" + std::to_string(window) + " pid=" + std::to_string(layout.ProcessId())),
              std::string::npos);
    EXPECT_NE(stateLog.find("GUI native export complete, profile restored."), std::string::npos) << stateLog;
}

}  // namespace padsexport_test
