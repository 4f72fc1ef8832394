/*
 * Runs one export from taking the operation lock to the result file, in a single thread that
 * alternates between polling the editor's dialogs and looking at child processes. Worker,
 * inspector, validator and hand-off are started in that order, and each must succeed before the
 * next starts. Control passes through files in the run folder: the supervisor grants a phase by
 * publishing one and learns of progress when another appears. The observer's input flags must be
 * set before the matching permission is published. A failure after the run is committed is written
 * to the folder and thrown on, without completing the run.
 */
#include "exporters/cadstar/runs/SupervisorRun.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/EditorProcess.h"
#include "exporters/cadstar/Macros.h"
#include "exporters/cadstar/NativeProcess.h"
#include "exporters/cadstar/RunFolder.h"
#include "exporters/cadstar/runs/DialogObserver.h"
#include "exporters/cadstar/runs/RunFiles.h"
#include "exporters/cadstar/runs/RunTiming.h"

namespace cadstar {

namespace {

namespace fs = std::filesystem;

// In millimetres this is 10,000, as SpaceMillimetres takes 100,000 units for one.
constexpr std::int64_t kMaxSpaceUnits = 1'000'000'000;
constexpr std::uint64_t kStartCheckMs = 150;
constexpr const char* kHandoffProgram = "CadstarExportHandoff";
// The hand-off program's exit codes (handoff/HandoffMain.cpp): Mivra
// accepted the job (0, or 1 without the clipboard); it was not delivered (2,
// 3: the hand-off's own warning says why); no target is configured or it is
// disabled (4, 5).
constexpr std::uint32_t kHandoffDelivered = 0;
constexpr std::uint32_t kHandoffDeliveredWithoutClipboard = 1;
constexpr std::uint32_t kHandoffNoTarget = 4;
constexpr std::uint32_t kHandoffNoTargetNoClipboard = 5;

// A child of the run, closed whichever way the supervisor leaves.
class RunChild {
public:
    RunChild() = default;
    // Also runs for a child never started, such as handoff_ when no hand-off is wanted, so
    // CloseNativeChild is then given a default NativeChild.
    ~RunChild() { CloseNativeChild(child_); }
    RunChild(const RunChild&) = delete;
    RunChild& operator=(const RunChild&) = delete;

    // To be called once per object: a second call would overwrite child_ without closing the
    // first.
    void Start(const std::string& executable, const std::vector<std::string>& arguments, bool grantForeground) {
        child_ = LaunchSuspendedChild(executable, arguments, grantForeground);
    }
    bool Ended() const { return WaitForChild(child_); }
    std::uint32_t ExitCode() const { return ChildExitCode(child_); }
    std::uint32_t ProcessId() const { return child_.ProcessId; }
    bool ForegroundGranted() const { return child_.ForegroundGranted; }

private:
    NativeChild child_;
};

class SupervisorRun {
public:
    SupervisorRun(bool noHandoff, SupervisorView& view, DesktopProbe& probe)
        : noHandoff_(noHandoff), view_(view), probe_(probe) {}

    int Run() {
        data_ = DataFolder();
        AbsolutePathNoReparse(data_);
        fs::create_directories(data_);
        // The lock comes before the look at the guards, so that two supervisors cannot both find
        // none and go on.
        TakeOperationLock(lock_, data_, "Another Bridge operation is active");
        if (RunFileExists((fs::path(data_) / kNativeGuardName).string()) ||
            RunFileExists((fs::path(data_) / kCompatibilityGuardName).string())) {
            Fail("Pending operation requires reviewed recovery; do not delete its guard");
        }
        editor_ = FindEditorProcess();
        runId_ = NewRunId();
        folder_ = (fs::path(data_) / kRunsFolderName / runId_).string();
        AsciiPath(folder_);
        // Committed only after every refusal above, so a refused start leaves no run behind. The
        // observer is created before the try block because RecordFailure reads its lines.
        journal_.emplace(CommitRun(data_, runId_, static_cast<std::uint32_t>(getpid())));
        observer_.emplace(editor_.ProcessId, probe_);
        try {
            return Export();
        } catch (const std::exception& error) {
            RecordFailure(error.what());
            throw;
        }
    }

private:
    // The error text is written second, so when it is present the observation lines were published
    // too.
    void RecordFailure(const std::string& message) {
        try {
            PublishFile(RunPath(folder_, run_file::kObservation), JoinObservationLines(*observer_));
            PublishFile(RunPath(folder_, run_file::kError),
                        message + "\r\nNo handoff after failure. Recovery required.");
        } catch (const std::exception&) {
            // The failure itself goes on to the error box.
        }
    }

