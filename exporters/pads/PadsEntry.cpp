/*
 * Turns a command line into one bridge operation and its exit code. RunPadsBridge has ParseOptions
 * fill an Options, CheckCombinations reject clashing switches and resolve the caller's window to a
 * process, and RunMode pick the operation. An export takes two processes: RunLauncher starts a
 * second copy of the program with the switches from WorkerCommandLine, and RunWorker in that copy
 * exports, checks the job and hands it off. The two communicate through files in a shared run
 * folder and the exit code, and settle a race at the time limit through ClaimRunDecision. Failures
 * are thrown up to RunPadsBridge, where ReportFailure records them.
 */
#include "exporters/pads/PadsEntry.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bridgecommon/HandoffAnswer.h"
#include "bridgecommon/OdbJobCheck.h"
#include "exporters/pads/DialogExport.h"
#include "exporters/pads/EngineExport.h"
#include "exporters/pads/PadsState.h"
#include "exporters/pads/SetupProfile.h"
#include "exporters/pads/Toolbar.h"
#include "exporters/pads/Windows.h"
#include "platform/ChildProcess.h"
#include "platform/CommandLine.h"
#include "platform/NamedMutex.h"
#include "platform/TestSeams.h"

namespace pads_export {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCaption = "PADS Lonvex";
constexpr const char* kProgressText = "Generating and validating native ODB++...";
constexpr const char* kStartFromPads =
    "Start O++ from the open PCB in PADS. Install or update the Bridge through Lonvex Plugins > PADS Pro in your host "
    "application.";

// Moves `i` onto the value, so the loop in ParseOptions steps past it with its own increment. The
// value is taken as it stands, even if it looks like a switch: "--run --quiet" sets run to
// "--quiet". The reference points into `words`.
const std::string& NextOptionValue(const std::vector<std::string>& words, size_t& i) {
    if (i + 1 >= words.size()) Fail("Missing option value.");
    return words[++i];
}

uint32_t ParseCallerWindow(const std::string& word) {
    long long value = 0;
    size_t used = 0;
    try {
        value = std::stoll(word, &used);
    } catch (const std::out_of_range&) {
        Fail("stoll argument out of range");
    } catch (const std::invalid_argument&) {
        Fail("invalid stoll argument");
    }
    // A handle may be written signed or unsigned, hence the range from the lowest int32 to the
    // highest uint32. `used` rejects trailing characters: "12ab" stops at 2 of 4.
    if (used != word.size() || value == 0 || value < -2147483648LL || value > 4294967295LL)
        Fail("Invalid caller window.");
    // Keeps the low 32 bits, so a handle printed as a negative number returns to its unsigned
    // form: -1 becomes 4294967295.
    return static_cast<uint32_t>(static_cast<unsigned long long>(value) & 0xFFFFFFFFu);
}

uint32_t ParseProcessId(const std::string& word) {
    unsigned long value = 0;
    size_t used = 0;
    try {
        value = std::stoul(word, &used);
    } catch (const std::out_of_range&) {
        Fail("stoul argument out of range");
    } catch (const std::invalid_argument&) {
        Fail("invalid stoul argument");
    }
    // Where unsigned long has 64 bits, stoul accepts 4294967296, which the cast below would turn
    // into 0. The test comes before the trailing-character check, so an oversized number with a
    // suffix is reported as out of range.
    if (value > 0xFFFFFFFFul) Fail("stoul argument out of range");
    if (used != word.size() || value == 0) Fail("Invalid PID.");
    return static_cast<uint32_t>(value);
}

// The error_code overload does not throw on a file system error; a missing path or a failed lookup
// simply gives false.
bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Counts the UTF-16 length of UTF-8 text without converting it. Continuation bytes (10xxxxxx) are
// skipped, and a lead byte from 0xF0 up counts 2 for its surrogate pair. A letter, a two-byte
// character and a four-byte one make 7 bytes but 1 + 1 + 2 = 4 units.
size_t Utf16Units(const std::string& text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Reads the link the Linux kernel keeps for the running program, so the worker is started from the
// same executable whatever the working directory or argv[0].
std::string OwnExecutable() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) Fail("Cannot locate Bridge executable.");
    return self.string();
}

