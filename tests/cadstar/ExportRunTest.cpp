// The CADSTAR exporter end to end against the CADSTAR stand-in: the launcher
// starts the supervisor, which runs the worker, the inspector and the
// validator as processes of their own, answers and cancels the stand-in's
// dialogs, and hands the job over; failures leave the guards and their
// records, which a recovery run clears.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "exporters/cadstar/RunFolder.h"
#include "tests/cadstar/CadstarRunSupport.h"

namespace cadstar_export_run_test {

namespace fs = std::filesystem;
using cadstar_run_support::WaitUntil;
using cadstar_test_support::ReadWhole;

class CadstarExportMainRoad : public cadstar_run_support::CadstarRunFixture {
protected:
    // Waits until the run of this test has ended: its supervisor is gone.
    bool WaitForSupervisorEnd() {
        // An empty process list alone would also be true before the run has begun, so a run folder
        // must exist as well. The processes are looked up by the full path in this test's own bin
        // folder.
        return WaitUntil([&] {
            return !RunFolder().empty() &&
                   mivra::platform::ProcessesRunning((bin_ / "CadstarOdbExport").string()).empty();
        });
    }

    // The record separates the words by NUL bytes, so a word with spaces stays whole: "a b", NUL,
    // "c", NUL gives the two words "a b" and "c". The last NUL adds no empty word, and an empty
    // record gives an empty list.
    std::vector<std::string> RecordedArguments() const {
        std::string text = ReadWhole(env_.root() / "argv.record");
        std::vector<std::string> words;
        std::stringstream in(text);
        for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
        return words;
    }
};

// Both suites add nothing of their own; they only group tests under a separate name while keeping
// the helpers above.
class CadstarExportFailures : public CadstarExportMainRoad {};
class CadstarExportRecovery : public CadstarExportMainRoad {};

// Counts through all subfolders and leaves the folders themselves out, so the number can be
// compared with the exporter's own file counts. A folder that does not exist throws instead of
// counting as 0.
std::size_t RegularFiles(const fs::path& folder) {
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) ++count;
    return count;
}

