// bridge_installer_cli: installs and removes Mivra's bridges from the command
// line, through the same operations as the program's start-up
// synchronisation and its Lonvex Plugins menu (BridgeHub.h).  It acts for
// one Mivra: the bridges' packages, their export folder and their target
// settings are that Mivra's, as if Mivra itself ran them.  Balloon tips go
// to standard error; the outcome is the exit code.
//
//   bridge_installer_cli [--target=<Mivra>] <bridge> install|update|remove|status
//
// <bridge> is one of the hub's bridges (kicad, altium, easyeda, orcad,
// fusion, cadstar, diptrace, pads; any case).  The target Mivra is the one
// given, else the Mivra beside this program, else the Mivra this build made.
//
// Exit codes: 0 done, 1 refused or failed (the reason on standard error),
// 2 wrong use or no target Mivra.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/bridges/BridgeHub.h"
#include "app/bridges/BridgeTargetFill.h"
#include "app/bridges/DipTraceBridge.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/PadsBridge.h"
#include "app/core/AsciiText.h"
#include "app/core/FirstStart.h"
#include "app/core/PathParts.h"

namespace {

namespace bridge = torvane::bridge;

constexpr const char* kTargetOption = "--target=";

int Usage() {
    std::fprintf(stderr,
                 "usage: bridge_installer_cli [--target=<Mivra>] "
                 "kicad|altium|easyeda|orcad|fusion|cadstar|diptrace|pads install|update|remove|status\n");
    return 2;
}

// The hub's index of the bridge named (any case), kBridgeCount when none.
int BridgeNamed(const std::string& name) {
    for (int i = 0; i < bridge::kBridgeCount; ++i)
        if (EqualsNoCase(name, bridge::kBridges[i].logName)) return i;
    return bridge::kBridgeCount;
}

// The Mivra to act for: the one given, else the one beside this program,
// else the one this build made; empty when there is none.
std::string TargetMivra(const std::string& given) {
    if (!given.empty()) return bridge::IsExistingFile(given) ? std::filesystem::absolute(given).string() : "";
    const std::string beside = bridge::JoinPath(bridge::BridgeProgramFolder(), bridge::kTargetProgramName);
    if (bridge::IsExistingFile(beside)) return beside;
    return bridge::IsExistingFile(MIVRA_BUILD_PROGRAM) ? MIVRA_BUILD_PROGRAM : "";
}

bool Run(const std::function<bool()>& operation) {
    return operation && operation();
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

int PadsStatus() {
    torvane::pads::detail::Paths paths = torvane::pads::BuildPaths();
    std::printf("root: %s\nscripts: %s\ncurrent: %s\n", torvane::pads::DetectInstallation().c_str(),
                paths.ScriptsIni.c_str(), torvane::pads::IsInstallCurrent(paths) ? "yes" : "no");
    return 0;
}

int Status(int index, const bridge::BridgeOperations& operations) {
    if (index == bridge::DipTraceBridge) return DipTraceStatus();
    if (index == bridge::PadsBridge) return PadsStatus();
    std::printf("found: %s\n", Run(operations.detect) ? "yes" : "no");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string given;
    if (!arguments.empty() && arguments.front().rfind(kTargetOption, 0) == 0) {
        given = arguments.front().substr(std::string(kTargetOption).size());
        if (given.empty()) return Usage();
        arguments.erase(arguments.begin());
    }
    if (arguments.size() != 2) return Usage();
    const int index = BridgeNamed(arguments[0]);
    const std::string& verb = arguments[1];
    if (index == bridge::kBridgeCount) return Usage();

    const std::string target = TargetMivra(given);
    if (target.empty()) {
        std::fprintf(stderr, "No Mivra to hand the exports to: %s. Name it with --target=<Mivra>.\n",
                     given.empty()
                         ? ("none beside " + bridge::BridgeProgramFolder() + " nor at " MIVRA_BUILD_PROGRAM).c_str()
                         : (given + " is not a file").c_str());
        return 2;
    }
    // Packages, export folder and settings are the target Mivra's; the
    // exports go to it, never to this program.  Mivra chooses its work
    // folder, and so its export folder, in UAC mode (FirstStart.h): so does
    // this program, or an installed Mivra and its bridges would use two.
    SetProgramFolder(std::filesystem::path(target).parent_path().string());
    UacMode = 1;
    bridge::SetBridgeTargetProgram(target);
    bridge::SetBridgeBalloonSink(
        [](int, int, const std::string& text) { std::fprintf(stderr, "balloon: %s\n", text.c_str()); });

    const bridge::BridgeOperations& operations = bridge::GetBridgeOperations(index);
    if (verb == "status") return Status(index, operations);
    const char* name = bridge::kBridges[index].logName;
    if (verb == "install" || verb == "update") {
        if (Run(operations.installOrUpdate) && Run(operations.writeTarget)) return 0;
        std::fprintf(stderr, "%s Lonvex: not installed.\n", name);
        return 1;
    }
    if (verb == "remove") {
        const bool disabled = !operations.disableTarget || operations.disableTarget();
        if (Run(operations.remove) && disabled) return 0;
        std::fprintf(stderr, "%s Lonvex: not removed.\n", name);
        return 1;
    }
    return Usage();
}
