/*
 * Decides whether the Fusion add-in needs installing or updating and runs the set-up program to do
 * it. InstallIfNeeded checks the package, then compares each profile from CollectLocations with it
 * and picks "/install", "/update" or nothing; Uninstall goes straight to "/uninstall". All three
 * verbs pass through RunSetup, which tests its preconditions in order and turns the result of the
 * run into a yes or no with a message. Locations are detected anew at each step, so nothing is
 * carried over from one check to the next.
 */
#include "app/bridges/FusionSetup.h"

#include <vector>

#include "app/bridges/BridgeTargetFill.h"
#include "app/bridges/FusionInstallations.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/SetupRuns.h"
#include "app/bridges/TargetSettingsFile.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessStart.h"

namespace torvane::fusion {

namespace {

using fusion_location::Location;
using torvane::bridge::JoinPath;

// In the order in which they are compared with the package.
constexpr const char* kAddInFiles[] = {"Torvane_FusionOdbExport.py",
                                       "Torvane_FusionOdbExport.manifest",
                                       "archive_validation.py",
                                       "stackup_compat.py",
                                       "save_policy.py",
                                       "fusion_spacing.py"};
constexpr const char* kIcons[] = {"16x16.png", "32x32.png", "64x64.png"};
// What a complete add-in folder holds, in the order tested.
constexpr const char* kCompleteAddIn[] = {
    "Torvane_FusionOdbExport.py", "archive_validation.py", "fusion_spacing.py",
    "stackup_compat.py",          "save_policy.py",        "Torvane_FusionOdbExport.manifest",
    "Bin/FusionExportHelper.exe"};

// A file the set-up installs: where it is in the package and in the add-in.
struct PayloadFile {
    std::string package;
    std::string addIn;
};

// In the order in which they are compared with the add-in.
std::vector<PayloadFile> PayloadFiles() {
    // Yields ten entries: six add-in files, three icons and the helper program. The package keeps
    // the first two groups under "AddIn", a level that the installed folder does not have, while
    // the helper has the same relative path in both.
    std::vector<PayloadFile> files;
    for (const char* name : kAddInFiles) files.push_back({JoinPath("AddIn", name), name});
    for (const char* icon : kIcons)
        files.push_back({JoinPath("AddIn/resources/lon_vex", icon), JoinPath("resources/lon_vex", icon)});
    files.push_back({"Bin/FusionExportHelper.exe", "Bin/FusionExportHelper.exe"});
    return files;
}

}  // namespace

std::string PackageFolder() {
    const std::string program = torvane::bridge::BridgeProgramFolder();
    // An unknown program folder must stay empty, or the joined path would point somewhere
    // relative.
    return program.empty() ? "" : JoinPath(program, "Lonvexes/Fusion");
}

std::string SetupProgramPath(const std::string& packageFolder) {
    return JoinPath(packageFolder, kSetupProgramName);
}

bool IsAddInComplete(const std::string& addInFolder) {
    if (addInFolder.empty()) return false;
    // The icons are not in this list, so a missing icon does not make an add-in incomplete; icons
    // are looked at only by AddInNeedsUpdate.
    for (const char* name : kCompleteAddIn) {
        if (!torvane::bridge::IsExistingFile(JoinPath(addInFolder, name))) return false;
    }
    return true;
}

bool IsAddInInstalledInAllProfiles() {
    std::vector<Location> locations;
    std::string scratch;
    // Profiles that already hold the add-in are included even without a known executable. Failed
    // detection and an empty list both count as not installed, so InstallIfNeeded then tries an
    // install and RunSetup supplies the reason.
    if (!CollectLocations(locations, scratch, true) || locations.empty()) return false;
    for (const Location& location : locations) {
        if (!IsAddInComplete(AddInFolder(location))) return false;
    }
    return true;
}

bool AddInNeedsUpdate(const std::string& packageFolder) {
    // An incomplete add-in is a matter for "/install", so the answer here is no; false therefore
    // does not mean that the add-in is up to date.
    if (!IsAddInInstalledInAllProfiles()) return false;
    std::vector<Location> locations;
    std::string scratch;
    if (!CollectLocations(locations, scratch, true)) return false;
    for (const Location& location : locations) {
        const std::string folder = AddInFolder(location);
        for (const PayloadFile& file : PayloadFiles()) {
            // One outdated file in one profile is enough, because the set-up is run once for all
            // of them.
            if (!torvane::bridge::IsTargetCurrent(JoinPath(packageFolder, file.package), JoinPath(folder, file.addIn)))
                return true;
        }
    }
    return false;
}

// Tests the timestamp policy, the set-up file, the locations and the set-up's version, in that
// order, and starts the program only when all of them pass. The first failure decides the message.
bool RunSetup(const std::string& packageFolder, const std::string& verb, std::string& message) {
    const std::string setup = SetupProgramPath(packageFolder);
    const bool removal = verb == "/uninstall";
    // Removal is never held back by the policy.
    if (!removal && !torvane::bridge::CheckBridgeTimestampPolicy(setup, message)) return false;
    if (!torvane::bridge::IsExistingFile(setup)) {
        message = torvane::bridge::IncompletePackageText("Fusion", packageFolder, kSetupProgramName);
        return false;
    }
    std::vector<Location> locations;
    // Removal also asks for profiles that hold the add-in without a known Fusion executable, so
    // that leftovers count; installing needs a real installation. An empty list comes without a
    // reason, which is why the message is filled in below.
    if (!CollectLocations(locations, message, removal) || locations.empty()) {
        if (message.empty()) message = "Autodesk Fusion was not detected. Start Fusion once and retry.";
        return false;
    }
    const std::string userAppData = mivra::platform::InteractiveUserFolder(mivra::platform::CSIDL_APPDATA);
    bool otherProfile = false;
    for (const Location& location : locations) otherProfile = otherProfile || location.AppData != userAppData;
    if (otherProfile && CompareVersions(torvane::bridge::FileVersionText(setup), kLowestSetupForOtherProfiles) < 0) {
        message = "This Fusion profile requires Bridge Setup 0.1.7 or newer.";
        return false;
    }
    const torvane::bridge::SetupRun run = torvane::bridge::RunSetupProgram({setup, verb}, packageFolder);
    // Tested before the start check, so that an unfinished run gets its own text and not the start
    // error.
    if (run.unfinished) {
        message = torvane::bridge::SetupUnfinishedText(run);
        return false;
    }
    if (!run.started) {
        message = "Cannot start Fusion Lonvex Setup. Windows error " + std::to_string(run.startError) + ".";
        return false;
    }
    // A run without a known end reports the code 0, as an unreadable code does.
    const uint32_t code = run.exitKnown ? run.exitCode : 0;
    // An unknown end counts as a failure although its code was set to 0 above; testing the code
    // alone would report success.
    if (!run.exitKnown || code != 0) {
        message = torvane::bridge::SetupFailureText("Fusion Lonvex Setup", run);
        return false;
    }
    message.clear();
    return true;
}

bool RunInstall(const std::string& packageFolder, std::string& message) {
    return RunSetup(packageFolder, "/install", message);
}

bool RunUpdate(const std::string& packageFolder, std::string& message) {
    return RunSetup(packageFolder, "/update", message);
}

// Does at most one run: an install when some profile lacks a complete add-in, otherwise an update
// when a file is out of date. With neither needed, ok stays true and no balloon appears.
bool InstallIfNeeded() {
    const std::string package = PackageFolder();
    if (package.empty()) return false;
    // The set-up takes its payload from the package: a missing file is named
    // here, where the set-up would refuse without saying which.
    std::vector<std::string> payload{kSetupProgramName};
    for (const PayloadFile& file : PayloadFiles()) payload.push_back(file.package);
    if (!torvane::bridge::ReportIncompletePackage("Fusion", package, payload)) return false;
    std::string message;
    bool ok = true;
    if (!IsAddInInstalledInAllProfiles())
        ok = RunInstall(package, message);
    else if (AddInNeedsUpdate(package))
        ok = RunUpdate(package, message);
    if (!ok)
        torvane::bridge::ShowBridgeBalloon(torvane::bridge::kBalloonWarningIcon, 5000, "Fusion Lonvex: " + message);
    return ok;
}

// The reason for a failure is dropped; a caller that wants to show it must use RunSetup with
// "/uninstall".
bool Uninstall() {
    const std::string package = PackageFolder();
    if (package.empty()) return false;
    std::string scratch;
    return RunSetup(package, "/uninstall", scratch);
}

std::string TargetSettingsPath() {
    const std::string local = mivra::platform::InteractiveUserFolder(mivra::platform::CSIDL_LOCAL_APPDATA);
    return local.empty() ? "" : JoinPath(JoinPath(local, "FusionOdbExport"), "BridgeTarget.ini");
}

bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& message) {
    return torvane::bridge::WriteBridgeTargetSettings(TargetSettingsPath(), settings, message);
}

}  // namespace torvane::fusion
