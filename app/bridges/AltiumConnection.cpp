#include "app/bridges/AltiumConnection.h"

#include "app/bridges/InstallerServices.h"
#include "app/bridges/SetupRuns.h"
#include "app/bridges/TargetSettingsFile.h"
#include "platform/ProcessStart.h"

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

}  // namespace

std::string PackageFolder() {
    std::string folder = bridge::BridgeProgramFolder();
    return folder.empty() ? std::string() : JoinPath(folder, kPackageFolderName);
}

std::string FindBridgeProgram(const std::string& packageFolder) {
    for (const char* candidate :
         {"AltiumOdbExport", "Helper/build/Release/AltiumOdbExport", "Runtime/AltiumOdbExport"}) {
        std::string path = JoinPath(packageFolder, candidate);
        if (IsExistingFile(path)) return path;
    }
    return {};
}

bool RunBridgeInstaller(const std::string& programPath, const std::vector<std::string>& arguments, uint32_t& exitCode,
                        std::string& error) {
    if (!arguments.empty() && (arguments[0] == "--install" || arguments[0] == "--update") &&
        !bridge::CheckBridgeTimestampPolicy(programPath, error))
        return false;
    std::vector<std::string> argv{programPath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const bridge::SetupRun run = bridge::RunSetupProgram(argv, "");
    if (run.unfinished) {
        // The callers drop their errors; this one the user must read.
        error = bridge::SetupUnfinishedText(run);
        bridge::ShowBridgeBalloon(bridge::kBalloonWarningIcon, 5000, "Altium Lonvex: " + error);
        return false;
    }
    if (!run.started || !run.exitKnown) {
        error = "Cannot start AltiumOdbExport.exe.";
        return false;
    }
    exitCode = run.exitCode;
    return true;
}

bool RunBridgeInstallerForProfiles(const InstalledAltiumVersion& installation, const std::string& packageFolder,
                                   const std::string& command, uint32_t expectedExitCode, std::string& error) {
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
    std::vector<std::string> arguments{command, "--quiet", "--profile", installation.InstanceGuid};
    if (command == "--install" || command == "--update") {
        arguments.push_back("--package");
        arguments.push_back(packageFolder);
    }
    uint32_t exitCode = 0;
    if (!RunBridgeInstaller(program, arguments, exitCode, error)) return false;
    if (exitCode == expectedExitCode) return true;
    error = "Altium Bridge installer returned exit code " + std::to_string(exitCode) + ".";
    return false;
}

bool IsInstalled() {
    return !DetectInstallations().empty();
}

bool InstallIfNeeded() {
    std::string packageFolder = PackageFolder();
    if (packageFolder.empty()) return false;
    if (!bridge::ReportIncompletePackage("Altium", packageFolder, kPackageFiles)) return false;
    std::string program = JoinPath(packageFolder, kBridgeProgramName);
    std::string error;
    uint32_t status = 0;
    bool installed = RunBridgeInstaller(program, {"--status", "--quiet"}, status, error) && status == 0;
    uint32_t exitCode = 0;
    if (!RunBridgeInstaller(program, {installed ? "--update" : "--install", "--quiet", "--package", packageFolder},
                            exitCode, error))
        return false;
    return exitCode == 0 || (installed && exitCode == 30);
}

bool Uninstall() {
    std::string packageFolder = PackageFolder();
    if (packageFolder.empty()) return false;
    std::vector<InstalledAltiumVersion> installations = DetectInstallations();
    if (installations.empty()) return false;
    bool all = true;
    for (const InstalledAltiumVersion& installation : installations) {
        std::string error;
        if (!UninstallInstance(installation, packageFolder, error)) all = false;
    }
    return all;
}

bool UninstallInstance(const InstalledAltiumVersion& installation, const std::string& packageFolder,
                       std::string& error) {
    return RunBridgeInstallerForProfiles(installation, packageFolder, "--uninstall", 0, error);
}

std::string TargetSettingsPath() {
    return bridge::TargetSettingsFilePath("AltiumOdbExport");
}

bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error) {
    return bridge::WriteTargetSettingsFileUtf16("AltiumOdbExport", "Altium", settings, error, [] {
        // The bridge program refreshes its installation from the new file.
        std::string packageFolder = PackageFolder();
        if (packageFolder.empty()) return;
        std::string program = JoinPath(packageFolder, kBridgeProgramName);
        if (!IsExistingFile(program)) return;
        uint32_t exitCode = 0;
        std::string ignored;
        RunBridgeInstaller(program, {"--update", "--quiet", "--package", packageFolder}, exitCode, ignored);
    });
}

}  // namespace torvane::altium
