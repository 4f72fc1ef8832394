/*
 * Drives the running editor through one export, or reads back its active PCB path as the
 * inspector. Both modes start in Attach, which takes the worker lock, waits for a permission file
 * and connects. The worker then checks editor and PCB, backs up before saving, captures the rules,
 * and runs an opening macro and an export macro, each after a further permission. Progress is
 * published as files in the run folder, and the editor and PCB are compared with the remembered
 * ones before both export steps.
 */
#include "exporters/cadstar/runs/WorkerRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "exporters/cadstar/Automation.h"
#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/DialogDiscovery.h"
#include "exporters/cadstar/DrcReader.h"
#include "exporters/cadstar/EditorProcess.h"
#include "exporters/cadstar/Macros.h"
#include "exporters/cadstar/RunFolder.h"
#include "exporters/cadstar/runs/RunFiles.h"
#include "exporters/cadstar/runs/RunTiming.h"
#include "platform/AsciiText.h"

namespace cadstar {

namespace {

namespace fs = std::filesystem;

// BuildExportMacro insists on this beginning, because the warning answer is later inserted at a
// fixed offset inside it.
constexpr std::string_view kExportPrefix = "ODB++\r\nDialogBox ODB_EXPORT_OPTIONS\r\n";
constexpr std::string_view kFirstPadLine = "    ButtonCheck 1015 0 \"Output using First Pad\"";
constexpr std::string_view kWarningAnswer =
    "DialogBox MACROS_MESSAGE_BOX\r\n    ButtonClick 6 \"Yes\"\r\nEndDialog\r\n";

// The extension of a path element cut at its first colon, by the standard
// path rule.
std::string PcbExtension(const std::string& path) {
    std::string element = fs::path(path).filename().string();
    // The colon is cut off before the extension is taken: "board.pcb:x" becomes "board.pcb" and
    // yields ".pcb", where the uncut name would yield ".pcb:x".
    element = element.substr(0, element.find(':'));
    return fs::path(element).extension().string();
}

void RequireWritablePcb(const std::string& pcb) {
    struct stat info {};
    if (pcb.empty() || pcb[0] != '/' || AsciiLower(PcbExtension(pcb)) != ".pcb" || stat(pcb.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        Fail("Save As a named writable PCB before retrying");
    }
    if ((info.st_mode & S_IWUSR) == 0) Fail("Read-only PCB: use Save As to a writable copy");
}

bool IsAutomationTrue(const AutomationValue& value) {
    // Automation represents true as -1, not 1, so a Bool holding any other number counts as
    // failure here.
    return value.type == AutomationValue::Type::Bool && value.number == -1;
}

// Waits until CADSTAR has written and closed the rules file.
void WaitForRulesFile(const std::string& path, std::uint64_t deadline) {
    for (;;) {
        // O_NONBLOCK keeps the open from hanging on a pipe, and O_NOFOLLOW rejects a symbolic link
        // as the last path element. A failed open counts as not ready and is retried until the
        // deadline.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            // An exclusive lock is granted only when no other open file holds a flock on it, which
            // serves as the sign that writing is over. Closing the descriptor releases the lock
            // again.
            bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
            close(fd);
            if (alone) return;
        }
        if (TickMs() >= deadline) Fail("Rules capture not ready");
        SleepMs(30);
    }
}

// Holds the state of one worker or inspector run. Attach fills the connection fields and must come
// first; CheckEditor sets firstPad_ before BuildExportMacro reads it, and pcb_ must be set before
// the backup, the rules capture and the comparisons.
class Worker {
public:
    Worker(std::string runId, std::string runFolder) : runId_(std::move(runId)), folder_(std::move(runFolder)) {}

    void RunInspector() {
        Attach(run_file::kInspectPermitted);
        PublishFile(RunPath(folder_, run_file::kInspectedPcb), ActivePcbPath(application_.get()));
    }

