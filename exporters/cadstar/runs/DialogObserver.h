#pragma once
// The watch the supervisor keeps over the CADSTAR editor while it exports:
// every dialog of the editor's process (the windows it showed since the last
// poll and all its windows now), which of them the current phase of the
// export approves, the answer to a pre-export Yes/No warning, the cancel of
// the export options in the preflight, the editor's native exporter
// processes with their exit codes, and the export report (read, and closed
// when it holds warnings only, with the options dialog behind it dismissed).
//
// The supervisor writes the inputs, calls ObserveNativeDialogs every few
// milliseconds and reads the outputs.  One observer per thread.  Failures of
// the poll throw std::runtime_error with a fixed sentence; a failure while
// one window is looked at only sets ObservationFailed.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exporters/cadstar/NativeProcess.h"
#include "exporters/cadstar/runs/DesktopProbe.h"

namespace cadstar {

class NativeDialogObserver {
public:
    // The running processes as the observer lists them (tests and fuzzing
    // pass their own list).
    using ProcessLister = std::vector<ProcessEntry> (*)();

    NativeDialogObserver(std::uint32_t editorProcessId, DesktopProbe& probe, ProcessLister lister = &ListProcesses);
    ~NativeDialogObserver();
    NativeDialogObserver(const NativeDialogObserver&) = delete;
    NativeDialogObserver& operator=(const NativeDialogObserver&) = delete;

    void ObserveNativeDialogs();
    bool IsComplete() const;

    // Inputs.
    bool RulesDialogsAllowed = false;
    bool WarningApprovalArmed = false;  // cleared by the observer
    bool PreflightCancel = false;
    bool RecordedWarningPhase = false;  // cleared by the observer
    bool ReportHandling = false;
    bool WorkerFinished = false;
    std::uint32_t WorkerExitCode = 1;
    bool ReturnedSeen = false;

    // Outputs.
    bool ObservationFailed = false;
    bool UnapprovedDialog = false;
    bool OptionsReady = false;
    bool WarningAcknowledged = false;
    bool ExporterStarted = false;
    std::vector<std::uint32_t> ExporterExitCodes;
    std::uint32_t RunningExporters = 0;
    std::uint32_t VisibleDialogs = 0;
    std::vector<std::string> Lines;

private:
    void Inspect(const DesktopWindow& window);
    void InspectOrFail(const DesktopWindow& window);
    void ApplyWarningPolicy();
    void AnswerWarning(const DesktopWindow& warning);
    void FollowExporters(const std::vector<ProcessEntry>& processes,
                         const std::map<std::uint32_t, std::uint32_t>& exits);
    void CheckReport();
    void ReadReport(const DesktopWindow& report);
    bool IsRulesDialog(const DesktopWindow& window) const;
    bool IsShown(const DesktopWindow& window) const;
    const DesktopWindow* Find(std::uint64_t handle) const;
    const DesktopWindow* Item(std::uint64_t dialog, std::int32_t id) const;
    std::vector<const DesktopWindow*> ChildrenOf(std::uint64_t dialog) const;

    std::uint32_t processId_;
    DesktopProbe& probe_;
    ProcessLister listProcesses_;
    std::vector<DesktopWindow> windows_;  // the picture of the current poll
    std::vector<std::uint64_t> pendingShown_;  // announced after the last picture
    std::set<std::uint32_t> exporters_;  // the editor's exporter processes seen
    std::set<std::uint32_t> exitedExporters_;
    std::set<std::uint64_t> visibleDialogSet_;
    std::set<std::string> seenTitles_;
    std::set<std::uint64_t> warnings_;
    std::optional<std::uint64_t> optionsDialog_;
    std::optional<std::uint64_t> acknowledgedWarning_;
    std::optional<std::uint64_t> reportWindow_;
    std::optional<std::uint64_t> closedReport_;
    std::uint64_t reportParent_ = 0;
    bool reportCloseRequested_ = false;
    bool reportParentHandled_ = false;
};

// Polls once and throws the supervisor's failures: "Native observation failed
// or CADSTAR displayed an unapproved dialog. No handoff." and "Native exporter
// failed. No handoff.".
void RequireObserverClean(NativeDialogObserver& observer);

// The observation lines, each followed by CR LF.
std::string JoinObservationLines(const NativeDialogObserver& observer);

}  // namespace cadstar
