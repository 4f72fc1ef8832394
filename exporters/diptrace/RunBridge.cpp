/*
 * Takes one run from its options to an exit code, under a lock that admits one operation at a
 * time. Recovery and the read-only check finish early; an export records itself in the pending
 * guard before any native command. With a snapshot, the first process writes the guard, starts a
 * worker and returns; the worker waits for it to end and for the editor to be enabled, then
 * exports. Without one, the same process does it all. A failure between writing and clearing the
 * guard leaves it in place, which refuses further exports until recovery.
 */
#include "exporters/diptrace/RunBridge.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bridgecommon/HandoffTransport.h"
#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/ExportDialog.h"
#include "exporters/diptrace/LiveSnapshot.h"
#include "exporters/diptrace/NativeJobCheck.h"
#include "exporters/diptrace/PendingGuard.h"
#include "exporters/diptrace/ProcessIdentity.h"
#include "platform/AtomicFileWrite.h"
#include "platform/NamedMutex.h"
#include "platform/TestSeams.h"

namespace diptrace_bridge {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 10 s; tests shorten it with MIVRA_TEST_DIPTRACE_WAIT_MS.
int WaitLimitMs() {
    if (const char* value = mivra::platform::TestSeamValue("MIVRA_TEST_DIPTRACE_WAIT_MS")) {
        // Text that is no number gives 0, so "abc", "0" and negative values all keep the 10
        // seconds.
        int ms = std::atoi(value);
        if (ms > 0) return ms;
    }
    return 10000;
}

// Whether the launcher has ended within the limit.  A worker that was
// re-parented has outlived its launcher for certain.
bool LauncherEnded(std::uint32_t parent) {
    if (parent == 0 || static_cast<std::uint32_t>(getppid()) != parent) return true;
    bridge_handoff::ProcessHandle process = bridge_handoff::ProcessHandle::Open(parent);
    // A process that can no longer be opened counts as ended. Otherwise the wait is bounded, and
    // false means that the launcher is still there.
    return !process.IsOpen() || process.WaitForEnd(WaitLimitMs());
}

// Matches by name only; the caller verifies the build afterwards. Several candidates are refused,
// since nothing here tells which PCB is meant.
std::uint32_t ChooseDipTraceProcess() {
    std::vector<std::uint32_t> candidates = FindPcbProcesses();
    if (candidates.size() > 1)
        throw BridgeError(
            "More than one PCB Layout process is open. Start O++ from the intended PCB's Plugins menu, or use an "
            "explicit --pid for a controlled test.");
    if (candidates.empty()) throw BridgeError("Open a named writable PCB in DipTrace first.");
    return candidates[0];
}

std::string OwnProgram() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) throw BridgeError("Cannot identify Bridge executable.");
    return self.string();
}