    void RunWorker() {
        Attach(run_file::kWorkerPermitted);
        CheckEditor();
        const std::string pcb = ActivePcbPath(application_.get());
        AsciiPath(pcb);
        AbsolutePathNoReparse(pcb);
        RequireWritablePcb(pcb);
        pcb_ = pcb;
        std::shared_ptr<AutomationObject> design = CurrentDesign(application_.get());
        AutomationValue type = InvokeMember(design.get(), "GetType", CallKind::Method);
        if ((type.type != AutomationValue::Type::Int32 && type.type != AutomationValue::Type::Int16) ||
            type.number != 1) {
            Fail("Active document is not a PCB");
        }
        AutomationValue macros = InvokeMember(application_.get(), "GetMacrosPath", CallKind::Method);
        if (macros.type != AutomationValue::Type::Text || !macros.text) Fail("Missing macro directory");
        macroFolder_ = *macros.text;
        AbsolutePathNoReparse(macroFolder_);
        std::error_code error;
        if (!fs::is_directory(macroFolder_, error)) Fail("Macro directory unavailable");

        // Built before any macro file is written or the PCB is saved, so an unexpected template
        // stops the run with the design untouched.
        std::string exportMacro = BuildExportMacro();
        WriteNewFile(MacroFile("Torvane_OPEN_"), kOpenMacro);
        PublishFile(RunPath(folder_, run_file::kPcb), pcb);
        // The backup must precede Save, since it is meant to keep the file's bytes as they were
        // before CADSTAR rewrites them.
        BackUpPcb();
        if (!IsAutomationTrue(InvokeMember(design.get(), "Save", CallKind::Method))) Fail("CADSTAR Save failed");
        if (!mivra::platform::EqualsNoCase(ActivePcbPath(application_.get()), pcb))
            Fail("Active PCB changed after Save");
        PublishFile(RunPath(folder_, run_file::kSaved), "SHA256=" + Sha256File(pcb));

        CaptureRules();
        PublishFile(RunPath(folder_, run_file::kRulesFinished), "1");
        // The supervisor decides when to go on; the editor may have been used during the wait,
        // hence the comparison that follows.
        WaitForPermission(RunPath(folder_, run_file::kExportPermitted), ScaledLimitMs(kPermissionLimitMs));
        RequireSameEditorAndPcb("Active PCB/editor changed before export");
        InvokeMember(application_.get(), "RunMacro", CallKind::Method, "Torvane_OPEN_" + runId_);

        const std::string optionsPath = RunPath(folder_, run_file::kExportOptionsPermitted);
        WaitForPermission(optionsPath, ScaledLimitMs(kPermissionLimitMs));
        const std::string preflight = ReadFileBounded(optionsPath, kMaxRunFileBytes);
        if (preflight != "WARNING" && preflight != "NONE") Fail("Invalid preflight result");
        // Offset 7 is just past "ODB++" (5 characters) and its CR LF (2). The answer to the
        // warning box thus stands before DialogBox ODB_EXPORT_OPTIONS, in the order in which the
        // dialogs are answered.
        if (preflight == "WARNING") exportMacro.insert(7, kWarningAnswer);
        WriteNewFile(MacroFile("Torvane_ODB_"), exportMacro);
        RequireSameEditorAndPcb("Active PCB/editor changed after preflight");
        InvokeMember(application_.get(), "RunMacro", CallKind::Method, "Torvane_ODB_" + runId_);
        PublishFile(RunPath(folder_, run_file::kReturned), "COM return does not prove native export completion");
    }

private:
    void Attach(const char* permission) {
        // The lock is taken before the wait, so a second worker or inspector of this run fails at
        // once instead of waiting alongside. It stays in a member to cover the whole run.
        if (!lock_.Take(RunPath(folder_, kWorkerLockName))) Fail("Worker already active");
        WaitForPermission(RunPath(folder_, permission), ScaledLimitMs(kPermissionLimitMs));
        editor_ = FindEditorProcess();
        application_ = ConnectAutomation(kCadstarClassId);
    }

    void CheckEditor() {
        editorImage_ = ProcessImagePath(editor_.ProcessId);
        if (ReadVersionField(editorImage_, "ProductName").find("CADSTAR") == std::string::npos ||
            AsciiLower(ReadVersionField(editorImage_, "OriginalFilename")) != "desedit.exe") {
            Fail("Unverified editor executable");
        }
        const std::string resource = CadstarResourcePath(editor_.ProcessId, editorImage_);
        firstPad_ = FindExportDialog(resource);
        const std::string digest = Sha256File(resource);
        const std::string version = ReadVersionField(editorImage_, "FileVersion");
        PublishFile(RunPath(folder_, run_file::kCapabilities), "Executable=" + editorImage_ + "\r\nFileVersion=" +
                                                                   version + "\r\nResourceSHA256=" + digest +
                                                                   "\r\nFirstPad=" + (firstPad_ ? "1" : "0"));
    }

