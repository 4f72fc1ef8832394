#pragma once
// The one running Layout editor of the tested installation: found among the
// running processes by its executable (file identity, never the name text),
// its application object reached through the automation back end and proved
// to belong to that process, and the readiness check both routes run.

#include <cstdint>
#include <memory>
#include <string>

#include "exporters/pads/Automation.h"

namespace pads_export {

inline constexpr const char* kLayoutProgId = "MGCPCB.ExpeditionPEApplication.152";
inline constexpr const char* kEngineProgId = "MGCPCBEngines.ODBPPOutputEngine.152";

// The installation root: /opt/SiemensEDA/PADSPro2604/SDD_HOME, or the test
// setting MIVRA_PADS_ROOT.
std::string PadsSddHome();
std::string PadsLayoutExecutable();    // <root>/wg/win64/bin/ExpeditionPE.exe
std::string PadsLauncherExecutable();  // <root>/common/win64/bin/ExpeditionPE.exe

// Refuses with the message unless both paths name the same file; a path
// that cannot be reached throws filesystem_error "equivalent".
// No write bit set, or no status (what the read-only attribute stands for
// here; access() would call a file writable for root).
bool IsReadOnlyFile(const std::string& path);

void RequireSameFile(const std::string& a, const std::string& b, const std::string& message);

std::shared_ptr<AutomationObject> AttachLayout(uint32_t processId, AutomationBackend& backend = DefaultBackend());

void RequireReadyDocument(const std::shared_ptr<AutomationObject>& application);

// The active saved design of the one editor, as the dialog route needs it.
struct DialogExportTarget {
    std::shared_ptr<AutomationObject> application;
    std::string designPath;  // canonical
    uint32_t frameWindow = 0;
    uint32_t processId = 0;  // the process of frameWindow
};

DialogExportTarget PrepareDialogExport(uint32_t processId, AutomationBackend& backend = DefaultBackend());

}  // namespace pads_export