// ready.txt: the job path and a line feed, replacing an earlier receipt
// whole (a temporary file renamed over it).
void WriteReceipt(const fs::path& run, const std::string& job) {
    const std::string text = job + "\n";
    if (mivra::platform::ReplaceFileContents((run / "ready.txt").string(), text.data(), text.size(),
                                             mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced)
        throw BridgeError("Cannot persist the validated output receipt.");
}

void ExportAndHandOff(const BridgeOptions& options, const RunHooks& hooks) {
    // Compares the whole caption, not just the path, with the one recorded when the run was set
    // up, so a document switched since then stops the export before any native command.
    if (CheckActiveDocument(options.Pid) != options.Title)
        throw BridgeError("The active PCB changed after plugin invocation.");
    const fs::path run(options.Run);
    // Without a snapshot this keeps its default values, and both validations and the hand-off
    // receive those.
    SnapshotSummary expected;
    const fs::path snapshot = run / "live-snapshot.xml";
    if (fs::is_regular_file(fs::status(snapshot))) {
        expected = ReadLiveSnapshot(snapshot.string());
    } else {
        AppendBridgeLog("SPACE omitted: no live plugin snapshot");
    }
    if (hooks.startProgress) hooks.startProgress(options.Pid, !options.Quiet, "Generating native ODB++...");
    // Ends the progress display when a later step throws. On success the hook is called explicitly
    // before the hand-off and again from here, so it must stand a second call. It must not throw
    // either, as an exception leaving a destructor ends the program.
    struct ProgressStop {
        const RunHooks& hooks;
        ~ProgressStop() {
            if (hooks.stopProgress) hooks.stopProgress();
        }
    } stop{hooks};
    const std::string native =
        RequestNativeExport(options.Pid, (run / "native").string(), options.Title, options.Cam350, options.Odb81);
    if (hooks.setProgressText) hooks.setProgressText("Validating native ODB++...");
    odb_check::ValidatedJob validated =
        odb_check::ValidateNativeJob(native, expected.Components, expected.CopperLayers);
    const std::string job = odb_check::PrepareCompatibleJob(validated, (run / "ready" / "job.odb").string());
    // The copy is checked against the same expected counts, because the copy, not the native
    // output, is what the receipt names and the hand-off sends.
    odb_check::ValidateNativeJob(job, expected.Components, expected.CopperLayers);
    // Cleared only after both validations, so a bad export keeps its guard. Cleared before the
    // receipt and the hand-off, so a failure in those does not block the next export.
    ClearPendingGuard(PendingGuard{options.Pid, options.Stamp, options.Run}, "completed-guard.txt");
    WriteReceipt(run, job);
    if (hooks.stopProgress) hooks.stopProgress();
    if (options.ExportOnly) {
        AppendBridgeLog("EXPORT_ONLY validated, no target request.");
        return;
    }
    std::string imported;
    AppendBridgeLog("RESULT " + DispatchJob(job, options.Settings, expected.Space, hooks.publish, &imported));
    if (!imported.empty() && !options.Quiet && hooks.tellImported) hooks.tellImported(imported);
}

}  // namespace