    std::string BuildExportMacro() const {
        std::string macro = ExpandMacroTemplate(ExportMacroTemplate(true, false), RunPath(folder_, run_file::kJob));
        if (macro.compare(0, kExportPrefix.size(), kExportPrefix) != 0) Fail("Unexpected export macro prefix");
        if (!firstPad_) {
            std::size_t at = macro.find(kFirstPadLine);
            // The line must occur exactly once; with none or several, it would be unclear what to
            // remove.
            if (at == std::string::npos || macro.find(kFirstPadLine, at + 1) != std::string::npos) {
                Fail("Ambiguous First Pad option");
            }
            std::size_t end = macro.find('\n', at);
            // Removes the line with its line break. The text has 47 characters, so with CR LF
            // behind it end - at is 48 and 49 characters go; without a newline everything to the
            // end goes.
            macro.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
        }
        return macro;
    }

    std::string MacroFile(const char* prefix) const {
        return (fs::path(macroFolder_) / (prefix + runId_ + ".mac")).string();
    }

    void BackUpPcb() const {
        const std::string backup = RunPath(folder_, run_file::kSourceBackup);
        std::error_code error;
        // With copy_options::none an existing backup is an error and is never overwritten.
        // Comparing both hashes then confirms that the copy matches.
        if (!fs::copy_file(pcb_, backup, fs::copy_options::none, error) || error ||
            Sha256File(backup) != Sha256File(pcb_)) {
            Fail("PCB backup failed");
        }
    }

    void CaptureRules() {
        const std::string rules = RunPath(folder_, run_file::kRules);
        const std::string resultPath = RunPath(folder_, run_file::kRulesResult);
        WriteNewFile(MacroFile("Torvane_DRC_"), ExpandMacroTemplate(RulesMacroTemplate(), rules));
        InvokeMember(application_.get(), "RunMacro", CallKind::Method, "Torvane_DRC_" + runId_);
        // Failures from here on do not stop the export: the result file says OMITTED with the
        // reason and the worker continues. Failing to write or start the macro, above, does end
        // the run.
        try {
            WaitForRulesFile(rules, TickMs() + ScaledLimitMs(kRulesCaptureLimitMs));
            const std::int64_t clearance = ParseCadstarDrc(ReadFileBounded(rules, kMaxRunFileBytes), AsciiPath(pcb_));
            PublishFile(RunPath(folder_, run_file::kSpaceUnits), std::to_string(clearance));
            PublishFile(resultPath, "CONFIGURED_RULE_MINIMUM\r\nSHA256=" + Sha256File(rules));
        } catch (const std::exception& error) {
            PublishFile(resultPath, std::string("OMITTED\r\n") + error.what());
        }
    }

    void RequireSameEditorAndPcb(const char* message) {
        // Both values are asked for afresh and compared with those remembered at the start, so a
        // restarted editor is noticed even if it has the same PCB open.
        if (!mivra::platform::EqualsNoCase(ActivePcbPath(application_.get()), pcb_) ||
            FindEditorProcess().ProcessId != editor_.ProcessId) {
            Fail(message);
        }
    }

    std::string runId_;
    std::string folder_;
    FileLock lock_;
    ProcessEntry editor_;
    std::string editorImage_;
    std::shared_ptr<AutomationObject> application_;
    bool firstPad_ = false;
    std::string pcb_;
    std::string macroFolder_;
};

}  // namespace

int RunWorker(const std::string& runId, bool inspector) {
    const std::string folder = RunDirectory(runId);
    // Created outside the try block, so the worker lock is still held while a failure is being
    // published.
    Worker worker(runId, folder);
    try {
        if (inspector) {
            worker.RunInspector();
        } else {
            worker.RunWorker();
        }
        return 0;
    } catch (const std::exception& error) {
        PublishFailure(RunPath(folder, inspector ? run_file::kInspectFailed : run_file::kWorkerFailed), error.what());
        return 1;
    }
}

}  // namespace cadstar