TEST_F(CadstarExportMainRoad, LauncherSupervisorAndRolesExportAndHandOver) {
    // The display must outlive the whole run, since the hand-off uses its clipboard late in the
    // export. Both variables are set before any process is started, so that the processes can
    // inherit them.
    handoff_run::XvfbDisplay display;
    if (display.Display().empty()) GTEST_SKIP() << "Xvfb is not installed: the hand-off needs a clipboard";
    env_.SetVariable("DISPLAY", display.Display());
    env_.SetVariable("QT_QPA_PLATFORM", "xcb");
    // The exporter leaves the features compressed, as CADSTAR may.
    const std::string features = ReadWhole(job_ / "steps/pcb/layers/top/features");
    // compress replaces the plain file by features.Z, which is why the text was read beforehand;
    // it is the reference for the decoded file further down. Without the program the test goes on
    // with the plain file and skips the check of the normalised list.
    if (handoff_run::OnPath("compress")) {
        ASSERT_EQ(handoff_run::Run({"compress", "-b", "16", (job_ / "steps/pcb/layers/top/features").string()}), 0);
    }
    // The report has two lines, split at the bar, and the second is the bare prefix "Warning: "
    // with no text after it. Both have to pass as warnings for the export to succeed.
    StartEditor({"warning=1", "report=Warning: Pad stack simplified|Warning: ", "exporter-delay-ms=300"});

    // This 0 tells only that the launcher did its part, not that the export passed; the outcome is
    // read from result.txt once the supervisor has gone.
    ASSERT_EQ(RunExporter({}), 0) << "the launcher ends at once with 0";
    if (const char* shots = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        // The progress window while the worker runs, for a person to look at.
        ASSERT_TRUE(WaitUntil([&] { return !RunFolder().empty() && fs::exists(RunFolder() / "worker-pid.txt"); }));
        handoff_run::Run({"import", "-display", display.Display(), "-window", "root",
                          (fs::path(shots) / "cadstar-progress.png").string()});
    }
    ASSERT_TRUE(WaitForSupervisorEnd());
    const fs::path run = RunFolder();
    ASSERT_FALSE(run.empty());
    ASSERT_TRUE(fs::exists(run / "result.txt")) << Evidence(run) << Boxes();
    const fs::path job = run / "job.odb";
    // The whole text is compared, so an added, missing or reordered line fails here. Files is
    // counted afresh from the job on disk, and Handoff is 0 because this run has a clipboard;
    // without a display a delivered job gives 1.
    EXPECT_EQ(ReadWhole(run / "result.txt"), "Version=0.1.1\r\nExport=PASS\r\nFolder=" + job.string() +
                                                 "\r\nFiles=" + std::to_string(RegularFiles(job)) +
                                                 "\r\nHandoff=0\r\nImport=NOT OBSERVED\r\n");
    EXPECT_TRUE(NoGuards());
    EXPECT_EQ(Boxes(), "");

    // The files of each role.
    EXPECT_NE(ReadWhole(run / "capabilities.txt").find("\r\nFirstPad=1"), std::string::npos);
    EXPECT_EQ(ReadWhole(run / "pcb.txt"), pcb_.string());
    EXPECT_EQ(ReadWhole(run / "inspected-pcb.txt"), pcb_.string());
    EXPECT_EQ(ReadWhole(run / "source.before.pcb"), "CADSTAR PCB");
    // rfind with position 0 can match only at the start, which makes it a prefix test: the digest
    // that follows varies and is not compared.
    EXPECT_EQ(ReadWhole(run / "saved.txt").rfind("SHA256=", 0), 0u);
    EXPECT_EQ(ReadWhole(run / "space-units.txt"), "20000");
    EXPECT_EQ(ReadWhole(run / "rules-result.txt").rfind("CONFIGURED_RULE_MINIMUM\r\nSHA256=", 0), 0u);
    for (const char* name : {"rules-finished", "returned", "worker-permitted", "export-permitted", "inspect-permitted"})
        EXPECT_TRUE(fs::exists(run / name)) << name;
    EXPECT_EQ(ReadWhole(run / "export-options-permitted"), "WARNING");
    EXPECT_EQ(ReadWhole(run / "foreground-helper.txt"), "NOT GRANTED");
    // Worker, inspector and validator were processes of their own.
    const std::string worker = ReadWhole(run / "worker-pid.txt");
    // The two process numbers must differ, which shows that the inspector did not run inside the
    // worker. The comma in the next search ends the number, so a worker 12 is not found in a guard
    // that names 123.
    const std::string inspector = ReadWhole(run / "inspector-pid.txt");
    EXPECT_NE(worker, inspector);
    EXPECT_NE(ReadWhole(run / "guard-state.txt").find("\"WorkerPid\":" + worker + ","), std::string::npos);

    // The job: the compressed member decoded beside itself, listed with
    // both digests; every file listed by the check.
    EXPECT_EQ(ReadWhole(job / "steps/pcb/layers/top/features"), features);
    // The leading line end and the trailing tab tie the match to a whole first column: a row must
    // begin with exactly this path, not merely contain it.
    std::string normalized = ReadWhole(run / "normalized-files.tsv");
    if (handoff_run::OnPath("compress")) {
        EXPECT_NE(normalized.find("\r\nsteps/pcb/layers/top/features.Z\t"), std::string::npos) << normalized;
    }
    // The count takes in the compressed member and the plain file decoded beside it, as both lie
    // in the job.
    EXPECT_EQ(ReadWhole(run / "validated-count.txt"), std::to_string(RegularFiles(job)));

    // The dialogs: the warning answered once in the preflight, the options
    // cancelled, the report of warnings closed, the exporter's end seen.
    const std::string observation = ReadWhole(run / "observation.txt");
    // Each line is searched for on its own, so the test asks that all of them were observed but
    // not in which order.
    for (const char* line :
         {"Dialog: Assignments\r\n",
          "Pre-export Warning Yes/No acknowledged by user-authorized policy; body not classified\r\n",
          "Preflight Cancel requested; wait for closed dialogs before full macro\r\n",
          "Native export report: Warning: Pad stack simplified\r\n",
          "Warning-only export report Close requested after successful native exit\r\n"}) {
        EXPECT_NE(observation.find(line), std::string::npos) << line << "\n" << observation;
    }
    EXPECT_NE(observation.find(" code=0\r\n"), std::string::npos) << observation;

    // The three macros, and what the stand-in ran.
    const std::string id = run.filename().string();
    // The run folder's name is also the id in the macro names, so the macros of one run can be
    // told from those of another in the shared macro folder.
    EXPECT_EQ(ReadWhole(macros_ / ("Torvane_OPEN_" + id + ".mac")), "ODB++\r\n");
    EXPECT_EQ(ReadWhole(macros_ / ("Torvane_ODB_" + id + ".mac")).rfind("ODB++\r\nDialogBox MACROS_MESSAGE_BOX\r\n", 0),
              0u);
    EXPECT_NE(ReadWhole(macros_ / ("Torvane_DRC_" + id + ".mac")).find(run.string() + "/current-rules.drc"),
              std::string::npos);

    // The hand-off started the target with the job and the clearance.
    std::vector<std::string> words = RecordedArguments();
    ASSERT_GE(words.size(), 2u);
    // Whole words are compared, so the path must arrive as part of a single argument with nothing
    // added.
    EXPECT_NE(std::find(words.begin(), words.end(), "-open-odbpp:" + job.string()), words.end());
    // The clearance recorded above as 20000 in space-units.txt reaches the target as 0.2mm.
    EXPECT_NE(std::find(words.begin(), words.end(), "-space:0.2mm"), words.end());
}

}  // namespace cadstar_export_run_test

