#pragma once
// The Altium connection: the bridge program AltiumOdbExport of the package
// folder "Lonvexes/AltiumDesigner" beside Mivra does the work inside Altium
// Designer when it is run with an installer verb ("--status", "--install",
// "--update", "--uninstall"); Mivra chooses the verb, runs it and reads the
// exit code (0 success, 2 bad command line, 10 status: not installed, 20 no
// Altium found, 30 Altium is running: nothing changed, 40 failed).  The
// installing verbs run only a program whose version block declares the
// timestamp policy.  The target settings go to
// <local app data>/AltiumOdbExport/settings.ini in the whole-file form.

#include <cstdint>
#include <string>
#include <vector>

#include "app/bridges/AltiumInstallations.h"
#include "app/bridges/SetupRuns.h"
#include "bridgecommon/BridgeTargetSettings.h"

namespace torvane::altium {

constexpr const char* kPackageFolderName = "Lonvexes/AltiumDesigner";
constexpr const char* kBridgeProgramName = "AltiumOdbExport";

// The package folder beside the running program; empty when unknown.
std::string PackageFolder();

// The first of "AltiumOdbExport", "Helper/build/Release/AltiumOdbExport",
// "Runtime/AltiumOdbExport" in the package folder that exists, or empty.
std::string FindBridgeProgram(const std::string& packageFolder);

// Runs the program with the arguments and waits for its end.  True when it
// ran to its end (its exit code and words are then in `run`); false with
// `error` when the policy check refused an "--install"/"--update" run, the
// start-up bound left it running or put it off, or the program could not be
// started or did not end by itself.
bool RunBridgeInstaller(const std::string& programPath, const std::vector<std::string>& arguments,
                        bridge::SetupRun& run, std::string& error);

// One run for an installation: "<command> --quiet --profile <GUID>" (with
// "--package <folder>" for "--install" and "--update"); true only for the
// expected exit code, otherwise false with the reason the user reads
// (bridge::SetupFailureText: the code and the program's last words).
bool RunBridgeInstallerForProfiles(const InstalledAltiumVersion& installation, const std::string& packageFolder,
                                   const std::string& command, uint32_t expectedExitCode, std::string& error);

bool IsInstalled();
// The installing and removing operations of the hub; each failed run is
// shown in a warning balloon with its reason ("Altium Lonvex: ...").
bool InstallIfNeeded();
bool Uninstall();
bool UninstallInstance(const InstalledAltiumVersion& installation, const std::string& packageFolder,
                       std::string& error);

std::string TargetSettingsPath();
// Writes the settings file, then lets the bridge program refresh its
// installation from it (a failed refresh is shown as above).
bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error);

}  // namespace torvane::altium
