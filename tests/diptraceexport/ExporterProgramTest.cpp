// DipTraceOdbExport as built: the plug-in road from the stand-in DipTrace to
// a running Mivra's mailslot, the lock that keeps a second operation out,
// the direct export, and the command-line table with its messages.
#include <gtest/gtest.h>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/PendingGuard.h"
#include "exporters/diptrace/ProcessIdentity.h"
#include "platform/Mailslot.h"
#include "platform/NamedMutex.h"
#include "platform/ProcessStart.h"
#include "tests/diptraceexport/DipTraceTestTools.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/BoardJob.h"

namespace diptrace_test {
namespace program_test {

// The tests run the exporter as a separate program and judge it from outside: by its exit code,
// the message boxes logged to boxes.log, the shared bridge.log, and the run folders and guard left
// in the data folder. SetUp sets the variables before a test starts any program, because a child
// process gets its environment when it starts. Plug-in launches go through StandInDipTrace, while
// Run covers the direct command lines and the worker's own entry.
class ExporterProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", Boxes().string());
        environment_.SetVariable("QT_QPA_PLATFORM", "offscreen");
        environment_.SetVariable("DISPLAY", "");
        // Some tests write BridgeTarget.ini or a guard here before the exporter has run for the
        // first time, so the folder is made up front.
        fs::create_directories(DataFolder());
    }
    fs::path Boxes() { return environment_.root() / "boxes.log"; }
    fs::path DataFolder() { return diptrace_bridge::BridgeDataFolder(); }
    // The program path goes in front of the words, so a caller lists just what follows the program
    // name. The call returns after the exporter has ended, so its boxes and logs can be read
    // straight away.
    int Run(const std::vector<std::string>& words) {
        std::vector<std::string> arguments{ExporterProgram().string()};
        arguments.insert(arguments.end(), words.begin(), words.end());
        return mivra::platform::RunProgram(arguments, 60000);
    }
    std::string SharedLog() { return ReadText(DataFolder() / "Logs" / "bridge.log"); }
    // A design snapshot, as DipTrace's second plug-in call would pass it.
    std::string SecondSnapshot() {
        const fs::path snapshot = environment_.root() / "second.xml";
        fs::copy_file(fs::path(MIVRA_TEST_DATA_DIR) / "diptrace/snapshot-mil.xml", snapshot,
                      fs::copy_options::overwrite_existing);
        return snapshot.string();
    }
    // Gives an empty list when the Runs folder was never made, which lets a test assert that no
    // run was started. The directory order is unspecified, so callers take runs[0] only after
    // asserting that there is exactly one.
    std::vector<fs::path> Runs() {
        std::vector<fs::path> runs;
        if (fs::exists(DataFolder() / "Runs"))
            for (const auto& entry : fs::directory_iterator(DataFolder() / "Runs")) runs.push_back(entry.path());
        return runs;
    }
    // ExecutablePath is this test program, because the mailslot is held by the test process in
    // Mivra's place. The exporter fills in %ODBPP% with the path of the job, as the request
    // checked in the plug-in test shows.
    void RegisterMivra(const std::string& mailslot) {
        WriteText(DataFolder() / "BridgeTarget.ini",
                  "[AfterExport]\r\nEnabled=1\r\nExecutablePath=" + fs::read_symlink("/proc/self/exe").string() +
                      "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" + mailslot + "\r\n");
    }
    mivra::test::TestEnvironment environment_;
};

