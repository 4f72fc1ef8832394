/*
 * Finds the one supported Layout editor among the running processes, connects to its automation
 * object and proves that both belong together. AttachLayout does this by file identity and window
 * ownership, and RequireReadyDocument then refuses an editor that is not ready or is busy.
 * PrepareDialogExport builds on both and also works out the full path of the active design by
 * asking which recent files are open in this very editor instance. Doubtful or ambiguous answers
 * end in Fail, so callers get either a verified target or none.
 */
#include "exporters/pads/LayoutSession.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "exporters/pads/Windows.h"
#include "platform/AsciiText.h"
#include "platform/ProcessInventory.h"
#include "platform/TestSeams.h"

namespace pads_export {

namespace {

namespace fs = std::filesystem;

// Compares file identity rather than path text, so a path through a symbolic link matches its
// target.
bool SameFile(const std::string& a, const std::string& b) {
    return fs::equivalent(a, b);  // throws filesystem_error "equivalent" when either cannot be reached
}

}  // namespace

std::string PadsSddHome() {
    // The test setting counts only as an absolute path; an unset, empty or relative value falls
    // back to the fixed installation root.
    const char* test = mivra::platform::TestSeamValue("MIVRA_PADS_ROOT");
    return test && test[0] == '/' ? std::string(test) : std::string("/opt/SiemensEDA/PADSPro2604/SDD_HOME");
}

std::string PadsLayoutExecutable() {
    return PadsSddHome() + "/wg/win64/bin/ExpeditionPE.exe";
}

// The launcher has the same file name as the editor and differs only by folder, which is why
// AttachLayout must tell them apart by file.
std::string PadsLauncherExecutable() {
    return PadsSddHome() + "/common/win64/bin/ExpeditionPE.exe";
}

// Masks the mode with the three write bits: 0444 leaves 0 and is read-only, while 0644 leaves 0200
// and is writable. A failed stat also counts as read-only, so an export is refused when the file
// cannot be examined.
bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void RequireSameFile(const std::string& a, const std::string& b, const std::string& message) {
    if (!SameFile(a, b)) Fail(message);
}

// Works in two stages: the process list must hold exactly one editor from the expected
// installation, then the automation object must lead back to that same process. A processId of 0
// skips only the comparison with the invoking PID.
std::shared_ptr<AutomationObject> AttachLayout(uint32_t processId, AutomationBackend& backend) {
    const std::vector<mivra::platform::ProcessInfo> processes = mivra::platform::ListProcesses();
    if (processes.empty()) Fail("Cannot list PCB processes.");
    uint32_t editor = 0;
    int editors = 0;
    for (const auto& process : processes) {
        if (!mivra::platform::InTestProcessScope(process.executablePath)) continue;
        // Falls back to the command name when the executable's name is unavailable, so that an
        // unidentifiable Layout process is refused below instead of being overlooked.
        const std::string name = process.ExecutableName().empty() ? process.commandName : process.ExecutableName();
        if (!mivra::platform::EqualsNoCase(name, "ExpeditionPE.exe")) continue;
        if (process.executablePath.empty() || process.executableDeleted)
            Fail("Cannot identify a running Layout process.");
        std::error_code error;
        // Launcher processes are skipped, not counted. Testing existence first matters because
        // SameFile throws for a path that cannot be reached.
        if (fs::exists(PadsLauncherExecutable(), error) && SameFile(process.executablePath, PadsLauncherExecutable()))
            continue;
        // One editor from another location refuses the whole attempt, even when the supported
        // editor is running too.
        if (!fs::exists(PadsLayoutExecutable(), error) || !SameFile(process.executablePath, PadsLayoutExecutable()))
            Fail("A different Layout edition is running. This Bridge supports PADS Pro Essentials 2604 Update 1 at "
                 "the documented installation path.");
        editor = process.pid;
        ++editors;
    }
    // Covers both none and several. With two editors, the variable would hold just the last PID
    // seen, so it must not be used before this check.
    if (editors != 1)
        Fail("Open exactly one PADS Pro Essentials Layout PCB editor; no arbitrary instance is selected.");
    if (processId != 0 && processId != editor) Fail("The invoking Layout PID does not match the open editor.");

    std::shared_ptr<AutomationObject> application;
    CheckHResult(backend.GetActiveObject(kLayoutProgId, application), "Cannot reach the running Layout for automation");
    // A successful call that delivers no object is treated as unavailable automation.
    if (!application) CheckHResult(kUnavailable, "Layout automation");

    const std::shared_ptr<AutomationObject> gui = ToDispatch(GetProperty(application, "Gui"));
    const uint32_t window = static_cast<uint32_t>(VariantToInt(GetProperty(gui, "HWND")));
    const std::optional<WindowFacts> facts = QueryWindow(window);
    // The automation object is looked up by program id, not by PID, so the owner of its main
    // window is what ties it to the process found above.
    if (!facts || facts->processId != editor) Fail("Automation belongs to a different Layout process.");
    const std::string fullName = VariantToString(GetProperty(application, "FullName"));
    std::error_code error;
    // The existence test gives a missing path this message instead of the exception SameFile would
    // throw.
    if (fullName.empty() || !fs::exists(fullName, error) || !SameFile(fullName, PadsLayoutExecutable()))
        Fail("Unexpected automation editor path.");
    const std::string version = VariantToString(GetProperty(application, "Version"));
    const std::string name = VariantToString(GetProperty(application, "Name"));
    WriteBridgeLog("CAD name=" + name + " version=" + version + " pid=" + std::to_string(editor));
    return application;
}

// The engine thread is asked about only when the database is not locked, as either state alone is
// enough to refuse.
void RequireReadyDocument(const std::shared_ptr<AutomationObject>& application) {
    if (!VariantToBool(GetProperty(application, "IsDocumentReady"))) Fail("No ready PCB document.");
    bool busy = VariantToBool(GetProperty(application, "IsDBLocked"));
    if (!busy) busy = VariantToBool(GetProperty(application, "IsEngineThreadBusy"));
    if (busy) Fail("Layout is busy; finish the current operation first.");
}

// The design path is found by elimination: each recent file that exists is looked up, and it
// counts only if the application found for it has this editor's instance id and frame window.
DialogExportTarget PrepareDialogExport(uint32_t processId, AutomationBackend& backend) {
    DialogExportTarget target;
    target.application = AttachLayout(processId, backend);
    // An exact match on the version text. The engine route only logs the version, through
    // AttachLayout.
    if (VariantToString(GetProperty(target.application, "Version")) != "2604.141804089")
        Fail("Native export is supported only for PADS Pro Essentials 2604 Update 1.");
    RequireReadyDocument(target.application);
    const auto frameOf = [](const std::shared_ptr<AutomationObject>& application) {
        return static_cast<uint32_t>(VariantToInt(GetProperty(ToDispatch(GetProperty(application, "Gui")), "HWND")));
    };
    target.frameWindow = frameOf(target.application);
    const std::optional<WindowFacts> frame = QueryWindow(target.frameWindow);
    target.processId = frame ? frame->processId : 0;

    const std::shared_ptr<AutomationObject> utility = ToDispatch(GetProperty(target.application, "Utility"));
    const std::string instance = VariantToString(GetProperty(target.application, "InstanceGuid"));
    std::set<std::string> designs;
    for (const std::string& entry : ReadStringList(GetProperty(target.application, "RecentFiles"))) {
        std::error_code error;
        const fs::file_status status = fs::status(entry, error);
        // Stale or malformed entries are expected in a recent-files list and are skipped. Any
        // other error is thrown, since skipping it could hide the active design.
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory &&
            error != std::errc::invalid_argument && error != std::errc::filename_too_long)
            throw fs::filesystem_error("status", entry, error);
        if (error || !fs::is_regular_file(status)) continue;
        const Variant found = InvokeMember(utility, "FindApplication", CallKind::Method, {Variant::Text(entry)});
        // An empty, null or objectless answer means no application was found for this entry.
        if (found.type == Variant::Type::Empty || found.type == Variant::Type::Null ||
            (found.type == Variant::Type::Object && !found.object))
            continue;
        const std::shared_ptr<AutomationObject> other = ToDispatch(found);
        if (VariantToString(GetProperty(other, "InstanceGuid")) != instance) continue;
        // The same instance id with a different frame window is contradictory, so the lookup stops
        // rather than choosing one.
        if (frameOf(other) != target.frameWindow) Fail("Application identity changed during lookup.");
        // Canonical paths make the set count files, not spellings: an entry and a symbolic link to
        // it become one design.
        designs.insert(fs::canonical(entry).string());  // throws filesystem_error "canonical"
    }
    if (designs.size() != 1)
        Fail("Cannot uniquely identify the active saved PCB by full path; no export attempted.");
    target.designPath = *designs.begin();
    if (!mivra::platform::EqualsNoCase(fs::path(target.designPath).extension().string(), ".pcb"))
        Fail("Active document is not a PCB project.");
    if (IsReadOnlyFile(target.designPath)) Fail("Read-only PCB: use a writable project copy first.");
    // The window is queried afresh because its state may have changed during the lookups; a
    // vanished or disabled frame refuses the export.
    const std::optional<WindowFacts> now = QueryWindow(target.frameWindow);
    if (!now || !now->enabled) Fail("Finish the open Layout dialog before exporting.");
    return target;
}

}  // namespace pads_export
