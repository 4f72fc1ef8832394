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
// ran to its end (the exit code is then in `exitCode`); false with `error`
// when the policy check refused an "--install"/"--update" run or the program
// could not be started or did not end by itself.
bool RunBridgeInstaller(const std::string& programPath, const std::vector<std::string>& arguments, uint32_t& exitCode,
                        std::string& error);

// One run for an installation: "<command> --quiet --profile <GUID>" (with
// "--package <folder>" for "--install" and "--update"); true only for the
// expected exit code.
bool RunBridgeInstallerForProfiles(const InstalledAltiumVersion& installation, const std::string& packageFolder,
                                   const std::string& command, uint32_t expectedExitCode, std::string& error);

bool IsInstalled();
bool InstallIfNeeded();
bool Uninstall();
bool UninstallInstance(const InstalledAltiumVersion& installation, const std::string& packageFolder,
                       std::string& error);

std::string TargetSettingsPath();
bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error);

}  // namespace torvane::altium