TEST_F(ExporterProgramTest, PluginRoadEndsInMivrasMailslot) {
    // The answer's second part comes back at the end of this test as the text of the designer's
    // message box, so the two have to be changed together.
    mivra::test::AnsweringMivra mivra("received|imported: 2 items, 2 layers");
    ASSERT_TRUE(mivra.Open());
    RegisterMivra(mivra.MailslotName());
    const fs::path snapshot = environment_.root() / "design.xml";
    fs::copy_file(fs::path(MIVRA_TEST_DATA_DIR) / "diptrace/snapshot-mil.xml", snapshot);

    StandInDipTrace dipTrace(environment_, {}, {"--plugin", ExporterProgram().string(), snapshot.string()});
    ASSERT_NE(dipTrace.pid(), 0u);
    // The test is not the parent of the launcher or of the worker and cannot wait for either to
    // exit, so it polls for the request. The shared log is printed on a timeout to show how far
    // the export came.
    ASSERT_TRUE(WaitFor([&] { return !mivra.Requests().empty(); }, 60000)) << SharedLog();
    const std::vector<fs::path> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    const fs::path run = runs[0];
    const std::string job = (run / "ready" / "job.odb").string();
    // The path handed over is the prepared copy under ready, not the raw export. The clearance is
    // given in millimetres: 0.2032 mm is 8 mil, as 8 x 0.0254 = 0.2032.
    EXPECT_EQ(mivra.Requests()[0],
              "-bridge-version:\"0.1.1\" -bridge:\"DipTrace\" -open-odbpp:\"" + job + "\" -space:0.2032mm");

    // The request can arrive while the worker is still finishing, so the file checks wait for its
    // RESULT line. They rely on the guard having left pending.txt by the time that line is
    // written.
    ASSERT_TRUE(
        WaitFor([&] { return ReadText(run / "bridge.log").find("RESULT mailslot") != std::string::npos; }, 20000));
    EXPECT_FALSE(fs::exists(DataFolder() / "pending.txt"));
    // Position 0 means the file begins with the process id. The space after it keeps a longer id
    // with the same first digits from matching.
    EXPECT_EQ(ReadText(run / "completed-guard.txt").find(std::to_string(dipTrace.pid()) + " "), 0u);
    EXPECT_EQ(ReadText(run / "ready.txt"), job + "\n");
    EXPECT_TRUE(fs::is_regular_file(run / "live-snapshot.xml"));
    // The job handed over is the one DipTrace wrote for its board, less the
    // two omitted placeholder files.
    const fs::path written = environment_.root() / "written-job";
    ASSERT_TRUE(mivra::test::WriteJobForBoard(FixtureJob(), written, dipTrace.board().string()));
    EXPECT_EQ(ShellOutput("diff -r '" + written.string() + "' '" + job + "' | wc -l"), "2\n");
    // The launcher and the worker wrote the run log under their own ids.
    const std::string runLog = ReadText(run / "bridge.log");
    std::set<std::string> pids;
    // " pid=" is five characters long, so the id starts at at + 5 and runs up to the next closing
    // bracket. The ++at moves the search past the match just read. The set folds repeated ids
    // together, which leaves one entry for each process that wrote to the log.
    for (size_t at = 0; (at = runLog.find(" pid=", at)) != std::string::npos; ++at)
        pids.insert(runLog.substr(at + 5, runLog.find(']', at) - at - 5));
    EXPECT_EQ(pids.size(), 2u) << runLog;
    for (const char* line : {"PLUGIN launcher exits before any native UI command.", "SNAPSHOT copper=2 components=3",
                             "VALIDATED job=", "PREPARED byte-identical", "SPACE handoff=0.2032mm"})
        EXPECT_NE(runLog.find(line), std::string::npos) << line;
    // DipTrace sees the launcher's exit code, not the worker's: the plug-in call has to return
    // before the export can be driven through DipTrace's own interface.
    EXPECT_NE(dipTrace.Log().find("plugin-exit 0"), std::string::npos);
    // The designer learns what Mivra imported, and nothing else.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Boxes()); }, 20000));
    // The whole file is compared, so a second box of whatever kind would fail here.
    EXPECT_EQ(ReadText(Boxes()), "information\tDipTrace Lonvex\tMivra imported the job: 2 items, 2 layers.\n");
}