void ApplyMenuSettings(Options& options) {
    const std::string menu = StateDirectory() + "/Menu.ini";
    if (!IsRegularFile(menu)) Fail("O++ local integration is incomplete: Menu.ini is missing.");
    // A --target-settings on the command line wins over the ini. If both are empty, targetSettings
    // stays empty and HandOffJob falls back to BridgeTarget.ini in the state directory.
    if (options.targetSettings.empty()) {
        const std::string configured = bridge_handoff::ReadIniString(menu, "Menu", "TargetSettings");
        if (Utf16Units(configured) >= 32767) Fail("O++ target setting is too long.");
        if (!configured.empty()) {
            // The path must be absolute, so its meaning does not depend on the working directory.
            // The enclosing test for empty text is what makes front() valid.
            if (configured.front() != '/' || !IsRegularFile(configured))
                Fail("The configured host target settings file is missing.");
            options.targetSettings = configured;
        }
    }
    // For a menu export the ini alone decides this flag, replacing the command line's value.
    // ExportOnly below can switch the option on but does not clear one already given.
    options.reviewDescriptions = bridge_handoff::ReadIniInt(menu, "Menu", "ReviewProductIntroDescriptions", 0) == 1;
    if (bridge_handoff::ReadIniInt(menu, "Menu", "ExportOnly", 0) == 1) options.exportOnly = true;
}

// The combination checks; returns whether the dialog route was chosen.
bool CheckCombinations(Options& options) {
    // Starts from either dialog switch; the menu branch below sets it again once its own checks
    // have passed.
    bool dialogRoute = options.dialogRoute || options.menuExport;
    const bool anyPath = !options.checkGuiProfile.empty() || !options.handoffReviewed.empty() ||
                         !options.targetSettings.empty() || !options.validate.empty() || !options.run.empty();
    // Must run before the caller window is resolved, since that fills in processId, which has to
    // be 0 here. `quiet` is not tested because ParseOptions sets it together with activateToolbar.
    if (options.activateToolbar &&
        (options.callerWindow == 0 || options.processId != 0 || options.worker || options.recover ||
         options.engineRoute || options.dialogRoute || options.menuExport || options.exportOnly ||
         options.reviewDescriptions || anyPath))
        Fail("Toolbar activation requires only --caller-hwnd; it cannot export or hand off.");
    // Derives the process from the window, so later steps can rely on processId even when --pid
    // was not given. If both were given they must agree.
    if (options.callerWindow != 0) {
        const std::optional<WindowFacts> window = QueryWindow(options.callerWindow);
        if (!window || window->processId == 0) Fail("The invoking PADS window has closed.");
        if (options.processId != 0 && options.processId != window->processId)
            Fail("Caller window and requested PID do not match.");
        options.processId = window->processId;
    }
    if (options.menuExport) {
        if (options.callerWindow == 0 || options.worker || options.recover || options.engineRoute ||
            options.dialogRoute || !options.validate.empty() || !options.handoffReviewed.empty() ||
            !options.checkGuiProfile.empty() || !options.run.empty())
            Fail("Menu export requires only its invoking PADS window.");
        ApplyMenuSettings(options);
        dialogRoute = true;
        WriteBridgeLog("MENU caller=" + std::to_string(options.callerWindow) +
                       " pid=" + std::to_string(options.processId));
    }
    // Adds the conditions up as 0 or 1, so --validate together with --recover gives 2 and is
    // refused. `worker` is not counted because it accompanies a route. A sum of 0 passes: toolbar
    // activation has none, and RunMode refuses a bare start later.
    const int primary = !options.handoffReviewed.empty() + !options.checkGuiProfile.empty() +
                        !options.validate.empty() + dialogRoute + options.engineRoute + options.recover;
    if (primary > 1) Fail("Incompatible Bridge operation modes.");
    // Comes after ApplyMenuSettings, so an ExportOnly taken from the ini is covered too;
    // dialogRoute is already true by then.
    if ((options.worker || options.exportOnly) && !dialogRoute && !options.engineRoute)
        Fail("Worker/export-only requires an explicit native export route.");
    if (options.reviewDescriptions && !dialogRoute)
        Fail("Description-warning approval applies only to the inspected ProductIntro GUI test.");
    return dialogRoute;
}

// Callers that have no export result to compare with pass -1 for both counts. The checker's lines
// go to the bridge log.
odb_check::JobCounts CheckJob(const std::string& job, int32_t copper, int32_t components) {
    return odb_check::ValidatePadsJob(job, copper, components, [](const std::string& line) { WriteBridgeLog(line); });
}

