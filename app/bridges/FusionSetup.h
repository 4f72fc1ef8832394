#pragma once
// The Fusion connection's add-in (in every Fusion profile, with its helper
// program) is installed, updated and removed by the set-up program
// FusionExportSetup of the package folder "Lonvexes/Fusion" beside Mivra.
// Here it is decided whether a run is needed (the add-in of every profile
// against the package, by the package's recorded file times), the set-up is
// run with one verb ("/install", "/update", "/uninstall") and its exit code
// turned into a yes or no with a message; and the Fusion exporter's target
// settings file (<local app data>/FusionOdbExport/BridgeTarget.ini) is named
// and written.

#include <string>

#include "bridgecommon/BridgeTargetSettings.h"

namespace torvane::fusion {

inline constexpr const char* kSetupProgramName = "FusionExportSetup";
// The lowest set-up that may serve a profile other than the user's own.
inline constexpr const char* kLowestSetupForOtherProfiles = "0.1.7.0";

// True when no run was needed or the run succeeded.  A package that lacks a
// file of the payload runs nothing; that, and a failed run, is reported as a
// warning balloon (and so in the log) that names the file or the reason.
bool InstallIfNeeded();
// True when the set-up's removal run succeeded.
bool Uninstall();

// One run of the set-up; false with the reason in `message` (emptied on
// success).  The installing verbs run only a set-up that declares the
// timestamp policy.
bool RunSetup(const std::string& packageFolder, const std::string& verb, std::string& message);
bool RunInstall(const std::string& packageFolder, std::string& message);
bool RunUpdate(const std::string& packageFolder, std::string& message);

bool IsAddInInstalledInAllProfiles();
bool AddInNeedsUpdate(const std::string& packageFolder);
bool IsAddInComplete(const std::string& addInFolder);
std::string SetupProgramPath(const std::string& packageFolder);
// The package folder beside the running program; empty when unknown.
std::string PackageFolder();

std::string TargetSettingsPath();
bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& message);

}  // namespace torvane::fusion
