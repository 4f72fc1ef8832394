// bridge_installer_cli: drives the DipTrace and PADS bridge installers of
// Mivra from the command line, through the same entry points the program's
// start-up synchronisation and its Lonvex Plugins menu call.  Balloon tips
// go to standard error; the outcome is the exit code.
//
//   bridge_installer_cli diptrace install|update   install or update, then
//                                                  point the target settings
//                                                  at Mivra beside this program
//   bridge_installer_cli diptrace remove           the menu's removal
//   bridge_installer_cli diptrace status           what is found and installed
//   bridge_installer_cli pads install|update|remove|status   the same for PADS
//
// Exit codes: 0 done, 1 refused or failed (the reason on standard error),
// 2 wrong use.

#include <cstdio>
#include <string>
#include <vector>

#include "app/bridges/DipTraceBridge.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/PadsBridge.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: bridge_installer_cli diptrace|pads install|update|remove|status\n");
    return 2;
}

int DipTraceStatus() {
    using namespace torvane::diptrace;
    std::vector<std::string> installations = DetectInstallations();
    std::printf("installations: %zu\n", installations.size());
    for (const std::string& folder : installations) {
        std::string plugin = PluginFolder(folder);
        std::printf("installation: %s\nsupported: %s\nplugin: %s\nup-to-date: %s\n", folder.c_str(),
                    IsSupportedBuild(folder) ? "yes" : "no", plugin.c_str(),
                    !HasLeftOvers(plugin) && IsUpToDate(PackageFolder(), plugin) ? "yes" : "no");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    std::string tool = argv[1];
    std::string verb = argv[2];
    // The exports go to Mivra, which lies beside this program as it does
    // beside Mivra's own installers; never to this program.
    torvane::bridge::SetBridgeTargetProgram(torvane::bridge::JoinPath(torvane::bridge::BridgeProgramFolder(), "Mivra"));
    torvane::bridge::SetBridgeBalloonSink(
        [](int, int, const std::string& text) { std::fprintf(stderr, "balloon: %s\n", text.c_str()); });
    if (tool == "diptrace") {
        using namespace torvane::diptrace;
        if (verb == "install" || verb == "update") {
            std::string error;
            if (!RunOperation(kOperationInstall, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            return UpdateTargetSettings() ? 0 : 1;
        }
        if (verb == "remove") return Uninstall() ? 0 : 1;
        if (verb == "status") return DipTraceStatus();
        return Usage();
    }
    if (tool == "pads") {
        if (verb == "install" || verb == "update")
            return torvane::pads::InstallIfNeeded() && torvane::pads::UpdateTargetSettings() ? 0 : 1;
        if (verb == "remove") return torvane::pads::Uninstall() ? 0 : 1;
        if (verb == "status") {
            torvane::pads::detail::Paths paths = torvane::pads::BuildPaths();
            std::printf("root: %s\nscripts: %s\ncurrent: %s\n", torvane::pads::DetectInstallation().c_str(),
                        paths.ScriptsIni.c_str(), torvane::pads::IsInstallCurrent(paths) ? "yes" : "no");
            return 0;
        }
        return Usage();
    }
    return Usage();
}
