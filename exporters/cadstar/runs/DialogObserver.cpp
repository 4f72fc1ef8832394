/*
 * Follows the design tool's dialogs and exporter processes by polling, and decides whether an
 * export ran through without anything unexpected. Each ObserveNativeDialogs call stores one
 * picture of the windows in windows_, judges the newly shown windows and then the picture, and may
 * afterwards click a button in the warning, options or report dialog. UnapprovedDialog and
 * ObservationFailed are never cleared here, while the sets of open dialogs are rebuilt at every
 * poll. WorkerFinished, WorkerExitCode and ReturnedSeen are read here but have to be set by the
 * owner of the observer.
 */
#include "exporters/cadstar/runs/DialogObserver.h"

#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/NativeProcess.h"
#include "platform/ProcessInventory.h"

namespace cadstar {

namespace {

// The window class Windows gives to its standard dialog boxes.
constexpr const char* kDialogClass = "#32770";
constexpr const char* kReportTitle = "ODB++ Export Report";
constexpr const char* kOptionsTitle = "ODB++ Export";
constexpr std::int32_t kTabControlId = 12320;
constexpr std::size_t kMaxReportLines = 1000;
constexpr std::size_t kMaxReportLineUnits = 8192;

// Allows one live observer per thread: the constructor claims the slot and the destructor frees
// it.
thread_local NativeDialogObserver* threadObserver = nullptr;

bool IsExporterName(const std::string& name) { return AsciiLower(name) == "gw2odb.exe"; }

// The length of a UTF-8 text in UTF-16 units.
std::size_t Utf16Units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        // Continuation bytes add nothing, and a lead byte from 0xF0 up stands for a character that
        // needs two UTF-16 units. The letter "a", a two-byte letter and a four-byte emoji are 7
        // bytes but 1 + 1 + 2 = 4 units.
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

NativeDialogObserver::NativeDialogObserver(std::uint32_t editorProcessId, DesktopProbe& probe, ProcessLister lister)
    : processId_(editorProcessId), probe_(probe), listProcesses_(lister) {
    if (threadObserver != nullptr) Fail("Duplicate native observer");
    // An exporter already running, whoever started it, could later be taken for the one of this
    // run, so observation refuses to begin.
    for (const ProcessEntry& process : listProcesses_()) {
        if (IsExporterName(process.ExeFile)) Fail("Exporter already active");
    }
    // The windows shown before the observer existed are not its events.
    probe_.DrainShown(processId_);
    // Claimed last, because the destructor does not run for an object whose constructor threw; an
    // earlier claim would block the thread for good.
    threadObserver = this;
}

NativeDialogObserver::~NativeDialogObserver() {
    if (threadObserver == this) threadObserver = nullptr;
}

// The pointer leads into windows_ and is valid only until the next poll replaces that picture.
// State that must last longer is therefore kept as a handle and looked up again.
const DesktopWindow* NativeDialogObserver::Find(std::uint64_t handle) const {
    for (const DesktopWindow& window : windows_)
        if (window.Handle == handle) return &window;
    return nullptr;
}

const DesktopWindow* NativeDialogObserver::Item(std::uint64_t dialog, std::int32_t id) const {
    for (const DesktopWindow& window : windows_)
        if (window.Parent == dialog && window.ControlId == id) return &window;
    return nullptr;
}

std::vector<const DesktopWindow*> NativeDialogObserver::ChildrenOf(std::uint64_t dialog) const {
    std::vector<const DesktopWindow*> children;
    for (const DesktopWindow& window : windows_)
        if (window.Parent == dialog) children.push_back(&window);
    return children;
}

// Accepts two shapes: a top-level "Assignments" dialog that has the expected tab control, or a
// "Line" or "Design Rules" page embedded in such a dialog of the same process. The title alone is
// not enough in either case.
bool NativeDialogObserver::IsRulesDialog(const DesktopWindow& window) const {
    auto isAssignments = [this](const DesktopWindow& candidate) {
        const DesktopWindow* tabs = Item(candidate.Handle, kTabControlId);
        return candidate.Title == "Assignments" && tabs != nullptr && tabs->ClassName == "SysTabControl32";
    };
    if ((window.Style & kStyleChild) == 0) return isAssignments(window);
    if (window.Title != "Line" && window.Title != "Design Rules") return false;
    if ((window.Style & kStyleDialogControl) == 0) return false;
    const DesktopWindow* parent = Find(window.Parent);
    return parent != nullptr && parent->ProcessId == processId_ && parent->ClassName == kDialogClass &&
           isAssignments(*parent);
}

bool NativeDialogObserver::IsShown(const DesktopWindow& window) const {
    // A child window is visible only while its parents are; an owned
    // top-level window has a visibility of its own.
    const DesktopWindow* current = &window;
    // The limit ends the walk if the published parent handles form a loop. Such a window, like one
    // whose parent is not in the picture, counts as not shown.
    for (int depth = 0; depth < 64; ++depth) {
        if (!current->Visible) return false;
        if ((current->Style & kStyleChild) == 0 || current->Parent == 0) return true;
        current = Find(current->Parent);
        if (current == nullptr) return false;
    }
    return false;
}

// Sorts one dialog into the first case that fits, so the order of the checks matters: report,
// recorded warning phase, armed warning approval, rules dialogs, known titles. What falls through
// all of them marks the run as unapproved. It runs for announced windows as well as for those in
// the picture, so the same dialog can pass through here many times.
void NativeDialogObserver::Inspect(const DesktopWindow& window) {
    if (window.ProcessId != processId_ || window.ClassName != kDialogClass) return;
    const bool shown = IsShown(window);
    if (shown) visibleDialogSet_.insert(window.Handle);
    if (window.Title.empty()) return;
    // Titles are logged once per observer, but the decisions below are still made for each window
    // and each poll.
    const bool newTitle = seenTitles_.insert(window.Title).second;
    if (newTitle) Lines.push_back("Dialog: " + window.Title);
    if (ReportHandling && window.Title == kReportTitle) {
        // The report counts as an open dialog even while hidden, which keeps IsComplete false
        // until it has gone from the picture.
        visibleDialogSet_.insert(window.Handle);
        if (reportWindow_ && *reportWindow_ != window.Handle) Fail("Multiple export reports");
        reportWindow_ = window.Handle;
        return;
    }
    if (RecordedWarningPhase) {
        if (window.Title == "Warning") return;
        if (window.Title == kOptionsTitle) {
            // The options dialog ends this phase for good, and the same window then goes on to the
            // checks below, where it may also become optionsDialog_.
            RecordedWarningPhase = false;
            Lines.push_back("Recorded pre-export warning phase ended; later warnings remain blocking");
        }
    }
    if (WarningApprovalArmed) {
        if (window.Title == "Warning") {
            // The warning is only collected here; ApplyWarningPolicy decides about it once the
            // whole picture is known, since a second warning or an open options dialog changes the
            // answer.
            if (shown) warnings_.insert(window.Handle);
            return;
        }
        if (shown && window.Title == kOptionsTitle) optionsDialog_ = window.Handle;
    }
    if (RulesDialogsAllowed && IsRulesDialog(window)) return;
    if (window.Title == kOptionsTitle || window.Title == "Enter export filename" || window.Title == "Macro" ||
        window.Title == "Generating ODB++ file") {
        return;
    }
    UnapprovedDialog = true;
    if (newTitle) Lines.push_back("Unapproved dialog: " + window.Title);
}

void NativeDialogObserver::InspectOrFail(const DesktopWindow& window) {
    try {
        Inspect(window);
    } catch (const std::exception&) {
        // The exception is turned into a lasting flag so that the rest of the poll still runs and
        // gathers its lines. ApplyWarningPolicy and CheckReport are called without this wrapper,
        // so their failures reach the caller of the poll.
        ObservationFailed = true;
    }
}

void NativeDialogObserver::ObserveNativeDialogs() {
    // The order of the reads keeps what happened in order: the exporters and
    // their ends first, then the picture of the windows, then the windows
    // shown up to that picture (each window is announced before it appears
    // in a picture).  A report shown before an exporter's end is thus in the
    // picture that goes with that end, and every announced window is judged,
    // in the phase it appeared in, before the exporters of the same poll and
    // before the picture's enumeration.
    const std::vector<ProcessEntry> processes = listProcesses_();
    const std::map<std::uint32_t, std::uint32_t> exits = probe_.ExporterExits(processId_);
    windows_ = probe_.Windows();
    std::vector<std::uint64_t> carried;
    // Emptied before the new announcements are drained, because the loop below uses an empty list
    // as the sign that nothing is waiting.
    carried.swap(pendingShown_);
    for (std::uint64_t handle : carried) {
        // Announced in the last poll after its picture was taken; gone since
        // when it is not in this one.
        if (const DesktopWindow* window = Find(handle)) InspectOrFail(*window);
    }
    for (std::uint64_t handle : probe_.DrainShown(processId_)) {
        // Once one announcement waits for a newer picture, all later ones
        // wait with it, so that they are judged in the order they came.
        const DesktopWindow* window = pendingShown_.empty() ? Find(handle) : nullptr;
        if (window != nullptr) {
            InspectOrFail(*window);
        } else {
            pendingShown_.push_back(handle);
        }
    }
    // The exporters read before the picture may have started after a window
    // still waiting; they are taken at the next poll, after that window.
    if (pendingShown_.empty()) FollowExporters(processes, exits);
    // Whatever the announcements put into these sets is discarded, and the picture alone fills
    // them again. Dialogs that have closed thus drop out, while the log lines and the failure
    // flags remain.
    visibleDialogSet_.clear();
    warnings_.clear();
    optionsDialog_.reset();
    reportWindow_.reset();
    for (const DesktopWindow& window : windows_) {
        // A top-level window of another process is passed over with its
        // children; a hidden one is looked at only as a hidden report.
        const DesktopWindow* top = &window;
        // Climbs to the topmost ancestor in the picture. If a parent is missing, the last window
        // reached decides which process the window belongs to.
        for (int depth = 0; depth < 64 && top->Parent != 0; ++depth) {
            const DesktopWindow* parent = Find(top->Parent);
            if (parent == nullptr) break;
            top = parent;
        }
        if (top->ProcessId != processId_) continue;
        if (IsShown(window) || (ReportHandling && window.Title == kReportTitle)) InspectOrFail(window);
    }
    VisibleDialogs = static_cast<std::uint32_t>(visibleDialogSet_.size());
    if (WarningApprovalArmed && !ObservationFailed && !UnapprovedDialog) ApplyWarningPolicy();
    // Requires exactly one exporter, ended with code 0, as well as a finished worker. Until then
    // the report stays untouched, whatever it says.
    const bool exitComplete = ExporterStarted && RunningExporters == 0 && ExporterExitCodes.size() == 1 &&
                              ExporterExitCodes[0] == 0 && WorkerFinished && WorkerExitCode == 0 && ReturnedSeen;
    if (ReportHandling && !ObservationFailed && !UnapprovedDialog && exitComplete) CheckReport();
}

// Acts at most once on the warning and once on the options dialog. An open warning is dealt with
// first; only a poll without one may accept the options dialog and thereby end the approval.
void NativeDialogObserver::ApplyWarningPolicy() {
    if (!warnings_.empty()) {
        if (warnings_.size() != 1 || optionsDialog_) Fail("Ambiguous pre-export warning");
        const DesktopWindow* warning = Find(*warnings_.begin());
        if (WarningAcknowledged) {
            // After the click the warning may stay in the picture for some polls, so the same
            // handle is tolerated. A different handle is a new warning and is not answered.
            if (warning->Handle != acknowledgedWarning_) Fail("Repeated pre-export warning; no automatic retry");
            return;
        }
        AnswerWarning(*warning);
        return;
    }
    if (!optionsDialog_) return;
    const DesktopWindow* options = Find(*optionsDialog_);
    for (std::int32_t id : {1008, 1, 2}) {
        const DesktopWindow* control = Item(options->Handle, id);
        if (control == nullptr || control->ClassName != "Button") Fail("Unexpected export options dialog");
    }
    if (!options->Enabled) Fail("Unexpected export options dialog");
    // From here on Inspect no longer collects warnings, so a later one counts as unapproved,
    // unless the recorded phase is still on.
    WarningApprovalArmed = false;
    OptionsReady = true;
    Lines.push_back("Native export options ready; automatic warning approval disabled");
    if (PreflightCancel) {
        if (!probe_.PostClick(*Item(options->Handle, 2))) Fail("Cannot close preflight options");
        Lines.push_back("Preflight Cancel requested; wait for closed dialogs before full macro");
    }
}

// Clicks Yes only if the dialog consists of exactly the two expected buttons, both shown and
// enabled. An additional child, even a plain text control, makes it fail without a click.
void NativeDialogObserver::AnswerWarning(const DesktopWindow& warning) {
    const DesktopWindow* yes = Item(warning.Handle, 6);
    const DesktopWindow* no = Item(warning.Handle, 7);
    auto isButton = [this](const DesktopWindow* control, const char* text) {
        return control != nullptr && control->ClassName == "Button" && control->Title == text && IsShown(*control) &&
               control->Enabled;
    };
    if ((warning.Style & kStyleChild) != 0 || !warning.Enabled || !isButton(yes, "&Yes") || !isButton(no, "&No")) {
        Fail("Unexpected pre-export warning controls");
    }
    std::vector<const DesktopWindow*> children = ChildrenOf(warning.Handle);
    for (const DesktopWindow* child : children) {
        if (child != yes && child != no) Fail("Unexpected pre-export warning content");
    }
    if (children.size() != 2) Fail("Unexpected pre-export warning layout");
    // Recorded before the click, so that a click that could not be delivered is not tried again on
    // the same warning at the next poll.
    acknowledgedWarning_ = warning.Handle;
    WarningAcknowledged = true;
    if (!probe_.PostClick(*yes)) Fail("Cannot acknowledge pre-export warning");
    Lines.push_back("Pre-export Warning Yes/No acknowledged by user-authorized policy; body not classified");
}

// Adopts exporters from the process list and from the parent's exit reports, then settles which of
// them have ended. The second source is needed for one that started and ended between two polls.
// Either way the first exporter ends the recorded warning phase.
void NativeDialogObserver::FollowExporters(const std::vector<ProcessEntry>& processes,
                                           const std::map<std::uint32_t, std::uint32_t>& exits) {
    for (const ProcessEntry& process : processes) {
        if (!IsExporterName(process.ExeFile) || exporters_.count(process.ProcessId) != 0) continue;
        if (process.ParentProcessId != processId_) {
            ObservationFailed = true;
            Lines.push_back("Uncorrelated exporter " + std::to_string(process.ProcessId));
            continue;
        }
        // One that is gone already is adopted from its parent's report below.
        if (!mivra::platform::ReadProcess(process.ProcessId)) continue;
        exporters_.insert(process.ProcessId);
        ExporterStarted = true;
        if (RecordedWarningPhase) {
            RecordedWarningPhase = false;
            Lines.push_back("Native exporter started; recorded warning approval disabled");
        }
        Lines.push_back("Exporter started: " + std::to_string(process.ProcessId) +
                        " parent=" + std::to_string(process.ParentProcessId));
    }
    // An exporter that ended between two polls is known from its parent's
    // report of its end.
    for (const auto& [exporterId, code] : exits) {
        if (exporters_.count(exporterId) != 0) continue;
        exporters_.insert(exporterId);
        ExporterStarted = true;
        if (RecordedWarningPhase) {
            RecordedWarningPhase = false;
            Lines.push_back("Native exporter started; recorded warning approval disabled");
        }
        Lines.push_back("Exporter started: " + std::to_string(exporterId) + " parent=" + std::to_string(processId_));
    }
    // Counted anew at each poll. With exporters 40 and 41 followed and an exit reported only for
    // 40 with code 0, the count is 1 and ExporterExitCodes holds a single 0.
    RunningExporters = 0;
    for (std::uint32_t exporterId : exporters_) {
        if (exitedExporters_.count(exporterId) != 0) continue;
        auto code = exits.find(exporterId);
        // An exporter whose end its parent has not reported yet still counts
        // as running: no exit code is ever guessed.
        if (code == exits.end()) {
            ++RunningExporters;
            continue;
        }
        // Remembering the ended ones keeps each code from being added again at every poll, which
        // would break the tests for exactly one exit code.
        exitedExporters_.insert(exporterId);
        ExporterExitCodes.push_back(code->second);
        Lines.push_back("Exporter exit: " + std::to_string(exporterId) + " code=" + std::to_string(code->second));
    }
}

// Works across several polls: one reads the report and asks it to close, and a later one, when the
// report has left the picture, cancels the options dialog behind it. In the poll of the click the
// picture still holds the report, so the function returns early. If the parent is gone or hidden,
// nothing is clicked and the step counts as done.
void NativeDialogObserver::CheckReport() {
    if (reportWindow_ && !reportCloseRequested_) ReadReport(*Find(*reportWindow_));
    if (!reportCloseRequested_ || reportParentHandled_ || Find(*closedReport_) != nullptr) return;
    const DesktopWindow* parent = Find(reportParent_);
    if (parent != nullptr && IsShown(*parent)) {
        const DesktopWindow* cancel = Item(parent->Handle, 2);
        if (parent->ProcessId != processId_ || parent->Title != kOptionsTitle || cancel == nullptr ||
            cancel->ClassName != "Button" || cancel->Title != "Cancel" || !cancel->Enabled) {
            Fail("Unexpected report parent; leave it for manual review");
        }
        if (!probe_.PostClick(*cancel)) Fail("Cannot dismiss completed export options");
    }
    reportParentHandled_ = true;
}

void NativeDialogObserver::ReadReport(const DesktopWindow& report) {
    const DesktopWindow* list = Item(report.Handle, 1000);
    const DesktopWindow* close = Item(report.Handle, 1);
    // An owner-drawn list box without the has-strings style stores only item data, so its lines
    // could not be trusted as text.
    const bool ownerDrawn = list != nullptr && (list->Style & (kListOwnerDrawFixed | kListOwnerDrawVariable)) != 0;
    if (list == nullptr || list->ClassName != "ListBox" || (ownerDrawn && (list->Style & kListHasStrings) == 0) ||
        close == nullptr || close->ClassName != "Button" || close->Title != "Close" || !close->Enabled) {
        Fail("Unknown native export report structure");
    }
    const std::vector<std::string> lines = list->Items;
    if (lines.empty() || lines.size() > kMaxReportLines) Fail("Empty or oversized native export report");
    bool warningsOnly = true;
    for (const std::string& line : lines) {
        const std::size_t units = Utf16Units(line);
        if (units < 1 || units > kMaxReportLineUnits) Fail("Invalid native report line");
        const std::string text = line.substr(0, line.find('\0'));
        Lines.push_back("Native export report: " + text);
        // One line without this prefix is enough to refuse the report, but the failure comes after
        // the loop so that the remaining lines are logged first.
        if (text.rfind("Warning: ", 0) != 0) warningsOnly = false;
    }
    // The list is read again as the line count is asked a second time.
    std::optional<std::size_t> countAgain;
    // Takes a fresh picture apart from windows_, to notice a list that was still growing or has
    // vanished since the poll. Only the number of lines is compared.
    for (const DesktopWindow& window : probe_.Windows())
        if (window.Handle == list->Handle) countAgain = window.Items.size();
    if (!countAgain) Fail("Native report control did not respond");
    if (*countAgain != lines.size() || !warningsOnly) {
        Fail("Native export report contains errors or unknown messages; no handoff");
    }
    // Kept as handles because CheckReport needs them in later polls, when the report itself is no
    // longer in the picture.
    reportParent_ = report.Parent;
    closedReport_ = report.Handle;
    if (!probe_.PostClick(*close)) Fail("Cannot close warning-only export report");
    reportCloseRequested_ = true;
    Lines.push_back("Warning-only export report Close requested after successful native exit");
}

// Judges the state left by the last poll without looking again. Exactly one exporter must have
// ended with 0, so a run with two successful exporters is not complete either.
bool NativeDialogObserver::IsComplete() const {
    return !ObservationFailed && !UnapprovedDialog && WorkerFinished && WorkerExitCode == 0 && ReturnedSeen &&
           ExporterStarted && RunningExporters == 0 && VisibleDialogs == 0 && ExporterExitCodes.size() == 1 &&
           ExporterExitCodes[0] == 0;
}

// Makes a poll of its own and throws on any lasting flag or nonzero exit code. Passing it does not
// mean the run is complete: an exporter still running or a known dialog still open is accepted.
void RequireObserverClean(NativeDialogObserver& observer) {
    observer.ObserveNativeDialogs();
    if (observer.ObservationFailed || observer.UnapprovedDialog) {
        Fail("Native observation failed or CADSTAR displayed an unapproved dialog. No handoff.");
    }
    for (std::uint32_t code : observer.ExporterExitCodes) {
        if (code != 0) Fail("Native exporter failed. No handoff.");
    }
}

std::string JoinObservationLines(const NativeDialogObserver& observer) {
    std::string text;
    for (const std::string& line : observer.Lines) text += line + "\r\n";
    return text;
}

}  // namespace cadstar