    // RequireObserverClean does the polling itself and throws on an unapproved dialog or a failed
    // exporter. Each wait loop that calls this therefore also stops on trouble in the editor.
    void Poll() {
        view_.Pump();
        RequireObserverClean(*observer_);
    }

    // For the hand-off phase: the observer goes on recording, but what it sees no longer aborts a
    // job that is already validated.
    void PollWithoutChecks() {
        view_.Pump();
        observer_->ObserveNativeDialogs();
    }

    int Export() {
        view_.ShowProgress(kProgressSaving);
        const std::uint64_t startEnd = TickMs() + kStartCheckMs;
        // At least one poll is made, and polling goes on for 150 ms before the dialog count is
        // trusted. Rules dialogs are allowed only after that count was zero.
        do {
            Poll();
            SleepMs(5);
        } while (TickMs() < startEnd);
        if (observer_->VisibleDialogs != 0) Fail("Close CADSTAR dialogs before exporting");
        observer_->RulesDialogsAllowed = true;

        const std::string self = ExecutablePath();
        worker_.Start(self, {"--worker", runId_}, false);
        PublishFile(RunPath(folder_, run_file::kWorkerPid), std::to_string(worker_.ProcessId()));
        journal_->Update(worker_.ProcessId(), 0);
        // Published last, once the process id is in its file and in the journal, so a worker that
        // waits for this permission starts its work only after it is on record.
        PublishFile(RunPath(folder_, run_file::kWorkerPermitted), "1");
        FollowExport(TickMs() + ScaledLimitMs(kNativeExportLimitMs));

        view_.ShowProgress(kProgressValidating);
        Inspect(self);
        validator_.Start(self, {"--validate-run", runId_}, false);
        // The journal's second process id held the inspector until now and passes to the
        // validator.
        journal_->Update(worker_.ProcessId(), validator_.ProcessId());
        while (!validator_.Ended()) {
            Poll();
            SleepMs(5);
        }
        if (validator_.ExitCode() != 0) Fail("Native folder validation failed; no handoff");
        const std::string files = ReadFileBounded(RunPath(folder_, run_file::kValidatedCount), kMaxRunFileBytes);
        // The loop above may end without a poll after the validator's last work, or without any.
        // This takes a fresh picture for the counts tested next.
        RequireObserverClean(*observer_);
        if (observer_->RunningExporters != 0 || observer_->VisibleDialogs != 0) Fail("Native operation not quiescent");

        const std::string job = RunPath(folder_, run_file::kJob);
        // Stays empty when no hand-off was requested, which the result file shows as "NOT
        // REQUESTED".
        std::optional<std::uint32_t> handoffCode;
        if (!noHandoff_) handoffCode = HandOff(job);
        PublishFile(RunPath(folder_, run_file::kObservation), JoinObservationLines(*observer_));
        PublishFile(RunPath(folder_, run_file::kResult),
                    std::string("Version=") + kRuntimeVersion + "\r\nExport=PASS\r\nFolder=" + job +
                        "\r\nFiles=" + files +
                        "\r\nHandoff=" + (handoffCode ? std::to_string(*handoffCode) : std::string("NOT REQUESTED")) +
                        "\r\nImport=NOT OBSERVED\r\n");
        // The result is on disk and the run completed before the user is told about the hand-off.
        // A failed hand-off thus changes the exit code but not the run's state.
        CompleteRun(data_, *journal_);
        if (!handoffCode) return 0;
        return ReportHandoff(*handoffCode, job);
    }

