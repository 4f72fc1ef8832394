// The entry's command line in the process: the option and combination
// table with its exact sentences, the worker's command line, the quiet rule
// for message boxes, validation, recovery and the reviewed hand-off that a
// mailslot receiver reads.
#include <gtest/gtest.h>

#include <fstream>

#include "exporters/pads/PadsEntry.h"
#include "platform/Mailslot.h"
#include "platform/NamedMutex.h"
#include "platform/RuntimeFolder.h"
#include "tests/padsexport/PadsTestSupport.h"
#include "tests/support/AnsweringMivra.h"

namespace padsexport_test {

namespace {

// An exit code of -1 means that the entry has not returned one. The boxes are the texts that would
// have been shown to the user, in order.
struct EntryRun {
    int exitCode = -1;
    std::vector<std::string> boxes;
};

// Runs the entry inside the test process with message boxes replaced by a recorder, so nothing
// waits for a click. The program name is put in front because the entry expects a full argument
// list.
EntryRun RunEntry(const std::vector<std::string>& words) {
    EntryRun run;
    pads_export::EntryServices services;
    services.showMessage = [&run](const std::string& text) { run.boxes.push_back(text); };
    std::vector<std::string> arguments{"PadsOdbExport"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    // The entry keeps state for the whole process. It is reset before the run so that nothing set
    // earlier is carried in, and again afterwards so that the next test does not inherit this
    // run's state folder.
    pads_export::ResetProcessState();
    run.exitCode = pads_export::RunPadsBridge(arguments, services);
    pads_export::ResetProcessState();
    return run;
}

// A window of this process on the stand-in desktop.
uint32_t DesktopWindow(uint32_t handle, uint32_t pid) {
    // The file is named after the handle and starts with the owner's process number. The stream is
    // a temporary, so the file is written and closed before the handle is returned.
    std::ofstream(mivra::platform::RuntimeSubfolder("desktop") + "/" + std::to_string(handle)) << pid << " 1\n";
    return handle;
}

}  // namespace

// Every row runs against the same state folder, so the log read at the end holds the lines of the
// whole table. Where a command line breaks several rules, the expected sentence also fixes which
// check comes first.
TEST(PadsEntry, CommandLineTable) {
    mivra::test::TestEnvironment env;
    const std::string state = (env.root() / "state").string();
    const std::string job = (env.root() / "job").string();
    WritePadsJob(job);
    // The window belongs to this process, so the row with --pid 1 is a mismatch, while 778 has no
    // desktop file and counts as closed.
    const std::string window = std::to_string(DesktopWindow(777, static_cast<uint32_t>(getpid())));
    const std::string kStart =
        "Start O++ from the open PCB in PADS. Install or update the Bridge through Lonvex Plugins > PADS Pro in your "
        "host application.";
    // Words are read from left to right and reading stops at the first error. With --bogus before
    // --quiet the box still appears, and with --quiet first it does not. After --run, the word
    // --quiet is taken as the option's value, so that run is not quiet either. In the same way,
    // --run as the last word has no value at all.
    const struct {
        // The number rows try different ways to fail. For 12x, stoll reads 12 and the leftover x
        // is refused. For x it finds no digits and throws its own text. 4294967296 is one more
        // than 32 bits can hold, and the twenty nines do not fit a long long.
        std::vector<std::string> words;
        int exitCode;
        // Empty does not always mean success. The toolbar row exits with 1 and shows no box
        // although it is not quiet; its sentence is looked up in the log below.
        std::string box;  // "" = no box
    } cases[] = {
        {{"--state-dir", state}, 1, kStart},
        {{"--state-dir", state, "--bogus", "--quiet"}, 1, "Unknown argument."},
        {{"--state-dir", state, "--quiet", "--bogus"}, 1, ""},
        {{"--state-dir", state, "--run", "--quiet"}, 1, kStart},
        {{"--state-dir", state, "--run"}, 1, "Missing option value."},
        {{"--state-dir", state, "--caller-hwnd", "0"}, 1, "Invalid caller window."},
        {{"--state-dir", state, "--caller-hwnd", "12x"}, 1, "Invalid caller window."},
        {{"--state-dir", state, "--caller-hwnd", "4294967296"}, 1, "Invalid caller window."},
        {{"--state-dir", state, "--caller-hwnd", "x"}, 1, "invalid stoll argument"},
        {{"--state-dir", state, "--caller-hwnd", "99999999999999999999"}, 1, "stoll argument out of range"},
        {{"--state-dir", state, "--pid", "0"}, 1, "Invalid PID."},
        {{"--state-dir", state, "--pid", "1 "}, 1, "Invalid PID."},
        {{"--state-dir", state, "--pid", "q"}, 1, "invalid stoul argument"},
        {{"--state-dir", state, "--caller-hwnd", "778"}, 1, "The invoking PADS window has closed."},
        {{"--state-dir", state, "--caller-hwnd", window, "--pid", "1"}, 1, "Caller window and requested PID do not match."},
        {{"--state-dir", state, "--validate", job, "--gui-export"}, 1, "Incompatible Bridge operation modes."},
        {{"--state-dir", state, "--recover", "--experimental-com-export"}, 1, "Incompatible Bridge operation modes."},
        {{"--state-dir", state, "--validate", job, "--export-only"}, 1,
         "Worker/export-only requires an explicit native export route."},
        {{"--state-dir", state, "--worker"}, 1, "Worker/export-only requires an explicit native export route."},
        {{"--state-dir", state, "--review-productintro-descriptions", "--experimental-com-export"}, 1,
         "Description-warning approval applies only to the inspected ProductIntro GUI test."},
        {{"--state-dir", state, "--activate-toolbar", "--caller-hwnd", window, "--pid", "3"}, 1, ""},
        {{"--state-dir", state, "--menu-export"}, 1, "Menu export requires only its invoking PADS window."},
        {{"--state-dir", state, "--menu-export", "--caller-hwnd", window, "--validate", job}, 1,
         "Menu export requires only its invoking PADS window."},
        {{"--state-dir", state, "--menu-export", "--caller-hwnd", window}, 1,
         "O++ local integration is incomplete: Menu.ini is missing."},
        {{"--state-dir", state, "--worker", "--experimental-com-export", "--run", state}, 1, "Invalid private worker run."},
        {{"--state-dir", state, "--handoff-reviewed", job}, 1, "Reviewed handoff requires explicit existing --target-settings."},
        {{"--state-dir", state, "--handoff-reviewed", job, "--export-only"}, 1,
         "Worker/export-only requires an explicit native export route."},
        {{"--state-dir", state, "--validate", job}, 0, ""},
        {{"--state-dir", state, "--validate", state}, 1, "Required file missing: " + state + "/matrix/matrix"},
        {{"--state-dir", state, "--recover"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        const EntryRun run = RunEntry(c.words);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.box.empty()) {
            EXPECT_TRUE(run.boxes.empty()) << (run.boxes.empty() ? "" : run.boxes.front());
        } else {
            // Stops the test when there is no box, because front on an empty vector is undefined.
            // The rows after it are then not run.
            ASSERT_EQ(run.boxes.size(), 1u);
            EXPECT_EQ(run.boxes.front(), c.box);
        }
    }
    // The failing worker wrote no error.txt into a folder it does not own,
    // and the log holds the version line and the failures.
    EXPECT_FALSE(fs::exists(env.root() / "state" / "error.txt"));
    // The searched texts run from the closing bracket to the line end, so a longer message that
    // merely contains the words does not match. The toolbar failure is checked here because no box
    // carried it.
    const std::string log = ReadText(env.root() / "state/Logs/bridge.log");
    EXPECT_NE(log.find("] PADS Bridge 0.1.2\r\n"), std::string::npos);
    EXPECT_NE(log.find("] FAIL Toolbar activation requires only --caller-hwnd; it cannot export or hand off.\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("] VALIDATED copper=2 CMP=2 TOP=2 PKG=2\r\n"), std::string::npos);
}

// The test itself plays the first worker by holding the named lock while the entry runs in the
// same process.
TEST(PadsEntry, ASecondWorkerMeetsTheExportLock) {
    mivra::test::TestEnvironment env;
    pads_export::ResetProcessState();
    pads_export::SetStateDirectory((env.root() / "state").string());
    // A real run folder is needed. With any other path the worker would stop at "Invalid private
    // worker run." and never show the lock's sentence. The state is reset afterwards so that the
    // entry takes its folder from --state-dir.
    const std::string run = pads_export::CreateRunFolder();
    pads_export::ResetProcessState();
    mivra::platform::NamedMutex first;
    // It must be Created: if somebody else already held the name, the refusal below would say
    // nothing about this lock.
    ASSERT_EQ(first.Create("PadsOdbExport.Export"), mivra::platform::NamedMutex::Result::Created);
    const EntryRun second = RunEntry({"--state-dir", (env.root() / "state").string(), "--worker",
                                      "--experimental-com-export", "--run", run});
    EXPECT_EQ(second.exitCode, 1);
    ASSERT_EQ(second.boxes.size(), 1u);
    EXPECT_EQ(second.boxes.front(), "Another PADS Bridge export is running.");
    EXPECT_FALSE(fs::exists(fs::path(run) / "error.txt")) << "the run was not yet accepted";
    first.Release();
    // Recovery takes the same lock.
    ASSERT_EQ(first.Create("PadsOdbExport.Export"), mivra::platform::NamedMutex::Result::Created);
    // The same command ends with 0 in the table above, where the lock is free, so the 1 here comes
    // from the lock.
    EXPECT_EQ(RunEntry({"--state-dir", (env.root() / "state").string(), "--quiet", "--recover"}).exitCode, 1);
}

TEST(PadsEntry, CallerWindowValues) {
    pads_export::Options options;
    // A negative handle is taken as its 32-bit pattern: 4294967296 - 5 = 4294967291. The word
    // after --run is its value even when it looks like an option, so quiet stays false.
    pads_export::ParseOptions({"--caller-hwnd", "-5", "--pid", "42", "--run", "--quiet"}, options);
    EXPECT_EQ(options.callerWindow, 4294967291u);
    EXPECT_EQ(options.processId, 42u);
    EXPECT_EQ(options.run, "--quiet");
    EXPECT_FALSE(options.quiet);
    // The leading blank and the plus sign are accepted, and the value is the largest that 32 bits
    // can hold. The same options object is used again, so the earlier window is overwritten.
    pads_export::ParseOptions({"--caller-hwnd", " +4294967295"}, options);
    EXPECT_EQ(options.callerWindow, 4294967295u);
    // ParseOptions was called directly, without the resets of RunEntry, so the test clears the
    // process state itself.
    pads_export::ResetProcessState();
}

TEST(PadsEntry, WorkerCommandLine) {
    pads_export::Options options;
    options.processId = 12;
    options.exportOnly = true;
    options.targetSettings = "/a b/Bridge\"Target.ini";
    options.callerWindow = 4294967291u;
    options.reviewDescriptions = true;
    // The third argument picks the route, --gui-export for true and --experimental-com-export for
    // false. Paths are put in quotes, a quote inside one is written as \", and the window is
    // printed unsigned. The worker gets --quiet although the options do not ask for it.
    EXPECT_EQ(pads_export::WorkerCommandLine("/opt/x/PadsOdbExport", options, true, "/s", "/s/Runs/{R}"),
              "\"/opt/x/PadsOdbExport\" --worker --quiet --gui-export --state-dir \"/s\" --run \"/s/Runs/{R}\" "
              "--review-productintro-descriptions --pid 12 --export-only --target-settings "
              "\"/a b/Bridge\\\"Target.ini\" --caller-hwnd 4294967291");
    // With default options every optional part is left out, so an unset process number or window
    // does not appear as 0.
    EXPECT_EQ(pads_export::WorkerCommandLine("/p", pads_export::Options{}, false, "/s", "/r"),
              "\"/p\" --worker --quiet --experimental-com-export --state-dir \"/s\" --run \"/r\"");
}

TEST(PadsEntry, ReviewedHandoffReachesTheMailslot) {
    mivra::test::TestEnvironment env;
    // The blank in the folder name shows that the path reaches the receiver whole, inside its
    // quotes.
    const fs::path job = env.root() / "reviewed job" / "job.odb";
    WritePadsJob(job);
    mivra::test::AnsweringMivra mivra("received|imported: 2 items, 2 layers");
    // The receiver has to be open before the entry runs, and its name is needed for the settings
    // file.
    ASSERT_TRUE(mivra.Open());
    const std::string mailslot = mivra.MailslotName();
    // The running test program serves as the ExecutablePath, a file that certainly exists.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path settings = env.root() / "BridgeTarget.ini";
    // %ODBPP% stands for the job's path. The request received below has it filled in, with the
    // bridge's version and name placed before the configured arguments.
    mivra::test::WriteFileBytes(settings, "[AfterExport]\r\nEnabled=1\r\nProgramName=Mivra\r\nExecutablePath=" + self +
                                              "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" + mailslot +
                                              "\r\n");
    const EntryRun run = RunEntry({"--state-dir", (env.root() / "state").string(), "--quiet", "--handoff-reviewed",
                                   job.string(), "--target-settings", settings.string()});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(mivra.Requests().size(), 1u);
    EXPECT_EQ(mivra.Requests()[0], "-bridge-version:\"0.1.2\" -bridge:\"PADS\" -open-odbpp:\"" + job.string() + "\"");
    // The clipboard warning is expected together with exit code 0: a clipboard that cannot be
    // updated does not undo a delivered hand-off.
    const std::string log = ReadText(env.root() / "state/Logs/bridge.log");
    for (const char* line : {"DIAGNOSTIC existing native output; no PADS export or current-state claim.",
                             "WARNING Clipboard could not be updated.", "HANDOFF mailslot: "})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // A job without components is no reviewed output to hand over.
    const fs::path empty = env.root() / "empty";
    // The job is written with a component count of 0 and then loses its eda data file as well.
    WritePadsJob(empty, 0);
    fs::remove(empty / "steps/pcb/eda/data");
    // Run without --quiet, so that the refusal can be read from the recorded box.
    const EntryRun refused = RunEntry({"--state-dir", (env.root() / "state").string(), "--handoff-reviewed",
                                       empty.string(), "--target-settings", settings.string()});
    ASSERT_EQ(refused.boxes.size(), 1u);
    EXPECT_EQ(refused.boxes.front(), "Review a populated native output before this diagnostic handoff.");
    // The receiver is still open and still holds only the first request, so the refused job was
    // never sent.
    EXPECT_EQ(mivra.Requests().size(), 1u);
}

}  // namespace padsexport_test
