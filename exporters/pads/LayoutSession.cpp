#include "exporters/pads/LayoutSession.h"

#include <cstdlib>
#include <filesystem>

#include "bridgecommon/AsciiText.h"
#include "exporters/pads/Windows.h"
#include "platform/ProcessInventory.h"

namespace pads_export {

namespace {

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
    return fs::equivalent(a, b);  // throws filesystem_error "equivalent" when either cannot be reached
}

}  // namespace

std::string PadsSddHome() {
    const char* test = std::getenv("MIVRA_PADS_ROOT");
    return test && test[0] == '/' ? std::string(test) : std::string("/opt/SiemensEDA/PADSPro2604/SDD_HOME");
}

std::string PadsLayoutExecutable() {
    return PadsSddHome() + "/wg/win64/bin/ExpeditionPE.exe";
}

std::string PadsLauncherExecutable() {
    return PadsSddHome() + "/common/win64/bin/ExpeditionPE.exe";
}

void RequireSameFile(const std::string& a, const std::string& b, const std::string& message) {
    if (!SameFile(a, b)) Fail(message);
}

std::shared_ptr<AutomationObject> AttachLayout(uint32_t processId, AutomationBackend& backend) {
    const std::vector<mivra::platform::ProcessInfo> processes = mivra::platform::ListProcesses();
    if (processes.empty()) Fail("Cannot list PCB processes.");
    uint32_t editor = 0;
    int editors = 0;
    for (const auto& process : processes) {
        if (!mivra::platform::InTestProcessScope(process.executablePath)) continue;
        const std::string name = process.ExecutableName().empty() ? process.commandName : process.ExecutableName();
        if (!bridge_util::EqualsIgnoringAsciiCase(name, "ExpeditionPE.exe")) continue;
        if (process.executablePath.empty() || process.executableDeleted)
            Fail("Cannot identify a running Layout process.");
        std::error_code error;
        if (fs::exists(PadsLauncherExecutable(), error) && SameFile(process.executablePath, PadsLauncherExecutable()))
            continue;
        if (!fs::exists(PadsLayoutExecutable(), error) || !SameFile(process.executablePath, PadsLayoutExecutable()))
            Fail("A different Layout edition is running. This Bridge supports PADS Pro Essentials 2604 Update 1 at "
                 "the documented installation path.");
        editor = process.pid;
        ++editors;
    }
    if (editors != 1)
        Fail("Open exactly one PADS Pro Essentials Layout PCB editor; no arbitrary instance is selected.");
    if (processId != 0 && processId != editor) Fail("The invoking Layout PID does not match the open editor.");

    std::shared_ptr<AutomationObject> application;
    CheckHResult(backend.GetActiveObject(kLayoutProgId, application), "Cannot reach the running Layout for automation");
    if (!application) CheckHResult(kUnavailable, "Layout automation");

    const std::shared_ptr<AutomationObject> gui = ToDispatch(GetProperty(application, "Gui"));
    const uint32_t window = static_cast<uint32_t>(VariantToInt(GetProperty(gui, "HWND")));
    const std::optional<WindowFacts> facts = QueryWindow(window);
    if (!facts || facts->processId != editor) Fail("Automation belongs to a different Layout process.");
    const std::string fullName = VariantToString(GetProperty(application, "FullName"));
    std::error_code error;
    if (fullName.empty() || !fs::exists(fullName, error) || !SameFile(fullName, PadsLayoutExecutable()))
        Fail("Unexpected automation editor path.");
    const std::string version = VariantToString(GetProperty(application, "Version"));
    const std::string name = VariantToString(GetProperty(application, "Name"));
    WriteBridgeLog("CAD name=" + name + " version=" + version + " pid=" + std::to_string(editor));
    return application;
}

void RequireReadyDocument(const std::shared_ptr<AutomationObject>& application) {
    if (!VariantToBool(GetProperty(application, "IsDocumentReady"))) Fail("No ready PCB document.");
    bool busy = VariantToBool(GetProperty(application, "IsDBLocked"));
    if (!busy) busy = VariantToBool(GetProperty(application, "IsEngineThreadBusy"));
    if (busy) Fail("Layout is busy; finish the current operation first.");
}

}  // namespace pads_export
