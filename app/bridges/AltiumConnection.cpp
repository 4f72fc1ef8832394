/*
 * Installs, updates, removes and refreshes the bridge by running its own program with a verb and
 * judging the exit code. Public operations build the argument list and go through RunAccepting,
 * which calls RunBridgeInstaller and compares the code with those the operation accepts. Removal
 * works on each detected installation by its GUID, while install and update name no profile.
 * Failures come back as text in `error`, and the operations without such a parameter show them in
 * a balloon.
 */
#include "app/bridges/AltiumConnection.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/bridges/InstallerServices.h"
#include "app/bridges/SetupRuns.h"
#include "app/bridges/TargetSettingsFile.h"

namespace torvane::altium {

namespace {

// What must be in the package before anything is installed or updated.
const std::vector<std::string> kPackageFiles = {
    "AltiumOdbExport",
    "Script/AltiumOdbExport.PrjScr",
    "Script/AltiumOdbExport.pas",
    "Script/Altium_ODBpp_WaitForm.pas",
    "Script/Altium_ODBpp_WaitForm.dfm",
    "Runtime/Bridge.OutJob",
    "Assets/odbpp-toolbar-legacy.bmp",
    "Assets/odbpp-toolbar-activebar.png",
};

constexpr int kFailureBalloonMs = 5000;

void ShowFailure(const std::string& error) {
    bridge::ShowBridgeBalloon(bridge::kBalloonWarningIcon, kFailureBalloonMs, "Altium Lonvex: " + error);
}

}  // namespace

// An unknown program folder stays empty instead of being joined into a relative path; callers test
// for that before using the result.
std::string PackageFolder() {
    std::string folder = bridge::BridgeProgramFolder();
    return folder.empty() ? std::string() : JoinPath(folder, kPackageFolderName);
}

// The order of the candidates decides when several exist. Only the runs for a single profile
// search this way; InstallIfNeeded and the settings refresh take the program directly from the
// package root.
std::string FindBridgeProgram(const std::string& packageFolder) {
    for (const char* candidate :
         {"AltiumOdbExport", "Helper/build/Release/AltiumOdbExport", "Runtime/AltiumOdbExport"}) {
        std::string path = JoinPath(packageFolder, candidate);
        if (IsExistingFile(path)) return path;
    }
    return {};
}

bool RunBridgeInstaller(const std::string& programPath, const std::vector<std::string>& arguments,
                        bridge::SetupRun& run, std::string& error) {
    // The check looks at the first argument alone, so callers must put the verb there. When it
    // refuses, nothing is started and `run` keeps its former content.
    if (!arguments.empty() && (arguments[0] == "--install" || arguments[0] == "--update") &&
        !bridge::CheckBridgeTimestampPolicy(programPath, error))
        return false;
    std::vector<std::string> argv{programPath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    run = bridge::RunSetupProgram(argv, "");
    // True says only that an exit code is known, not that it means success; callers have to look
    // at run.exitCode or use RunAccepting.
    if (run.exitKnown) return true;
    error = bridge::SetupRunFault(kBridgeProgramName, run);
    return false;
}

namespace {

// A run that must end with one of the accepted codes; false with the reason
// otherwise.
bool RunAccepting(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<uint32_t>& accepted, std::string& error) {
    bridge::SetupRun run;
    if (!RunBridgeInstaller(program, arguments, run, error)) return false;
    // The fault text is empty when the exit code is among the accepted ones, so `error` doubles as
    // the result.
    error = bridge::SetupRunFault(kBridgeProgramName, run, accepted);
    return error.empty();
}

}  // namespace

bool RunBridgeInstallerForProfiles(const InstalledAltiumVersion& installation, const std::string& packageFolder,
                                   const std::string& command, uint32_t expectedExitCode, std::string& error) {
    // An installation whose detection recorded an error is refused before anything runs, and its
    // own reason is passed on.
    if (!installation.Error.empty()) {
        error = installation.Error;
        return false;
    }
    if (!IsExactInstanceGuid(installation.InstanceGuid)) {
        error = "An exact valid Altium instance GUID is required.";
        return false;
    }
    std::string program = FindBridgeProgram(packageFolder);
    if (program.empty()) {
        error = "AltiumOdbExport.exe was not found in the package.";
        return false;
    }
    // The verb comes first because RunBridgeInstaller decides on the policy check by it. A removal
    // therefore runs as "--uninstall --quiet --profile {GUID}", without a package.
    std::vector<std::string> arguments{command, "--quiet", "--profile", installation.InstanceGuid};
    if (command == "--install" || command == "--update") {
        arguments.push_back("--package");
        arguments.push_back(packageFolder);
    }
    return RunAccepting(program, arguments, {expectedExitCode}, error);
}

// Tells whether Altium itself was detected, not whether the bridge is installed in it.
// Installations recorded with an error count too.
bool IsInstalled() {
    return !DetectInstallations().empty();
}

// Asks the program for its status first: exit code 0 leads to "--update", any other outcome to
// "--install". An update may end with 0 or 30, an install only with 0.
bool InstallIfNeeded() {
    std::string packageFolder = PackageFolder();
    if (packageFolder.empty()) return false;
    if (!bridge::ReportIncompletePackage("Altium", packageFolder, kPackageFiles)) return false;
    std::string program = JoinPath(packageFolder, kBridgeProgramName);
    std::string error;
    bridge::SetupRun status;
    // The exit code is read only after the run is known to have ended, which the order of the &&
    // guarantees.
    const bool installed = RunBridgeInstaller(program, {"--status", "--quiet"}, status, error) && status.exitCode == 0;
    // Any other status installs; a status run left going puts that run off,
    // and both are told.
    if (status.unfinished) ShowFailure(error);
    // No "--profile" is passed, so the run is not narrowed to one instance as in
    // RunBridgeInstallerForProfiles.
    const std::vector<std::string> arguments{installed ? "--update" : "--install", "--quiet", "--package",
                                             packageFolder};
    // An update while Altium runs changes nothing: the installed bridge stays.
    const bool ok =
        installed ? RunAccepting(program, arguments, {0, 30}, error) : RunAccepting(program, arguments, {0}, error);
    if (!ok) ShowFailure(error);
    return ok;
}

// One failure does not stop the others: each remaining installation is still tried, and the result
// is true only if all were removed. It is false too, without a balloon, when the package folder is
// unknown or no installation is found.
bool Uninstall() {
    std::string packageFolder = PackageFolder();
    if (packageFolder.empty()) return false;
    std::vector<InstalledAltiumVersion> installations = DetectInstallations();
    if (installations.empty()) return false;
    bool all = true;
    for (const InstalledAltiumVersion& installation : installations) {
        std::string error;
        if (UninstallInstance(installation, packageFolder, error)) continue;
        all = false;
        const std::string& guid = installation.InstanceGuid;
        ShowFailure("not removed from " + installation.DisplayName + (guid.empty() ? "" : " " + guid) + ": " + error);
    }
    return all;
}

// Reports through `error` alone; the balloon is shown by Uninstall, so a direct caller has to
// present the reason itself.
bool UninstallInstance(const InstalledAltiumVersion& installation, const std::string& packageFolder,
                       std::string& error) {
    return RunBridgeInstallerForProfiles(installation, packageFolder, "--uninstall", 0, error);
}

std::string TargetSettingsPath() {
    return bridge::TargetSettingsFilePath("AltiumOdbExport");
}

// The refresh is handed over as a callback that returns nothing, so its failure reaches the user
// as a balloon and not through this function's result or `error`.
bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error) {
    return bridge::WriteTargetSettingsFileUtf16("AltiumOdbExport", "Altium", settings, error, [] {
        // The bridge program refreshes its installation from the new file.
        std::string packageFolder = PackageFolder();
        // Without a package folder or program there is nothing to refresh, and the callback ends
        // silently.
        if (packageFolder.empty()) return;
        std::string program = JoinPath(packageFolder, kBridgeProgramName);
        if (!IsExistingFile(program)) return;
        // As the update of an installed bridge: Altium running changes nothing.
        std::string error;
        if (!RunAccepting(program, {"--update", "--quiet", "--package", packageFolder}, {0, 30}, error))
            ShowFailure("settings written, but the bridge's refresh failed: " + error);
    });
}

}  // namespace torvane::altium