    // Tells the user what became of the job; the run's exit code.
    int ReportHandoff(std::uint32_t code, const std::string& job) {
        switch (code) {
            case kHandoffDelivered:
                return 0;
            case kHandoffDeliveredWithoutClipboard:
                // A session without a clipboard: the export succeeded.
                view_.WarnAboutHandoff(
                    "ODB++ export is ready and was passed to Mivra, but its folder could not be put "
                    "on the clipboard:\r\n" +
                    job);
                return 0;
            case kHandoffNoTarget:
            case kHandoffNoTargetNoClipboard:
                view_.WarnAboutHandoff(
                    "ODB++ export is ready, but it was not passed to Mivra: no Mivra target is configured, "
                    "or it is disabled. The folder is retained:\r\n" +
                    job);
                return 0;
            // Any code not named above ends here, including 2, 3 and codes of an abnormal end. It
            // is the only case that returns 1.
            default:
                view_.WarnAboutHandoff("ODB++ export is ready, but handoff failed. The folder is retained:\r\n" + job);
                return 1;
        }
    }

    // The main loop: rules, preflight and export, until the observer reports
    // the native export complete.
    void FollowExport(std::uint64_t deadline) {
        const std::string workerFailed = RunPath(folder_, run_file::kWorkerFailed);
        for (;;) {
            // The run's files are looked at before the poll, so that a phase
            // ends on a picture of CADSTAR taken after its file appeared,
            // however long one poll takes.
            const bool rulesFinished = RunFileExists(RunPath(folder_, run_file::kRulesFinished));
            const bool returned = RunFileExists(RunPath(folder_, run_file::kReturned));
            Poll();
            // Looked at before the exit code, so the worker's own text is reported in preference
            // to the general sentence below.
            if (RunFileExists(workerFailed)) {
                std::string text;
                try {
                    text = ReadFileBounded(workerFailed, kMaxRunFileBytes);
                } catch (const std::exception&) {
                    text = "Worker failed";
                }
                throw std::runtime_error(text);
            }
            observer_->WorkerFinished = worker_.Ended();
            if (observer_->WorkerFinished) {
                observer_->WorkerExitCode = worker_.ExitCode();
                if (observer_->WorkerExitCode != 0) Fail("COM worker failed");
            }
            // Passes once from rules to preflight, because it clears the flag it tests. The
            // observer's new flags are set before the permission file appears, so the first dialog
            // the worker causes already meets them.
            if (observer_->RulesDialogsAllowed && rulesFinished && observer_->VisibleDialogs == 0) {
                observer_->RulesDialogsAllowed = false;
                observer_->WarningApprovalArmed = true;
                observer_->PreflightCancel = true;
                PublishFile(RunPath(folder_, run_file::kExportPermitted), "1");
            }
            const std::string options = RunPath(folder_, run_file::kExportOptionsPermitted);
            // The options file itself marks this step as done, so the recorded warning phase is
            // armed only once. Its text tells the reader whether a warning was acknowledged in the
            // preflight.
            if (observer_->OptionsReady && observer_->VisibleDialogs == 0 && !RunFileExists(options)) {
                observer_->RecordedWarningPhase = observer_->WarningAcknowledged;
                observer_->ReportHandling = true;
                PublishFile(options, observer_->WarningAcknowledged ? "WARNING" : "NONE");
            }
            observer_->ReturnedSeen = returned;
            // Tested before the deadline, so an export that completes on the last pass still
            // counts.
            if (observer_->IsComplete()) return;
            if (TickMs() >= deadline) {
                Fail("Native export timed out. Recovery is required; CADSTAR has not been terminated.");
            }
            SleepMs(5);
        }
    }

