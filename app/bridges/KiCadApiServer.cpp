/*
 * Decides whether KiCad's API server can be switched on and does so when nothing stands in the
 * way. The query only reads: it checks the release, then the settings file, then the stored state.
 * Configuring starts from that query and goes on to the process check and the rewrite only when
 * the server is off.
 */
#include "app/bridges/KiCadApiServer.h"

#include <strings.h>

#include "app/bridges/KiCadConfigFile.h"
#include "app/core/AsciiText.h"
#include "platform/ProcessInventory.h"

namespace torvane::kicad {

std::string KiCadCommonJsonPath(const std::string& release) {
    const std::string roaming = RoamingAppDataFolder();
    if (roaming.empty()) return "";
    return JoinPath(JoinPath(JoinPath(roaming, "kicad"), release), "kicad_common.json");
}

bool IsKiCadRunning() {
    const std::vector<mivra::platform::ProcessName> processes = mivra::platform::ListProcessNames();
    // The list always holds this process; an empty one could not be read.
    if (processes.empty()) return true;
    for (const mivra::platform::ProcessName& process : processes) {
        // Processes outside the test scope are skipped before their names are compared, so a KiCad
        // running elsewhere on the machine cannot change a test's result.
        if (!mivra::platform::InTestProcessScope(process.executablePath)) continue;
        const std::string name = process.ExecutableName();
        for (const char* program : kKiCadProgramNames) {
            if (EqualsNoCase(name, program)) return true;
        }
    }
    return false;
}

ApiServerStatus QueryApiServerState(const InstalledKiCadVersion& installation, std::string& message) {
    message.clear();
    // The release is compared as exact text, so "10" or "10.0.1" is unsupported too.
    if (installation.Version != "10.0") {
        message = "Automatic KiCad API configuration is supported for KiCad 10 only.";
        return ApiUnsupported;
    }
    const std::string path = KiCadCommonJsonPath(installation.Version);
    if (path.empty() || !IsExistingFile(path)) {
        message = "KiCad must be started once before the KiCad API setting can be configured automatically.";
        return ApiNotConfigured;
    }
    bool enabled = false;
    bool present = false;
    if (!ReadApiServerState(path, enabled, present, message)) return ApiFailed;
    return enabled ? ApiEnabled : ApiNeedsEnabling;
}

ApiServerStatus ConfigureApiServer(const InstalledKiCadVersion& installation, std::string& message) {
    const ApiServerStatus state = QueryApiServerState(installation, message);
    // Every other state is final and keeps the query's message. Asking about running programs only
    // after this means a server that is already on never leads to a restart request.
    if (state != ApiNeedsEnabling) return state;
    // This test must stay ahead of the rewrite, so that the file is not changed while a KiCad
    // program is seen running. An unreadable process list also stops here.
    if (IsKiCadRunning()) {
        message = "Close and restart KiCad to enable the KiCad API automatically.";
        return ApiRestartRequired;
    }
    std::string backupPath;
    if (!EnableApiServerInFile(KiCadCommonJsonPath(installation.Version), backupPath, message)) return ApiFailed;
    message = "KiCad API enabled. Configuration backup: " + backupPath;
    return ApiEnabled;
}

}  // namespace torvane::kicad