// The options come by value because the run fills in process id, run folder, title and stamp as it
// goes.
void RunDipTraceBridge(BridgeOptions options, const RunHooks& hooks) {
    fs::create_directories(BridgeDataFolder());
    // Held until this function returns, in every mode, so a recovery cannot move the guard while
    // an export is using it.
    mivra::platform::NamedMutex lock;
    if (lock.Create(kOperationLockName) != mivra::platform::NamedMutex::Result::Created)
        throw BridgeError("Another DipTrace Lonvex operation is already running.");
    if (options.Recover) {
        RecoverPendingOperation();
        return;
    }
    if (!options.ValidateSnapshot.empty() && options.Validate.empty())
        throw BridgeError(
            "--validate-snapshot requires --validate <job>. It is read-only and does not start an export.");
    // Returns before any process is chosen, so this check needs no running DipTrace and leaves the
    // guard alone.
    if (!options.Validate.empty()) {
        SnapshotSummary expected;
        if (!options.ValidateSnapshot.empty()) expected = ReadLiveSnapshot(options.ValidateSnapshot);
        odb_check::ValidateNativeJob(options.Validate, expected.Components, expected.CopperLayers);
        return;
    }

    if (options.Pid == 0) options.Pid = ChooseDipTraceProcess();
    VerifyDipTraceProcess(options.Pid);
    if (!ProcessIsRunning(options.Pid)) throw BridgeError("DipTrace process is unavailable.");
    const std::uint64_t currentStamp = ProcessCreationTime(options.Pid);

    if (!options.Worker) {
        // Refuses early, before a run folder is made. The binding test is the exclusive creation
        // in WritePendingGuard.
        RefuseWhilePending();
        options.Run = CreateRunFolder();
        options.Title = CheckActiveDocument(options.Pid);
        options.Stamp = currentStamp;
        if (!options.Snapshot.empty()) {
            const fs::path copy = fs::path(options.Run) / "live-snapshot.xml";
            // The copy gets the fixed name that ExportAndHandOff looks for in the run folder, so
            // the export no longer depends on the caller's file.
            fs::copy_file(options.Snapshot, copy);
            options.Snapshot = copy.string();
            // The summary is dropped; the call is made so that an unreadable snapshot fails here
            // and not later in the worker.
            ReadLiveSnapshot(options.Snapshot);
        }
        // Last of the preparations: an unsaved document or a bad snapshot throws before this and
        // leaves no guard to recover from.
        WritePendingGuard(PendingGuard{options.Pid, options.Stamp, options.Run});
    }

    SetRunLog((fs::path(options.Run) / "bridge.log").string());
    AppendBridgeLog(std::string("START ") + kBridgeVersion + " run=" + options.Run);
    PendingGuard guard = ReadPendingGuard();
    // Checks three views of the same run: the guard on disk, the options and the live process. If
    // DipTrace was restarted under the same id, say with stamp 1500 where guard and options hold
    // 900, the last comparison refuses it.
    if (guard.Pid != options.Pid || guard.Stamp != options.Stamp || !SameStoredPath(guard.Run, options.Run) ||
        currentStamp != options.Stamp)
        throw BridgeError("The selected PCB process or guard no longer matches.");

    // Only a start with a snapshot goes through a worker. This process must end first, because the
    // editor can stay disabled while DipTrace waits for the plug-in.
    if (!options.Worker && !options.Snapshot.empty()) {
        std::vector<std::string> arguments =
            WorkerArguments(options, OwnProgram(), static_cast<std::uint32_t>(getpid()));
        if (!hooks.startWorker || !hooks.startWorker(arguments, options.Run))
            throw BridgeError("Cannot start native-export worker.");
        AppendBridgeLog("PLUGIN launcher exits before any native UI command.");
        return;
    }
    if (options.Worker) {
        if (!LauncherEnded(options.Parent)) throw BridgeError("Invoking plugin has not exited.");
        const auto until = Clock::now() + std::chrono::milliseconds(WaitLimitMs());
        // Polls every 50 ms, about 200 times at the default limit. FindPcbEditor throws when the
        // editor is gone or no longer the only one, which ends the wait at once.
        while (!FindPcbEditor(options.Pid).enabled && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!FindPcbEditor(options.Pid).enabled) throw BridgeError("DipTrace is still waiting for the plugin.");
    }
    ExportAndHandOff(options, hooks);
}

int RunBridgeProgram(const std::vector<std::string>& words, const RunHooks& hooks,
                     const std::function<void(const std::string& text)>& showError) {
    // Declared outside the try block so that the handler can still read Quiet; after a failed
    // parse it holds whatever was set up to then.
    BridgeOptions options;
    try {
        ParseBridgeOptions(words, static_cast<std::uint32_t>(getppid()), options);
        // The wait has to come before the run, because the launcher may still hold the operation
        // lock and the worker would be refused as a second operation.
        if (options.Worker && !LauncherEnded(options.Parent)) throw BridgeError("Invoking plugin is still running.");
        RunDipTraceBridge(options, hooks);
        return 0;
    } catch (const std::exception& error) {
        const bool notDelivered = dynamic_cast<const NotDeliveredError*>(&error) != nullptr;
        const std::string message = error.what();
        // Stays empty when the log cannot be written, so the message is then shown without a path.
        std::string logPath;
        try {
            AppendBridgeLog("ERROR " + message);
            logPath = (fs::path(BridgeDataFolder()) / "Logs" / "bridge.log").string();
        } catch (const std::exception&) {
            // Nothing more can be recorded; the message is still shown.
        }
        if (!options.Quiet && showError) showError(message + "\n\nLog: " + logPath);
        return notDelivered ? kNotDeliveredExitCode : 1;
    }
}

}  // namespace diptrace_bridge
