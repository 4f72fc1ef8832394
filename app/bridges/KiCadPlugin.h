#pragma once
// KiCad's IPC plug-in: a package beside Mivra's program ("Lonvexes/KiCad")
// copied into the plug-in folder of every detected KiCad release that runs
// executable IPC plug-ins, kept current by the package's recorded file times,
// removed on request, and its action's description kept in step with the
// bridge's target settings.  The installed state is the presence of the
// files; nothing is remembered between calls.

#include <string>

#include "app/bridges/KiCadInstallations.h"
#include "bridgecommon/BridgeTargetSettings.h"

namespace torvane::kicad {

inline constexpr const char* kPluginFolderName = "org.torvane.kicad-lon-vex";
inline constexpr const char* kPluginProgramName = "KiCadOdbExport";

// Installs or refreshes the plug-in for every installation that runs IPC
// plug-ins and switches on KiCad's API; true when at least one installation
// ends up with the plug-in installed (what KiCad still needs to run it is
// told, ConnectApiServer).  An installation that fails is told with its
// reason.  False without touching anything when a package file is missing,
// with a warning balloon that names the file.  Each run first removes the
// temporary files that killed runs left in the folders it writes.
bool InstallIfNeeded();
// Removes the plug-in folder of every installation that runs IPC plug-ins;
// true only when there was one and every removal succeeded.
bool Uninstall();

// The package's files (from the package folder `package`) into the
// installation's plug-in folder, then KiCad's API switched on
// (ConnectApiServer).
bool InstallForVersion(const InstalledKiCadVersion& installation, const std::string& package, std::string& message);
// Switches on the installation's API server where Mivra may
// (ConfigureApiServer), and tells the user as a warning balloon (and so in
// the log) what the installation still needs before it runs the plug-in:
// for a release where Mivra may not switch it on and whose common settings
// do not say that it is on, what to switch on and where; a first start of
// KiCad; a restart of KiCad; or why its settings could not be read or
// rewritten.  False only in that last case.
bool ConnectApiServer(const InstalledKiCadVersion& installation, std::string& message);
// "KiCad Lonvex: KiCad 9.0 runs the plug-in only with its API server on. In
// KiCad, switch on Preferences › Plugins › "Enable KiCad API"."
std::string ApiServerStepText(const InstalledKiCadVersion& installation);
inline constexpr int kApiServerStepBalloonMs = 8000;
bool InstallPlugin(const InstalledKiCadVersion& installation, const std::string& package, std::string& message);
bool InstallPackageFile(const std::string& source, const std::string& target, std::string& message);
bool IsPluginComplete(const InstalledKiCadVersion& installation);
bool RemovePluginFolder(const InstalledKiCadVersion& installation, std::string& message);
std::string PluginInstallFolder(const InstalledKiCadVersion& installation);
// The package folder beside the program; empty when the program's folder
// cannot be named.
std::string PackageFolder();

// Rewrites the first action description of every installed plug-in manifest
// (also KiCad 8's) to BuildPluginDescription of the settings.  Each file is
// replaced whole and keeps its last-write time, so that a newer package
// manifest still replaces it; files that cannot be read or lack the keys are
// skipped.  Reports nothing.
void RefreshPluginDescriptions(const torvane::bridge::TBridgeTargetSettings& settings);
// "Export PCB through <tool> Lonvex", with " -> <ProgramName>" while the
// settings are enabled, their executable exists and the name is not empty.
std::string BuildPluginDescription(const std::string& toolName, const torvane::bridge::TBridgeTargetSettings& settings,
                                   bool executableExists);
// A backslash before every backslash and double quote; control characters
// as \u00XX; every other byte as it is.
std::string EscapeJsonText(const std::string& text);

bool CreateDirectoryTree(const std::string& path);
// Removes the folder with everything in it.  Links are removed, never
// followed: nothing outside the folder is touched.  True when the path is
// not a folder (any more).
bool RemoveDirectoryTree(const std::string& path);

}  // namespace torvane::kicad
