#pragma once
// The EasyEDA Pro connection.  Its two pieces ship in the package folder
// "Lonvexes/EasyEDA" beside Mivra: the receiver program EasyEdaOdbExport
// (a per-user background program that the EasyEDA Pro extension hands its
// exports to) and the extension package (".eext").  Mivra installs the
// receiver into the user's data folder (<local app data>/EasyEdaOdbExport)
// by the timestamp rule and runs its install verb; the package is only
// staged there ("Packages") and shown in the file manager, for the user to
// import in EasyEDA Pro.  Every step is written to the install log
// ("Logs/install.log", started afresh before it would pass 1 MiB).
//
// EasyEDA Pro is found through the uninstall entries of the registry and at
// "easyeda-pro/easyeda-pro" below the program-files folder (/opt), where its
// Linux build installs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridgecommon/BridgeTargetSettings.h"
#include "platform/KnownFolders.h"

namespace torvane::easyeda {

struct TEasyEDADetectionInfo {
    bool Found = false;
    bool ExecutableFound = false;
    std::string Version;
    std::string ExecutablePath;
    std::string InstallFolder;
    std::string UserDataFolder;
    std::string ExtensionStorageFolder;  // always empty: EasyEDA Pro keeps it to itself
    bool ReceiverInstalled = false;
};

constexpr const char* kEasyEdaProgramName = "easyeda-pro";
constexpr const char* kReceiverProgramName = "EasyEdaOdbExport";
constexpr uint64_t kInstallLogLimitBytes = 1048576;

// Paths of the connection; empty when their base folder is unknown.
std::string ProgramFolder();
std::string PackageFolder();
std::string DataFolder();
std::string InstalledReceiverPath();
std::string StagingFolder();
std::string SettingsFilePath();
std::string InstallLogPath();
std::string KnownFolder(mivra::platform::KnownFolder folder);
std::string ProgramFilesFolder();

void WriteInstallLog(const std::string& message);

std::vector<TEasyEDADetectionInfo> DetectInstallations();
bool IsInstalled();

// The warning when another user holds the receiver's port (the balloon's
// text); empty when none does.
std::string ReceiverPortHeldByAnotherUser();

bool InstallIfNeeded();
bool UninstallAll();
bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error);

std::string FindNewestPackage(const std::string& folder);
std::string FindPackage(const std::string& packageFolder);
bool PreparePackage(const std::string& packageFolder, std::string& stagedPath, std::string& error);

// Runs the program with the arguments in Mivra's working folder; true when
// it ended with an exit code (then in `exitCode`, else untouched).
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, uint32_t& exitCode);

// Ends this user's processes that run the program at path (also those whose
// file was replaced since), each given up to 5 s; true when one was ended.
bool TerminateProcessesByPath(const std::string& path);

// Installs or updates a packaged file by the timestamp rule
// (bridge_files::InstallFileLocked).
bool SafeReplaceFile(const std::string& source, const std::string& target, std::string& message);

// Shows the staged package selected in the file manager; true when the file
// manager took it.  The default asks the desktop's file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems); tests replace it.
using PackageRevealer = std::function<bool(const std::string& stagedPath)>;
void SetPackageRevealer(PackageRevealer revealer);  // null: the default

}  // namespace torvane::easyeda