void RunReviewedHandoff(const Options& options, const EntryServices& services) {
    if (options.worker || options.recover || options.engineRoute || options.dialogRoute || options.menuExport ||
        options.exportOnly || !options.validate.empty() || !options.run.empty())
        Fail("Reviewed handoff cannot be combined with export/recovery modes.");
    if (options.targetSettings.empty() || !IsRegularFile(options.targetSettings))
        Fail("Reviewed handoff requires explicit existing --target-settings.");
    // A job without components is turned away before the clipboard or the target is touched.
    if (CheckJob(options.handoffReviewed, -1, -1).components < 1)
        Fail("Review a populated native output before this diagnostic handoff.");
    WriteBridgeLog("DIAGNOSTIC existing native output; no PADS export or current-state claim.");
    std::string imported;
    HandOffJob(options.handoffReviewed, options.targetSettings, services.publishClipboard, &imported);
    if (!imported.empty() && !options.quiet && services.showInfo) services.showInfo(imported);
}

// Runs the export in a child process and waits for it within a limit. The child's outcome comes
// back as its exit code plus delivered.txt or error.txt in the run folder.
int RunLauncher(const Options& options, bool dialogRoute, const EntryServices& services) {
    const std::string run = CreateRunFolder();
    const std::string executable = OwnExecutable();
    const std::string commandLine = WorkerCommandLine(executable, options, dialogRoute, StateDirectory(), run);
    // The command line is built in Windows syntax and split back into words here, so QuoteArgument
    // and this splitter must agree; a path with spaces has to come out as one argument.
    std::vector<std::string> argv = mivra::platform::SplitWindowsCommandLine(commandLine);
    std::optional<mivra::platform::ChildProcess> worker = mivra::platform::StartChild(argv, std::string());
    if (!worker) Fail("Cannot start export worker.");

    // The progress window's owner is the invoking window if known, else the main window of the
    // process; 0 means no owner was found.
    uint32_t owner = options.callerWindow;
    if (owner == 0 && options.processId != 0 && services.mainWindowOfProcess)
        owner = services.mainWindowOfProcess(options.processId);
    std::optional<uint32_t> exitCode;
    bool failed = false;
    // Captures by reference and leaves its result in `exitCode` and `failed`, which are read after
    // withProgress returns, so that service must run it to its end. The limit starts when the
    // lambda starts. Polling stops at an exit status, a failed status read or the deadline.
    auto wait = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WorkerLimitMs());
        while (!(exitCode = mivra::platform::ChildExitStatus(*worker, failed)) && !failed &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    if (services.withProgress) {
        services.withProgress(!options.quiet, owner, kCaption, kProgressText, wait);
    } else {
        wait();
    }
    const char* kTimedOut =
        "Native operation timed out. Close Layout normally and wait for its exporter/Bridge worker, then use "
        "--recover. Output and pending guard retained.";
    if (!exitCode && !failed) {
        // Launcher and worker compete for one decision per run: this side claims "cancel",
        // RunWorker claims "handoff", and the side that gets false gives way. Writing
        // cancel-requested.txt without holding the claim could announce a cancellation while a
        // hand-off is under way.
        if (ClaimRunDecision(run, "cancel")) {
            mivra::platform::CloseChild(*worker);
            WriteEvidence(run + "/cancel-requested.txt", "Native operation exceeded 180 seconds. No handoff allowed.\n");
            Fail(kTimedOut);
        }
        // The worker decided to hand off just before the limit: its outcome
        // is what happened, so it is awaited, Mivra's import included.
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::milliseconds(bridge_handoff::AnswerWaitMs() + bridge_handoff::ImportAnswerWaitMs() + 60000);
        // `exitCode` is still empty here, so the same polling continues under the new deadline:
        // both answer waits plus 60 seconds. If that passes too, the timeout message is reported,
        // this time without a cancel file.
        while (!(exitCode = mivra::platform::ChildExitStatus(*worker, failed)) && !failed &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    mivra::platform::CloseChild(*worker);
    if (!exitCode) Fail(failed ? "Cannot read worker status." : kTimedOut);
    if (*exitCode == 0) {
        // The worker writes delivered.txt when the hand-off returned an import message, so an
        // export-only or clipboard-only run succeeds without a box.
        if (IsRegularFile(run + "/delivered.txt") && !options.quiet && services.showInfo)
            services.showInfo(odb_check::ReadRequiredFile(run + "/delivered.txt", 16384));
        return 0;
    }
    // Tested before the general error.txt case so the failure keeps its own type and RunPadsBridge
    // returns kNotDeliveredExitCode from the launcher as well. Without error.txt it ends in the
    // general message below.
    if (*exitCode == static_cast<uint32_t>(kNotDeliveredExitCode) && IsRegularFile(run + "/error.txt"))
        FailNotDelivered(odb_check::ReadRequiredFile(run + "/error.txt", 16384));
    if (IsRegularFile(run + "/error.txt")) Fail(odb_check::ReadRequiredFile(run + "/error.txt", 16384));
    Fail("Native export failed; see retained bridge.log and native logs. No successful import is claimed.");
}

int RunWorker(const Options& options, bool dialogRoute, const EntryServices& services) {
    // Ownership is checked before SetCurrentRun because ReportFailure writes error.txt into the
    // current run; a folder that fails the check must not become that target.
    if (!IsOwnedRun(options.run)) Fail("Invalid private worker run.");
    SetCurrentRun(options.run);
    std::error_code error;
    // symlink_status looks at the entry itself, so a guard that is a dangling link still counts as
    // present and blocks the export.
    if (fs::exists(fs::symlink_status(PendingGuardPath(), error)))
        Fail("Pending operation requires reviewed recovery; do not delete its guard.");
    const NativeExportResult result = dialogRoute ? ExportThroughDialog(options.processId, options.reviewDescriptions)
                                                  : ExportThroughEngine(options.processId);
    // The component count is passed as presence, not as a number: 250 exported components become
    // 1, none stays 0. The copper layer count is passed as it is.
    CheckJob(result.jobPath, result.copperLayers, result.componentCount != 0 ? 1 : 0);
    // The cancel file is tested first, so a cancelled run does not claim the decision. Once
    // "handoff" is claimed, the launcher stops trying to cancel and waits for the outcome.
    if (fs::exists(options.run + "/cancel-requested.txt", error) || !ClaimRunDecision(options.run, "handoff"))
        Fail("Export timed out: result retained, no handoff.");
    WriteEvidence(options.run + "/ready.txt", result.jobPath);
    std::string imported;
    if (!options.exportOnly) HandOffJob(result.jobPath, options.targetSettings, services.publishClipboard, &imported);
    // What Mivra imported, for the launcher to show.
    if (!imported.empty()) WriteEvidence(options.run + "/delivered.txt", "PADS design exported.\n\n" + imported);
    // Reached when the hand-off did not throw. After a failure a pending guard therefore stays in
    // place, and the next worker refuses to start until it has been recovered.
    CompletePendingGuard();
    // exportOnly has to be tested first: it leaves `imported` empty too, and would otherwise be
    // logged as a missing target.
    WriteBridgeLog(options.exportOnly ? "EXPORT_VALIDATED (no handoff requested)"
                   : imported.empty() ? "EXPORT_VALIDATED; no Mivra target configured."
                                      : "EXPORT_VALIDATED and imported by Mivra.");
    return 0;
}

int RunMode(Options& options, const std::vector<std::string>& words, const EntryServices& services) {
    ParseOptions(words, options);
    // ParseOptions already applied this directory on meeting --state-dir, so a failure on a later
    // word is logged there as well.
    if (!options.stateDir.empty()) SetStateDirectory(options.stateDir);
    // Precedes the first log line, so that the state directory exists by then.
    fs::create_directories(StateDirectory());
    WriteBridgeLog(std::string("PADS Bridge ") + kBridgeVersion);
    const bool dialogRoute = CheckCombinations(options);

    if (options.activateToolbar) {
        ActivateToolbar(options.processId, options.callerWindow);
        return 0;
    }
    if (!options.handoffReviewed.empty()) {
        RunReviewedHandoff(options, services);
        return 0;
    }
    if (!options.checkGuiProfile.empty()) {
        PreflightSetupProfile(options.checkGuiProfile);
        return 0;
    }
    if (!options.validate.empty()) {
        CheckJob(options.validate, -1, -1);
        return 0;
    }
    // The launcher must not take this lock: it would still hold it while its own worker asks for
    // it, and the worker accepts nothing but Created. `exportLock` stays in scope through the
    // whole of RunWorker, hand-off included.
    if (options.worker || options.recover) {
        mivra::platform::NamedMutex exportLock;
        const auto claimed = exportLock.Create("PadsOdbExport.Export");
        if (claimed == mivra::platform::NamedMutex::Result::Failed) Fail("Cannot create Bridge lock.");
        if (claimed != mivra::platform::NamedMutex::Result::Created) Fail("Another PADS Bridge export is running.");
        if (options.recover) {
            RecoverPendingGuard();
            return 0;
        }
        return RunWorker(options, dialogRoute, services);
    }
    if (!dialogRoute && !options.engineRoute) Fail(kStartFromPads);
    return RunLauncher(options, dialogRoute, services);
}

// Reports through log, error.txt and box independently: a failed write to either file is swallowed
// so the next channel still gets its turn and the original message is not replaced.
void ReportFailure(const Options& options, const std::string& message, const EntryServices& services) {
    try {
        WriteBridgeLog("FAIL " + message);
    } catch (...) {
        // No log folder: the box and the exit code still tell.
    }
    // CurrentRun is set once RunWorker has accepted the folder. A worker that fails earlier, for
    // instance on the lock, leaves no error.txt, and the launcher falls back to its general
    // message.
    if (options.worker && !CurrentRun().empty() && IsOwnedRun(CurrentRun())) {
        try {
            WriteEvidence(CurrentRun() + "/error.txt", message);
        } catch (...) {
        }
    }
    if (!options.quiet && services.showMessage) services.showMessage(message);
}

}  // namespace

// Fills `options` word by word, so order matters on failure: "--quiet --bogus" is reported without
// a box, "--bogus --quiet" with one. A repeated option keeps its last value.
void ParseOptions(const std::vector<std::string>& words, Options& options) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--quiet") options.quiet = true;
        else if (word == "--worker") options.worker = true;
        else if (word == "--export-only") options.exportOnly = true;
        else if (word == "--recover") options.recover = true;
        else if (word == "--experimental-com-export") options.engineRoute = true;
        else if (word == "--gui-export") options.dialogRoute = true;
        else if (word == "--menu-export") options.menuExport = true;
        else if (word == "--activate-toolbar") options.activateToolbar = options.quiet = true;
        else if (word == "--review-productintro-descriptions") options.reviewDescriptions = true;
        else if (word == "--caller-hwnd") options.callerWindow = ParseCallerWindow(NextOptionValue(words, i));
        else if (word == "--pid") options.processId = ParseProcessId(NextOptionValue(words, i));
        else if (word == "--check-gui-profile") options.checkGuiProfile = NextOptionValue(words, i);
        else if (word == "--handoff-reviewed") options.handoffReviewed = NextOptionValue(words, i);
        else if (word == "--state-dir") SetStateDirectory(options.stateDir = NextOptionValue(words, i));
        else if (word == "--target-settings") options.targetSettings = NextOptionValue(words, i);
        else if (word == "--validate") options.validate = NextOptionValue(words, i);
        else if (word == "--run") options.run = NextOptionValue(words, i);
        else Fail("Unknown argument.");
    }
}