// A job that its check refuses never reaches Mivra: the refusal is the
// user's box and the mailslot stays empty.
TEST_F(ExporterProgramTest, PluginRoadHandsOverNoJobItsCheckRefuses) {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // mailslot.
    const std::string mailslot = "Torvane.ODBpp." + std::to_string(getpid());
    mivra::platform::MailslotServer mivra;
    ASSERT_TRUE(mivra.Create(mailslot, 32767));
    RegisterMivra(mailslot);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* refusal;
    };
    const Case cases[] = {
        {"one copper layer less than the snapshot's",
         [](const fs::path& job) {
             std::string matrix = ReadText(job / "matrix/matrix");
             // The search text spans the TYPE line and the NAME line, so it finds the BOTTOM layer
             // and not another signal layer. The 11 characters replaced are "TYPE=SIGNAL"; the
             // NAME line stays. One of two copper layers is left, which gives expected=2,
             // exported=1 in the refusal.
             const size_t bottom = matrix.find("TYPE=SIGNAL\n   NAME=BOTTOM");
             ASSERT_NE(bottom, std::string::npos);
             matrix.replace(bottom, 11, "TYPE=DOCUMENT");
             WriteText(job / "matrix/matrix", matrix);
         },
         "Native copper count does not match the live plugin snapshot: expected=2, exported=1."},
        {"a layer without its features",
         [](const fs::path& job) { fs::remove(job / "steps/pcb/layers/core/features"); },
         "Required native file is missing: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path job = environment_.root() / "damaged" / "pcb_odb";
        // The parent folder goes as well, so that nothing of the previous case's damage is carried
        // into this copy.
        fs::remove_all(job.parent_path());
        fs::create_directories(job.parent_path());
        fs::copy(FixtureJob(), job, fs::copy_options::recursive);
        c.damage(job);
        fs::remove(Boxes());
        const fs::path snapshot = environment_.root() / "design.xml";
        fs::copy_file(fs::path(MIVRA_TEST_DATA_DIR) / "diptrace/snapshot-mil.xml", snapshot,
                      fs::copy_options::overwrite_existing);
        StandInDipTrace dipTrace(environment_, {},
                                 {"--job", job.string(), "--plugin", ExporterProgram().string(), snapshot.string()});
        ASSERT_NE(dipTrace.pid(), 0u);
        bool handedOver = false;
        // Whichever comes first ends the wait, a message or a box. Read takes the message out of
        // the mailslot, so its result is kept in handedOver; otherwise a message seen here would
        // be lost to the check below.
        ASSERT_TRUE(WaitFor([&] { return (handedOver = mivra.Read(50).has_value()) || fs::exists(Boxes()); }, 60000))
            << SharedLog();
        // A box alone does not prove that nothing was sent, so the mailslot is watched for another
        // 1500 ms. If a message has already come, the second read is skipped.
        EXPECT_FALSE(handedOver || mivra.Read(1500)) << "a refused job was handed over";
        EXPECT_NE(ReadText(Boxes()).find(std::string("error\tDipTrace Lonvex\t") + c.refusal), std::string::npos)
            << ReadText(Boxes());
        // The refusal keeps its guard for review; the next case starts afresh.
        EXPECT_TRUE(fs::exists(DataFolder() / "pending.txt"));
        dipTrace.Stop();
        // The guard has to go by hand, since a launch that finds a pending guard is refused before
        // it exports anything.
        fs::remove(DataFolder() / "pending.txt");
    }
}

TEST_F(ExporterProgramTest, BadSnapshotIsRefusedBeforeTheGuardAndTheWorker) {
    const fs::path snapshot = environment_.root() / "design.xml";
    // This is readable XML whose Source type is DipTrace-SCH, so the refusal comes from the kind
    // of document and not from a parse failure.
    WriteText(snapshot, "<Source Type=\"DipTrace-SCH\"><Board/></Source>");
    StandInDipTrace dipTrace(environment_, {}, {"--plugin", ExporterProgram().string(), snapshot.string()});
    ASSERT_TRUE(WaitFor([&] { return dipTrace.Log().find("plugin-exit") != std::string::npos; }, 60000));
    EXPECT_NE(dipTrace.Log().find("plugin-exit 1"), std::string::npos);
    EXPECT_EQ(ReadText(Boxes()).rfind("error\tDipTrace Lonvex\tPlugin snapshot is not a DipTrace PCB.", 0), 0u)
        << ReadText(Boxes());
    EXPECT_FALSE(fs::exists(DataFolder() / "pending.txt"));
    // These two absences show how early the refusal comes: DipTrace was never asked to export, and
    // the launcher never reached the point where it leaves the work to the worker.
    EXPECT_EQ(dipTrace.Log().find("command odb++"), std::string::npos);
    EXPECT_EQ(SharedLog().find("PLUGIN launcher exits"), std::string::npos);
}