namespace cadstar_export_run_test {

// Gives the text before the first carriage return, such as the message in error.txt without the
// recovery notice below it. With no carriage return, find returns npos and substr gives the whole
// text.
std::string Line(const std::string& text) {
    return text.substr(0, text.find('\r'));
}

// Each row must fail with its own message, keep the guards and start no target. The rows share one
// data folder, so each ends with a recovery; guards left behind would make the next export refuse
// at once.
TEST_F(CadstarExportFailures, EachFailureKeepsTheGuardsAndItsRecordAndNothingIsHandedOver) {
    struct Case {
        const char* name;
        std::vector<std::string> scenario;
        const char* message;
        bool readOnlyPcb;
        const char* pcbName = "Board.pcb";
    } cases[] = {
        {"a dialog open at the start", {"dialog-at-start=Macro"}, "Close CADSTAR dialogs before exporting", false},
        {"an unapproved dialog",
         {"dialog-at-start=Load Error"},
         "Native observation failed or CADSTAR displayed an unapproved dialog. No handoff.",
         false},
        {"a report with an error line",
         {"report=Warning: Pad stack simplified|Error: Missing pad"},
         "Native export report contains errors or unknown messages; no handoff",
         false},
        {"a report line in lower case",
         {"report=warning: pad"},
         "Native export report contains errors or unknown messages; no handoff",
         false},
        {"the native exporter failing", {"exporter-exit=3"}, "Native exporter failed. No handoff.", false},
        {"a read-only PCB", {}, "Read-only PCB: use Save As to a writable copy", true},
        {"a PCB path that is not ASCII",
         {},
         "A writable PCB and staging with ASCII paths are required",
         false,
         "Pl\xC3\xA4tine.pcb"},
        {"a design never saved as a PCB", {}, "Save As a named writable PCB before retrying", false, "Board.sch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pcb_ = pcb_.parent_path() / c.pcbName;
        std::ofstream(pcb_) << "CADSTAR PCB";
        // The permission is set after the write, because a file already read-only could not be
        // opened for writing by an ordinary user.
        fs::permissions(pcb_, c.readOnlyPcb ? fs::perms::owner_read : fs::perms::owner_read | fs::perms::owner_write);
        StartEditor(c.scenario);
        // Run folders pile up from row to row, since recovery keeps them. Comparing the counts
        // shows that this row made exactly one more, even though it failed.
        const std::size_t before = RunFolders().size();
        EXPECT_EQ(RunExporter({"--supervise"}), 1);
        std::vector<fs::path> runs = RunFolders();
        ASSERT_EQ(runs.size(), before + 1);
        fs::path run;
        // The new run is the one with an error record and no "checked" mark. Marking it below
        // takes it out of the search for the next row, so nothing depends on the order in which
        // the folders are listed.
        for (const fs::path& folder : runs)
            if (fs::exists(folder / "error.txt") && !fs::exists(folder / "checked")) run = folder;
        ASSERT_FALSE(run.empty());
        std::ofstream(run / "checked") << "1";
        EXPECT_EQ(ReadWhole(run / "error.txt"),
                  std::string(c.message) + "\r\nNo handoff after failure. Recovery required.");
        EXPECT_TRUE(fs::exists(run / "observation.txt"));
        EXPECT_TRUE(GuardsPresent());
        EXPECT_FALSE(fs::exists(run / "result.txt"));
        EXPECT_FALSE(fs::exists(env_.root() / "argv.record"));
        // One box is one line in the log: kind, title and text parted by tabs, with line ends
        // inside the text written as a backslash and an n. That is why the expected text has
        // doubled backslashes and only one real line end.
        EXPECT_EQ(Boxes(), std::string("error\tCADSTAR Lonvex\t") + c.message +
                               "\\n\\nClose CADSTAR normally and wait for its exporter and Bridge worker.\\nThen run "
                               "this EXE with --recover. Do not delete the guard or retry O++ yet.\n");
        // These rows are refused because of the PCB itself, before the exporter saves or backs up
        // anything. The other rows may fail later, so nothing is asked of them here.
        if (c.readOnlyPcb || std::string(c.pcbName) != "Board.pcb") {
            EXPECT_FALSE(fs::exists(run / "saved.txt")) << "nothing was saved";
            EXPECT_FALSE(fs::exists(run / "source.before.pcb")) << "nothing was backed up";
        }
        // Clears the log so that the box of the next row can be compared as the whole text; the
        // recovery's own boxes, if it fails, also appear alone in the message.
        fs::remove(env_.root() / "boxes.log");
        // CADSTAR closed, the recovery run clears the guards for the next row.
        StopEditor();
        EXPECT_EQ(RunExporter({"--recover"}), 0) << Boxes();
        EXPECT_TRUE(NoGuards());
    }
}

TEST_F(CadstarExportMainRoad, WithoutFirstPadOptionAndWithRulesOfAnotherPcb) {
    // CADSTAR's export dialog without "Output using First Pad"; the rules it
    // writes name another PCB, so no clearance is captured or passed on.
    {
        using namespace pe_fixture;
        // The library is replaced before the editor and the exporter start. Its dialog is what
        // turns FirstPad to 0 here, where the main test gets 1.
        std::ofstream(programs_ / "resource.dll", std::ios::binary | std::ios::trunc)
            << BuildResourceLibrary({{5, 200, {}, 0x409, BuildDialog(ExportDialog(false, false)), {}, false}});
    }
    std::string rules = ReadWhole(drc_);
    // 5 is the length of the placeholder "@PCB@". If the rules file lacked it, find would give
    // npos and replace would throw, so the test cannot go on with unchanged rules.
    rules.replace(rules.find("@PCB@"), 5, "/home/user/designs/other.pcb");
    std::ofstream(drc_, std::ios::binary | std::ios::trunc) << rules;
    StartEditor({});
    EXPECT_EQ(RunExporter({"--supervise"}), 0) << "delivered; the hand-off has no clipboard here";
    const fs::path run = RunFolder();
    ASSERT_TRUE(fs::exists(run / "result.txt")) << Evidence(run);
    EXPECT_TRUE(ReadWhole(run / "capabilities.txt").ends_with("\r\nFirstPad=0"));
    const std::string macro = ReadWhole(macros_ / ("Torvane_ODB_" + run.filename().string() + ".mac"));
    // Control 1015 must not be named at all, and the next check asks that the click on 1011
    // directly follows the line for 1014, so no step for an absent control can stand between them.
    EXPECT_EQ(macro.find("1015"), std::string::npos);
    EXPECT_NE(macro.find("ButtonCheck 1014 0 \"Output Simple Package Names\"\r\n    ButtonClick 1011"),
              std::string::npos);
    EXPECT_EQ(ReadWhole(run / "export-options-permitted"), "NONE");
    // Rules of another PCB do not fail the export: the clearance is left out, the reason is
    // recorded, and the job is still delivered without a -space: argument.
    EXPECT_EQ(ReadWhole(run / "rules-result.txt"), "OMITTED\r\nWrong PCB identity");
    EXPECT_FALSE(fs::exists(run / "space-units.txt"));
    std::vector<std::string> words = RecordedArguments();
    EXPECT_NE(std::find(words.begin(), words.end(), "-open-odbpp:" + (run / "job.odb").string()), words.end());
    for (const std::string& word : words) EXPECT_EQ(word.rfind("-space:", 0), std::string::npos) << word;
}

TEST_F(CadstarExportFailures, WorkerWithoutPermissionGivesUp) {
    // The divisor shortens the waits: a permission wait that takes 2.5 s at a divisor of 6 takes
    // 0.5 s at 30.
    env_.SetVariable("MIVRA_CADSTAR_TIME_DIVISOR", "30");
    const std::string id = "0123456789ABCDEF0123456789ABCDEF";
    // The folder is made by hand because a role refuses a run that has none. It holds no
    // worker-permitted file, so the worker waits for its permission until the time is up, and
    // reports in its own file rather than in a box.
    fs::create_directories(data_ / "Runs" / id);
    EXPECT_EQ(RunExporter({"--worker", id}), 1);
    EXPECT_EQ(ReadWhole(data_ / "Runs" / id / "worker-failed.txt"), "Supervisor permission timeout");
    EXPECT_EQ(Boxes(), "");
    // A second worker while the first holds the run's lock.
    cadstar::FileLock held;
    // The test process itself holds the lock. The inspector is refused by the same worker.lock, so
    // the roles that take it exclude each other within a run, and the refusal goes to
    // inspect-failed.txt.
    ASSERT_TRUE(held.Take((data_ / "Runs" / id / "worker.lock").string()));
    EXPECT_EQ(RunExporter({"--inspect-run", id}), 1);
    EXPECT_EQ(ReadWhole(data_ / "Runs" / id / "inspect-failed.txt"), "Worker already active");
}

TEST_F(CadstarExportFailures, WorkerRefusesAPreflightAnswerWithALineEnd) {
    // Every permission given ahead; the preflight answer is "NONE" + CR LF.
    StartEditor({});
    const std::string id = "0123456789ABCDEF0123456789ABCDEF";
    const fs::path run = data_ / "Runs" / id;
    fs::create_directories(run);
    // With the permissions already there the worker need not wait for a supervisor. The answer is
    // compared exactly: "NONE" is valid, but the same word with a line end is not. The
    // rules-finished mark and the OPEN macro below show that the worker had come as far as reading
    // it.
    for (const char* name : {"worker-permitted", "export-permitted"}) std::ofstream(run / name) << "1";
    std::ofstream(run / "export-options-permitted") << "NONE\r\n";
    EXPECT_EQ(RunExporter({"--worker", id}), 1);
    EXPECT_EQ(ReadWhole(run / "worker-failed.txt"), "Invalid preflight result");
    EXPECT_TRUE(fs::exists(run / "rules-finished"));
    EXPECT_TRUE(fs::exists(macros_ / ("Torvane_OPEN_" + id + ".mac")));
    EXPECT_FALSE(fs::exists(macros_ / ("Torvane_ODB_" + id + ".mac"))) << "the export macro is never written";
}

// The supervisor tells each outcome of the hand-off as what it is (no
// display: the clipboard fails in every case); "passed to Mivra" only when
// Mivra (the recorder in its place) imported the job.
TEST_F(CadstarExportFailures, TheSupervisorReportsEachHandoffOutcomeAsWhatItIs) {
    // Read once before the loop, since each row deletes the file and writes its own variant from
    // this text.
    const std::string settings = ReadWhole(data_ / "BridgeTarget.ini");
    const std::string refusal = "The ODB++ input does not exist: /elsewhere/job.odb";
    const std::string refused = "received|refused: " + refusal;
    const std::string imported = "received|imported: 3 items, 3 layers";
    const std::string passed =
        "warning\tCADSTAR Lonvex\tODB++ export is ready and was passed to Mivra, but its folder could not be put on "
        "the clipboard:\\n";
    const std::string failed =
        "warning\tCADSTAR Lonvex\tODB++ export is ready, but handoff failed. The folder is "
        "retained:\\n";
    const std::string noTarget =
        "warning\tCADSTAR Lonvex\tODB++ export is ready, but it was not passed to Mivra: no Mivra target is "
        "configured, or it is disabled. The folder is retained:\\n";
    const std::string late =
        "warning\tCADSTAR Lonvex\tNot confirmed: Mivra did not take the request in time: it is busy or cannot take "
        "requests, and may still import the job once it is free; output retained. Seconds waited: 2\n";
    enum class Settings { Enabled, Missing, Disabled };
    // The exit code and the hand-off code are separate: 1 (only the clipboard failed) and 5 (no
    // target) still end with 0, as the export stands, while 3 (the job was not taken) ends with 1.
    // The supervisor's text stops before the path, which is added when comparing.
    struct Case {
        const char* label;
        Settings settings;
        std::string answer;  // what the started target answers; empty: nothing
        int exitCode;
        int handoffCode;
        std::string boxesBefore;  // the hand-off's own box, before the supervisor's
        std::string supervisor;
    } cases[] = {
        {"delivered", Settings::Enabled, imported, 0, 1, "", passed},
        {"Mivra refusing", Settings::Enabled, refused, 1, 3,
         "warning\tCADSTAR Lonvex\tNot delivered: Mivra did not import the job: " + refusal + "\n", failed},
        {"Mivra not answering", Settings::Enabled, "", 1, 3, late, failed},
        {"Mivra ending before its import", Settings::Enabled, "received", 1, 3,
         "warning\tCADSTAR Lonvex\tNot delivered: Mivra ended before it imported the job; output retained.\n", failed},
        {"no target", Settings::Missing, imported, 0, 5, "", noTarget},
        {"target disabled", Settings::Disabled, imported, 0, 5, "", noTarget},
    };
    // The expected text tells this wait of 1500 ms as 2 seconds.
    env_.SetVariable("MIVRA_TEST_HANDOFF_ANSWER_MS", "1500");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One export per session of the stand-in.
        StopEditor();
        StartEditor({});
        // Leaves this row's folder as the only one, so RunFolder cannot pick up the run of an
        // earlier row.
        fs::remove_all(data_ / "Runs");
        fs::remove(env_.root() / "boxes.log");
        fs::remove(data_ / "BridgeTarget.ini");
        if (c.settings != Settings::Missing) {
            std::string text = settings;
            // Both texts are 9 characters long, so only the digit changes and the rest of the
            // settings stays as it was.
            if (c.settings == Settings::Disabled) text.replace(text.find("Enabled=1"), 9, "Enabled=0");
            std::ofstream(data_ / "BridgeTarget.ini", std::ios::binary) << text;
        }
        // Set in every row, also when empty, because the value of the row before would otherwise
        // still be in force.
        env_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", c.answer);
        EXPECT_EQ(RunExporter({"--supervise"}), c.exitCode);
        const fs::path run = RunFolder();
        ASSERT_TRUE(fs::exists(run / "result.txt")) << Evidence(run);
        EXPECT_NE(ReadWhole(run / "result.txt").find("\r\nHandoff=" + std::to_string(c.handoffCode) + "\r\n"),
                  std::string::npos)
            << ReadWhole(run / "result.txt");
        // The guards go even when the exit code is 1: the export itself was complete, so a failed
        // delivery needs no recovery.
        EXPECT_TRUE(NoGuards());
        EXPECT_EQ(Boxes(), c.boxesBefore + c.supervisor + (run / "job.odb").string() + "\n");
    }
}

TEST_F(CadstarExportFailures, MissingHandoffProgramFailsAfterTheValidationWithTheJobComplete) {
    // Unlike a hand-off that runs and reports a failure, one that cannot be started counts as a
    // failed run: there is an error record, no result.txt, and the guards stay.
    // validated-count.txt shows that the job had already been checked by then.
    fs::remove(bin_ / "CadstarExportHandoff");
    StartEditor({});
    EXPECT_EQ(RunExporter({"--supervise"}), 1);
    const fs::path run = RunFolder();
    EXPECT_EQ(Line(ReadWhole(run / "error.txt")), "Cannot launch native child") << Evidence(run);
    EXPECT_TRUE(fs::exists(run / "validated-count.txt"));
    EXPECT_FALSE(fs::exists(run / "result.txt"));
    EXPECT_TRUE(GuardsPresent());
}

TEST_F(CadstarExportFailures, ASecondOperationOrPendingGuardIsRefusedBeforeAnythingIsWritten) {
    StartEditor({});
    {
        cadstar::FileLock held;
        // operation.lock covers the whole data folder, so the recovery is refused by it as well as
        // the export. The block ends the lock before the guard is tried, otherwise the second part
        // would meet the lock first.
        ASSERT_TRUE(held.Take((data_ / "operation.lock").string()));
        EXPECT_EQ(RunExporter({"--supervise"}), 1);
        EXPECT_EQ(Boxes(), "error\tCADSTAR Lonvex\tAnother Bridge operation is active\n");
        EXPECT_FALSE(fs::exists(data_ / "Runs"));
        EXPECT_EQ(RunExporter({"--recover"}), 1);
    }
    fs::remove(env_.root() / "boxes.log");
    // The .ini guard alone is enough to stop an export; no .json guard is written beside it.
    std::ofstream(data_ / "pending-operation.native.ini") << "[NativeOperation]\r\nFormat=1\r\n";
    EXPECT_EQ(RunExporter({"--supervise"}), 1);
    EXPECT_NE(Boxes().find("Pending operation requires reviewed recovery; do not delete its guard\\n\\nClose CADSTAR"),
              std::string::npos)
        << Boxes();
    EXPECT_FALSE(fs::exists(data_ / "Runs"));
}

TEST_F(CadstarExportFailures, ExportThatNeverCompletesTimesOutAndLeavesCadstarRunning) {
    // 90 s become 15 s; the worker's permission waits (2.5 s) stay long
    // enough for a loaded machine.
    env_.SetVariable("MIVRA_CADSTAR_TIME_DIVISOR", "6");
    // 600000 ms is ten minutes, far beyond the shortened limit of 15 s, so the exporter is surely
    // still running when the supervisor gives up.
    StartEditor({"exporter-delay-ms=600000"});
    EXPECT_EQ(RunExporter({"--supervise"}), 1);
    const fs::path run = RunFolder();
    EXPECT_EQ(Line(ReadWhole(run / "error.txt")),
              "Native export timed out. Recovery is required; CADSTAR has not been terminated.");
    EXPECT_FALSE(cadstar::WaitForChild(editor_)) << "CADSTAR still runs";
    EXPECT_FALSE(mivra::platform::ProcessesRunning((programs_ / "gw2odb.exe").string()).empty())
        << "its exporter still runs";
    EXPECT_TRUE(GuardsPresent());
    // Recovery refuses while CADSTAR or its exporter runs.
    fs::remove(env_.root() / "boxes.log");
    EXPECT_EQ(RunExporter({"--recover"}), 1);
    // The tab before the text and the escaped line ends after it make this the message itself. The
    // advice added to other failures begins with the same words but goes on with "and Bridge
    // worker".
    EXPECT_NE(Boxes().find("\tClose CADSTAR normally and wait for its exporter\\n\\n"), std::string::npos) << Boxes();
    EXPECT_TRUE(GuardsPresent());
}

// Option names are case-sensitive, surplus or missing arguments are refused, and a run id is
// checked for its form before its folder is looked for. A recovery with nothing pending succeeds
// without a box.
TEST_F(CadstarExportFailures, EntryRefusesUnknownArgumentLists) {
    struct Case {
        std::vector<std::string> arguments;
        int code;
        const char* box;
    } cases[] = {
        {{"--no-handoff", "x"}, 1, "Unsupported native Bridge arguments"},
        {{"--worker"}, 1, "Unsupported native Bridge arguments"},
        {{"--recover", "now"}, 1, "Unsupported native Bridge arguments"},
        {{"--Supervise"}, 1, "Unsupported native Bridge arguments"},
        {{"--worker", "abc"}, 1, "Invalid run identity"},
        {{"--validate-run", "0123456789ABCDEF0123456789ABCDEF"}, 1, "Missing run directory"},
        {{"--recover"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        fs::remove(env_.root() / "boxes.log");
        EXPECT_EQ(RunExporter(c.arguments), c.code);
        // An empty box text means that no box may appear; otherwise the log must hold exactly this
        // one.
        EXPECT_EQ(Boxes(), *c.box ? std::string("error\tCADSTAR Lonvex\t") + c.box + "\n" : "");
    }
    EXPECT_FALSE(fs::exists(data_ / "Runs")) << "nothing was written";
}

TEST_F(CadstarExportRecovery, WorkerKilledMidRunIsRecoveredAndTheNextExportRuns) {
    // The rules dialog stays open, so the worker waits in the middle of its run.
    StartEditor({"rules-hold=1"});
    EXPECT_EQ(RunExporter({}), 0);
    fs::path run;
    // The launcher returns before the run folder exists, so the folder is looked up anew at each
    // try. Waiting for saved.txt makes sure that the kill comes after the save, in the middle of
    // the work.
    ASSERT_TRUE(WaitUntil([&] {
        run = RunFolder();
        return !run.empty() && fs::exists(run / "saved.txt");
    }));
    const auto worker = static_cast<pid_t>(std::stoi(ReadWhole(run / "worker-pid.txt")));
    // SIGKILL cannot be caught, so the worker has no chance to record its failure or tidy up. The
    // supervisor must notice the death by itself, write error.txt and end, which the next wait
    // checks.
    ASSERT_EQ(kill(worker, SIGKILL), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return mivra::platform::ProcessesRunning((bin_ / "CadstarOdbExport").string()).empty(); }));
    EXPECT_EQ(Line(ReadWhole(run / "error.txt")), "COM worker failed");
    ASSERT_TRUE(GuardsPresent());
    const std::string guard = ReadWhole(data_ / "pending-operation.json");
    EXPECT_EQ(guard, ReadWhole(run / "guard-state.txt"));
    EXPECT_NE(guard.find("\"WorkerPid\":" + std::to_string(worker) + ","), std::string::npos);

    // An edited copy of the guard is refused with both guards kept.
    const std::string state = ReadWhole(run / "guard-state.txt");
    StopEditor();
    // The guard and the run's copy of it must agree byte for byte, so a single added space is
    // enough for a refusal. The original text is put back afterwards so that the lock is the only
    // obstacle in the next step.
    std::ofstream(run / "guard-state.txt", std::ios::trunc) << state << " ";
    EXPECT_EQ(RunExporter({"--recover"}), 1);
    EXPECT_NE(Boxes().find("Pending guard changed; manual recovery review required"), std::string::npos);
    EXPECT_TRUE(GuardsPresent());
    std::ofstream(run / "guard-state.txt", std::ios::trunc) << state;
    // A live holder of the run's worker lock is refused too.
    {
        cadstar::FileLock held;
        ASSERT_TRUE(held.Take((run / "worker.lock").string()));
        fs::remove(env_.root() / "boxes.log");
        EXPECT_EQ(RunExporter({"--recover"}), 1);
        EXPECT_NE(Boxes().find("COM worker still active"), std::string::npos) << Boxes();
        EXPECT_TRUE(GuardsPresent());
    }
    // The recovery moves both guards aside and keeps the run's evidence.
    EXPECT_EQ(RunExporter({"--recover"}), 0);
    EXPECT_TRUE(NoGuards());
    int archivedJson = 0, archivedIni = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(data_)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("recovered-native-", 0) != 0) continue;
        if (entry.path().extension() == ".json") {
            ++archivedJson;
            // The archived guard must still hold its original content, which shows that it was
            // moved and not rewritten; the .ini is only counted.
            EXPECT_EQ(ReadWhole(entry.path()), state);
        }
        if (entry.path().extension() == ".ini") ++archivedIni;
    }
    EXPECT_EQ(archivedJson, 1);
    EXPECT_EQ(archivedIni, 1);
    EXPECT_TRUE(fs::exists(run / "source.before.pcb"));

    // The next export, without hand-off, runs to its end.
    StartEditor({});
    EXPECT_EQ(RunExporter({"--supervise-no-handoff"}), 0) << Boxes();
    fs::path next;
    // Recovery kept the old run, so there are two folders now, and the new one is whichever is not
    // the recovered run.
    for (const fs::path& folder : RunFolders())
        if (folder != run) next = folder;
    ASSERT_FALSE(next.empty());
    // A skipped hand-off is recorded in words instead of a code, and the file that the main test
    // finds for the foreground helper is not written.
    EXPECT_NE(ReadWhole(next / "result.txt").find("\r\nHandoff=NOT REQUESTED\r\n"), std::string::npos)
        << Evidence(next);
    EXPECT_FALSE(fs::exists(next / "foreground-helper.txt"));
    EXPECT_TRUE(NoGuards());
}

}  // namespace cadstar_export_run_test