    void Inspect(const std::string& self) {
        inspector_.Start(self, {"--inspect-run", runId_}, false);
        PublishFile(RunPath(folder_, run_file::kInspectorPid), std::to_string(inspector_.ProcessId()));
        journal_->Update(worker_.ProcessId(), inspector_.ProcessId());
        PublishFile(RunPath(folder_, run_file::kInspectPermitted), "1");
        const std::uint64_t deadline = TickMs() + ScaledLimitMs(kInspectorLimitMs);
        while (!inspector_.Ended()) {
            Poll();
            if (TickMs() >= deadline) Fail("Identity verification timed out; recovery required");
            SleepMs(5);
        }
        // The inspector's file is read only after exit code 0. Its text must equal the worker's
        // record byte for byte, and the editor must still be the process found at the start.
        bool same = inspector_.ExitCode() == 0;
        if (same) {
            same = ReadFileBounded(RunPath(folder_, run_file::kInspectedPcb), kMaxRunFileBytes) ==
                   ReadFileBounded(RunPath(folder_, run_file::kPcb), kMaxRunFileBytes);
        }
        if (!same || FindEditorProcess().ProcessId != editor_.ProcessId) Fail("Final active PCB identity mismatch");
    }

    std::uint32_t HandOff(const std::string& job) {
        view_.ShowProgress(kProgressHandoff);
        std::vector<std::string> arguments{job};
        const std::string space = RunPath(folder_, run_file::kSpaceUnits);
        // The spacing is optional: without a captured file the hand-off gets the job path alone.
        if (RunFileExists(space)) {
            arguments.push_back("--space-mm");
            arguments.push_back(SpaceMillimetres(ParseCapturedSpace(ReadFileBounded(space, kMaxRunFileBytes))));
        }
        handoff_.Start((fs::path(ExecutablePath()).parent_path() / kHandoffProgram).string(), arguments, true);
        PublishFile(RunPath(folder_, run_file::kForegroundHelper),
                    handoff_.ForegroundGranted() ? "GRANTED" : "NOT GRANTED");
        while (!handoff_.Ended()) {
            PollWithoutChecks();
            SleepMs(15);
        }
        return handoff_.ExitCode();
    }

    bool noHandoff_;
    SupervisorView& view_;
    DesktopProbe& probe_;
    std::string data_;
    // Members are destroyed in reverse order, so the four children are closed before the observer,
    // the journal and this lock go.
    FileLock lock_;
    ProcessEntry editor_;
    std::string runId_;
    std::string folder_;
    std::optional<GuardJournal> journal_;
    std::optional<NativeDialogObserver> observer_;
    RunChild worker_;
    RunChild inspector_;
    RunChild validator_;
    RunChild handoff_;
};

}  // namespace

// Expects a value that is not negative, as ParseCapturedSpace ensures. 12700 gives "0.12700" and
// then "0.127"; 100000 gives "1.00000", then "1." and finally "1".
std::string SpaceMillimetres(std::int64_t units) {
    std::string fraction = std::to_string(units % 100000);
    // Restores the leading zeros lost in the remainder: 250 becomes "00250" and so 0.0025, where
    // "250" would read as 0.25.
    fraction.insert(0, 5 - fraction.size(), '0');
    std::string text = std::to_string(units / 100000) + "." + fraction;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::int64_t ParseCapturedSpace(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    long long value = std::strtoll(begin, &end, 10);
    // Only a text without a leading number fails here. What follows the digits is ignored, so
    // "250\r\n" gives 250.
    if (end == begin) Fail("invalid stoll argument");
    if (errno == ERANGE) Fail("stoll argument out of range");
    if (value < 1 || value > kMaxSpaceUnits) Fail("Invalid captured SPACE");
    return value;
}

// Returns 0 or 1 as the exit code. Failures leave as exceptions, after the run's destructor has
// closed the children.
int Supervise(bool noHandoff, SupervisorView& view, DesktopProbe& probe) {
    SupervisorRun run(noHandoff, view, probe);
    return run.Run();
}

}  // namespace cadstar
