#pragma once
// The CADSTAR connection.  CADSTAR is found through its automation server's
// registration (class "Cadstar.Application" with its fixed class id, whose
// LocalServer32 names CADSTAR's desedit.exe); the connection inside CADSTAR
// is made, queried and removed by the set-up program
// "Lonvexes/CADSTAR/install/CadstarExportSetup" beside Mivra, run as
// "-Action <action> -AllInstances" in the package folder.  Exit codes:
// HostStatus 0 installed, 10 not installed; HostInstall 0 installed, 20
// failed; HostRemove 10 removed, 21 failed.  The set-up program marks an
// activated connection in "Installed.ini" ([Bridge] Enabled=1) of the CADSTAR
// data folder (<local app data>/Torvane/CadstarOdbExport), where Mivra writes
// the bridge's "BridgeTarget.ini".

#include <cstdint>
#include <string>

#include "bridgecommon/BridgeTargetSettings.h"

namespace torvane::cadstar {

constexpr const char* kCadstarClassId = "{8BE487B1-319F-11D0-B92F-0020AFC12AB5}";

bool DetectHost();
// True when the set-up ran to a known end, with its exit code; `error` is
// then the reason its report gives for not succeeding (runs at Mivra's start,
// which open no window and report through a file), else empty.  False with
// the reason in `error`, also for a run left going at the start-up bound.
bool RunInstallerManager(const std::string& action, bool wait, uint32_t& exitCode, std::string& error);
// 0, 10, 20 or 21, or -1 when the set-up program did not run to a known end
// or ended with another code.
int RunHostOperation(bool install, std::string& error);
bool InstallIfNeeded();
bool Uninstall();
bool IsBridgeEnabled();
std::string UserBridgeFolder();
bool UpdateTargetSettings();
bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error);

// "Installed.ini" says [Bridge] Enabled = 1 (read as the profile functions
// read an integer).
bool ReadBridgeEnabled(const std::string& installedIniPath);

}  // namespace torvane::cadstar