std::string WorkerCommandLine(const std::string& executable, const Options& options, bool dialogRoute,
                              const std::string& stateDirectory, const std::string& run) {
    // A menu export reaches the worker as --gui-export with its settings already resolved, so the
    // worker does not read Menu.ini. --quiet keeps it from showing boxes; its errors travel
    // through error.txt.
    std::string line = QuoteArgument(executable) + " --worker --quiet ";
    line += dialogRoute ? "--gui-export" : "--experimental-com-export";
    line += " --state-dir " + QuoteArgument(stateDirectory);
    line += " --run " + QuoteArgument(run);
    if (options.reviewDescriptions) line += " --review-productintro-descriptions";
    if (options.processId != 0) line += " --pid " + std::to_string(options.processId);
    if (options.exportOnly) line += " --export-only";
    if (!options.targetSettings.empty()) line += " --target-settings " + QuoteArgument(options.targetSettings);
    // Sent along with --pid, so the worker's CheckCombinations looks the window up again and stops
    // if it has closed or now belongs to another process.
    if (options.callerWindow != 0) line += " --caller-hwnd " + std::to_string(options.callerWindow);
    return line;
}

int WorkerLimitMs() {
    const char* test = mivra::platform::TestSeamValue("MIVRA_TEST_PADS_WORKER_LIMIT_MS");
    if (test) {
        // atoi gives 0 for text that is not a number, so such a value, zero or a negative one
        // falls through to kWorkerLimitMs.
        const int value = std::atoi(test);
        if (value > 0) return value;
    }
    return kWorkerLimitMs;
}

int RunPadsBridge(const std::vector<std::string>& arguments, const EntryServices& services) {
    // Declared outside the try so the handlers see what was parsed before the failure, above all
    // `quiet` and `worker`.
    Options options;
    try {
        // Drops the program name; the test for empty avoids stepping past the end of an empty
        // vector.
        const std::vector<std::string> words(arguments.empty() ? arguments.begin() : arguments.begin() + 1,
                                             arguments.end());
        return RunMode(options, words, services);
    } catch (const NotDeliveredError& failure) {
        // This handler must stand before the std::exception one, since the first match wins;
        // otherwise the separate exit code would be lost.
        ReportFailure(options, failure.what(), services);
        return kNotDeliveredExitCode;
    } catch (const std::exception& failure) {
        ReportFailure(options, failure.what(), services);
    }
    return 1;
}

}  // namespace pads_export