// The test process holds the operation lock itself, so no first export is needed. --recover serves
// as the second operation because it needs no running DipTrace. The same command succeeds after
// the release, which shows that the lock was the sole reason for the refusal.
TEST_F(ExporterProgramTest, SecondOperationIsRefusedWhileOneRuns) {
    mivra::platform::NamedMutex running;
    ASSERT_EQ(running.Create(diptrace_bridge::kOperationLockName), mivra::platform::NamedMutex::Result::Created);
    EXPECT_EQ(Run({"--recover"}), 1);
    const std::string boxes = ReadText(Boxes());
    // rfind with position 0 tests whether the text begins with the message. The box log writes a
    // line break as the two characters backslash and n, hence the doubled backslashes; the log
    // path that follows is left out of the comparison.
    EXPECT_EQ(
        boxes.rfind("error\tDipTrace Lonvex\tAnother DipTrace Lonvex operation is already running.\\n\\nLog: ", 0), 0u)
        << boxes;
    EXPECT_NE(SharedLog().find("ERROR Another DipTrace Lonvex operation is already running."), std::string::npos);
    running.Release();
    EXPECT_EQ(Run({"--recover"}), 0);
}

TEST_F(ExporterProgramTest, SecondLaunchWhileAnExportRunsIsRefused) {
    StandInDipTrace dipTrace(environment_, {"slow"});
    // Started without waiting, unlike Run, because the second launch has to happen while this one
    // is alive.
    pid_t first = handoff_run::Start(
        {ExporterProgram().string(), "--pid", std::to_string(dipTrace.pid()), "--export-only", "--quiet"});
    ASSERT_GT(first, 0);
    // Once DipTrace was asked to export, the first launch holds the lock.
    ASSERT_TRUE(WaitFor([&] { return dipTrace.Log().find("command odb++") != std::string::npos; }, 30000));
    EXPECT_EQ(Run({SecondSnapshot()}), 1);
    EXPECT_EQ(
        ReadText(Boxes()).rfind("error\tDipTrace Lonvex\tAnother DipTrace Lonvex operation is already running.", 0), 0u)
        << ReadText(Boxes());
    // The refused launch must not disturb the first one: that still ends with 0, and the single
    // run folder shows that the second launch stopped before making one of its own.
    EXPECT_EQ(handoff_run::Wait(first, 60000), 0);
    EXPECT_EQ(Runs().size(), 1u);
}

// No --pid is given, so the exporter has to find the one running DipTrace by itself. The clearance
// comes from the plug-in snapshot; without one the space argument is left out and the export still
// succeeds.
TEST_F(ExporterProgramTest, DirectExportWithoutSnapshotHasNoClearance) {
    StandInDipTrace dipTrace(environment_);
    EXPECT_EQ(Run({"--export-only", "--quiet"}), 0) << SharedLog();
    const std::vector<fs::path> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    const std::string runLog = ReadText(runs[0] / "bridge.log");
    EXPECT_NE(runLog.find("SPACE omitted: no live plugin snapshot"), std::string::npos);
    EXPECT_NE(runLog.find("EXPORT_ONLY validated, no target request."), std::string::npos);
    // A RESULT line belongs to a handover, and --export-only ends after the check. The guard is
    // completed all the same, so the next operation is not blocked.
    EXPECT_EQ(runLog.find("RESULT"), std::string::npos);
    EXPECT_TRUE(fs::exists(runs[0] / "completed-guard.txt"));
}

