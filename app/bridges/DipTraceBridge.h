#pragma once
// The DipTrace bridge: finding DipTrace PCB Layout, telling its one supported
// build, and installing, updating or removing the bridge program
// "DipTraceOdbExport.exe" and its "settings.xml" in DipTrace's plug-in folder
// "Plugins/Pcb/DipTraceOdbExport", plus the target settings that tell the
// bridge program how to hand an export to Mivra.
//
// Detection reads the uninstall entry of DipTrace (InstallLocation, in the
// 64-bit view and then the 32-bit view) and the open command of the DipTrace
// PCB file class ("DipPCB\shell\open\command", looked up as the merged
// classes view does: HKEY_CURRENT_USER\Software\Classes first, then
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes).  An installation is the folder that
// holds the regular file "Pcb.exe".  The supported build is 5.3.5.1 for
// x86-64: a Windows program (MZ/PE header with machine 0x8664 and a version
// resource) or a Linux program (ELF x86-64 with the FileVersion of its
// version block).
//
// Every change is a transaction: checks, a dated backup folder with a
// receipt ("receipt.ini", UTF-16LE, section [DipTraceBridge]: Target,
// Operation, Result), staged copies "<name>.incoming" beside the targets,
// a commit under the guard "install-pending.ini" (the backup folder and each
// file's digests before and after) that re-checks each file's digest before
// it is replaced or removed and verifies it after, and a rollback from the
// backup on failure.  A guard or staged files left by a run that ended
// midway are settled by the next operation before anything else.
// The plug-in folder keeps "ownership.ini" with the digests of the installed
// files, so a later run tells its own files from edited ones and refuses to
// touch the latter.

#include <string>
#include <vector>

namespace torvane::diptrace {

constexpr const char* kProgramFile = "DipTraceOdbExport.exe";
constexpr const char* kSettingsFile = "settings.xml";
constexpr const char* kOwnershipFile = "ownership.ini";
constexpr const char* kReceiptFile = "receipt.ini";
constexpr const char* kIniSection = "DipTraceBridge";
// 22 ASCII characters naming Mivra's DipTrace bridge.
constexpr const char* kOwnerText = "Mivra DipTrace Bridge1";
constexpr const char* kLockName = "Torvane.DipTrace.ODBpp.Bridge";
constexpr const char* kUserFolderName = "DipTraceOdbExport";

constexpr int kOperationInstall = 0;
constexpr int kOperationRemove = 1;

// The installation folders found, without duplicates (compared ignoring
// ASCII case), in the order found.
std::vector<std::string> DetectInstallations();
void AddInstallationCandidate(std::vector<std::string>& list, std::string folder);
bool IsSupportedBuild(const std::string& folder);

std::string PluginFolder(const std::string& installation);
std::string PackageFolder();
std::string UserBridgeFolder();

// True when the files in the plug-in folder may be replaced or removed: they
// equal the package, nothing is installed, they match their ownership
// record, or they are the recognised earlier release.
bool VerifyOwnership(const std::string& package, const std::string& plugin);
// A value of the [DipTraceBridge] section, at most 1,023 characters.
std::string ReadOwnershipValue(const std::string& iniPath, const std::string& key);

// Installs or updates (remove false) or removes the files; true when the
// requested state was reached or nothing had to change.
bool RunTransaction(const std::string& package, const std::string& plugin, const std::string& backupRoot, bool remove,
                    std::string& error);

// Whether a run left anything in the plug-in folder: its guard
// "install-pending.ini" (present while a commit runs), the guard's
// unfinished ".new" copy, staged ".incoming" or temporary ".restore" files.
bool HasLeftOvers(const std::string& plugin);
// Settles what a run that ended midway left (under the operation lock): a
// guard whose files all hold their After digests gets Result "Complete";
// otherwise every file holding its After digest is put back to its Before
// state from the backup folder the guard names (Result "Failed-RolledBack").
// Then the guard and the staged and temporary files go.  False with the
// unfinished-update message when a file holds neither digest, the guard
// names no backup folder under `backupRoot`, or its receipt asks for review.
bool RecoverInterruptedRun(const std::string& plugin, const std::string& backupRoot, std::string& error);

bool IsUpToDate(const std::string& package, const std::string& plugin);
bool IsExportActive(std::string& error);
bool RunOperation(int operation, std::string& error);
// The start-up synchronisation's install or update: the operation, with a
// balloon "DipTrace Lonvex: <reason>" when it fails.
bool InstallIfNeeded();

std::string TargetSettingsPath();
bool UpdateTargetSettings();
bool Uninstall();
// Whether DipTrace is present at all (at least one installation found; the
// operation tells the user when there are several).
bool IsInstalled();

// What a receipt says (empty texts for missing keys).
struct Receipt {
    std::string target;
    std::string operation;
    std::string result;
};
Receipt ReadReceipt(const std::string& receiptPath);

}  // namespace torvane::diptrace