// Each row is one run of the exporter with no DipTrace open. That is why the row without words and
// the row with process id 0 both end at the request to open a PCB.
TEST_F(ExporterProgramTest, CommandLineTable) {
    const fs::path job = environment_.root() / "check" / "pcb_odb";
    fs::create_directories(job.parent_path());
    fs::copy(FixtureJob(), job, fs::copy_options::recursive);
    const std::string snapshot = (fs::path(MIVRA_TEST_DATA_DIR) / "diptrace/snapshot-mil.xml").string();
    struct Case {
        std::vector<std::string> words;
        int exitCode;
        const char* box;  // the beginning of the message box text; empty: no box
    };
    // The numeric rows sit on the limits. 4294967296 is 2^32, one more than a 32-bit process id
    // holds; std::stoul would take it on 64-bit Linux, so the refusal shows a narrower limit.
    // 18446744073709551616 is 2^64, one more than the stamp holds, and the last row accepts both
    // largest values. A snapshot path counts only as the sole word. --quiet given before the bad
    // option removes the box but not the exit code 1. An unknown option after --recover is still
    // refused, so the words are checked before the recovery runs.
    const Case cases[] = {
        {{"--pid", "abc"}, 1, "invalid stoul argument"},
        {{"--pid", "4294967296"}, 1, "stoul argument out of range"},
        {{"--stamp", "18446744073709551616"}, 1, "stoull argument out of range"},
        {{"--bogus"}, 1, "Unknown Bridge option. Use --pid <PCB PID> [--export-only], --validate <job>, or --recover."},
        {{environment_.root().string()}, 1, "Unknown Bridge option."},
        {{snapshot, "--quiet"}, 1, "Unknown Bridge option."},
        {{"--quiet", "--bogus"}, 1, ""},
        {{"--validate-snapshot", snapshot},
         1,
         "--validate-snapshot requires --validate <job>. It is read-only and does not start an export."},
        {{"--pid", "0"}, 1, "Open a named writable PCB in DipTrace first."},
        {{}, 1, "Open a named writable PCB in DipTrace first."},
        {{"--validate", job.string(), "--validate-snapshot", snapshot}, 0, ""},
        {{"--recover", "--bogus-after"}, 1, "Unknown Bridge option."},
        {{"--recover", "--pid", "5"}, 0, ""},
        {{"--stamp", "18446744073709551615", "--pid", "4294967295", "--recover"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& word : c.words) shown += word + " ";
        SCOPED_TRACE(shown);
        // Without this, a box from the previous row would be taken for this row's. ReadText gives
        // an empty string for the missing file, which is what the rows without a box expect.
        fs::remove(Boxes());
        EXPECT_EQ(Run(c.words), c.exitCode);
        const std::string boxes = ReadText(Boxes());
        if (*c.box) {
            EXPECT_EQ(boxes.rfind(std::string("error\tDipTrace Lonvex\t") + c.box, 0), 0u) << boxes;
        } else {
            EXPECT_EQ(boxes, "");
        }
    }
    // The read-only check reports to the shared log, because it has no run folder. Not one of the
    // rows may have made a run.
    EXPECT_NE(SharedLog().find("VALIDATED job=" + job.string() + " copper=2 CMP=3 TOP=7 PKG=2"), std::string::npos);
    EXPECT_TRUE(Runs().empty());
}

TEST_F(ExporterProgramTest, WorkerWaitsAndChecksBeforeItDrivesDipTrace) {
    // Shortens the worker's waits to 400 ms, so that the cases which must run into a timeout
    // finish quickly.
    environment_.SetVariable("MIVRA_TEST_DIPTRACE_WAIT_MS", "400");
    // A launcher that does not end: this test process is the worker's parent.
    EXPECT_EQ(Run({"--worker", "--parent", std::to_string(getpid()), "--pid", "1"}), 1);
    EXPECT_EQ(ReadText(Boxes()).rfind("error\tDipTrace Lonvex\tInvoking plugin is still running.", 0), 0u)
        << ReadText(Boxes());

    // DipTrace still runs a plug-in (its editor disabled): the worker of a
    // matching guard gives up after its wait and leaves the guard.
    StandInDipTrace dipTrace(environment_, {}, {"--plugin", "/bin/sleep", "30"});
    const std::string run = diptrace_bridge::CreateRunFolder();
    // A process id can be used again after a process ends, so the guard and the worker identify
    // DipTrace by its id together with its start time.
    const std::uint64_t stamp = diptrace_bridge::ProcessCreationTime(dipTrace.pid());
    diptrace_bridge::WritePendingGuard({dipTrace.pid(), stamp, run});
    // These are the words a launcher would pass. They agree with the guard just written, so the
    // worker gets past its guard check and reaches the wait for the plug-in. The --parent value 0
    // stands for no launcher to wait for.
    std::vector<std::string> worker{"--worker",
                                    "--pid",
                                    std::to_string(dipTrace.pid()),
                                    "--stamp",
                                    std::to_string(stamp),
                                    "--parent",
                                    "0",
                                    "--run",
                                    run,
                                    "--title",
                                    dipTrace.title()};
    fs::remove(Boxes());
    EXPECT_EQ(Run(worker), 1);
    EXPECT_EQ(ReadText(Boxes()).rfind("error\tDipTrace Lonvex\tDipTrace is still waiting for the plugin.", 0), 0u)
        << ReadText(Boxes());
    EXPECT_TRUE(fs::exists(DataFolder() / "pending.txt"));

    // A guard naming another start time is not this run's.
    fs::remove(Boxes());
    // Index 4 is the value after --stamp: --worker, --pid, the id, --stamp, the stamp. The guard
    // on disk keeps the real start time, so the two now differ by one.
    worker[4] = std::to_string(stamp + 1);
    EXPECT_EQ(Run(worker), 1);
    EXPECT_EQ(
        ReadText(Boxes()).rfind("error\tDipTrace Lonvex\tThe selected PCB process or guard no longer matches.", 0), 0u)
        << ReadText(Boxes());
}

TEST_F(ExporterProgramTest, WorkerRefusesAnotherActiveDocument) {
    StandInDipTrace dipTrace(environment_);
    const std::string run = diptrace_bridge::CreateRunFolder();
    const std::uint64_t stamp = diptrace_bridge::ProcessCreationTime(dipTrace.pid());
    diptrace_bridge::WritePendingGuard({dipTrace.pid(), stamp, run});
    // Process, stamp and run all match the guard; the title alone names another board. The refusal
    // therefore comes from comparing the title with the window that is open now.
    EXPECT_EQ(Run({"--worker", "--pid", std::to_string(dipTrace.pid()), "--stamp", std::to_string(stamp), "--parent",
                   "0", "--run", run, "--title", "DipTrace PCB Layout - [/other.dip]"}),
              1);
    EXPECT_EQ(ReadText(Boxes()).rfind("error\tDipTrace Lonvex\tThe active PCB changed after plugin invocation.", 0), 0u)
        << ReadText(Boxes());
    // The check has to come before the export command, or the wrong board would be exported.
    EXPECT_EQ(dipTrace.Log().find("command odb++"), std::string::npos);
}

// With two candidates the exporter must not choose one. It stops before it makes a run folder or a
// guard, so nothing has to be recovered afterwards.
TEST_F(ExporterProgramTest, TwoDipTracesWithoutPidWriteNothing) {
    StandInDipTrace first(environment_);
    StandInDipTrace second(environment_, {}, {}, "toolhost_diptrace", "Second");
    EXPECT_EQ(Run({}), 1);
    EXPECT_NE(ReadText(Boxes()).find("More than one PCB Layout process is open. Start O++ from the intended PCB's "
                                     "Plugins menu, or use an explicit --pid for a controlled test."),
              std::string::npos);
    EXPECT_TRUE(Runs().empty());
    EXPECT_FALSE(fs::exists(DataFolder() / "pending.txt"));
}

}  // namespace program_test
}  // namespace diptrace_test
