#pragma once
// The PADS bridge: finding the one tested PADS Pro build, and installing,
// updating or removing the bridge's eight items as one guarded transaction:
//
//   0 PadsOdbExport.exe               user bridge folder   from the package
//   1 Torvane_PADS_ODBpp.vbs          user bridge folder   from the package
//   2 Remove_Torvane_PADS_ODBpp.vbs   user bridge folder   from the package
//   3 icon.png                        user bridge folder   PADS_icon.png or icon.png
//   4 Menu.ini                        user bridge folder   generated, or kept
//   5 O++ Session.tbs                 PADS session folder  ODBpp_Session.tbs
//   6 ownership.ini                   user bridge folder   generated
//   7 scripts.ini                     PADS start-up list   edited (PadsStartupScripts)
//
// The PADS root is found through the class registration of
// "MGCPCB.ExpeditionPEApplication.152" (its LocalServer32 program
// "<root>/common/win64/bin/ExpeditionPE.exe"), must be the fixed root of the
// tested build, and "<root>/wg/win64/bin/ExpeditionPE.exe" must carry file
// version 126.0.2896.9496.  The fixed root is "/opt/SiemensEDA/PADSPro2604/
// SDD_HOME" ($MIVRA_PADS_ROOT in tests).
//
// A transaction checks everything first, backs every present item up into a
// dated folder (original-N, security-N.bin, a receipt with PathN, BeforeN and
// AfterN), stages every new content there (incoming-N), sets the guard
// "install-pending.ini", changes the items one by one with a drift check
// before and a proof (content and owner/group/mode) after each, and either
// finishes or puts everything back and proves that too.  Every file is
// replaced whole (a temporary file beside it, then a rename).  A guard left
// by a run that ended midway is settled by the next operation; one kept by
// a rollback that could not be proven blocks every later operation until a
// person removes it.  The "security descriptor" of a file is its owner, group and mode.

#include <string>

namespace torvane::pads {

namespace detail {
struct Paths {
    std::string PackageFolder;
    std::string UserBridgeFolder;
    std::string ScriptsIni;
    std::string SessionToolbar;
    std::string BackupRoot;
};
}  // namespace detail

constexpr int kItemCount = 8;
// 18 ASCII characters naming Mivra's PADS bridge.
constexpr const char* kOwnerText = "Mivra PADS Bridge1";
constexpr const char* kIniSection = "PADSBridge";
constexpr const char* kLockName = "Torvane.PADS.ODBpp.Install";
constexpr const char* kGuardFile = "install-pending.ini";

std::string DetectInstallation();
detail::Paths BuildPaths();

std::string InstalledFilePath(const detail::Paths& paths, int index);
std::string PackagedSourcePath(const detail::Paths& paths, int index);
// A value of [PADSBridge]; empty when it has 1,023 characters or more.
std::string ReadOwnershipValue(const std::string& iniPath, const std::string& key);
bool VerifyOwnershipRecord(const detail::Paths& paths);
bool IsLegacyInstall(const detail::Paths& paths);
bool IsInstallCurrent(const detail::Paths& paths);
bool IsInstalled();

// File routines of the transaction.
bool WriteNewFile(const std::string& path, const std::string& bytes);
bool ReadWholeFile(const std::string& path, std::string& bytes);
bool ReadFileSecurity(const std::string& path, std::string& security);
bool CopyFileVerified(const std::string& target, const std::string& source, const std::string& expected);
bool ReplaceFileVerified(const std::string& target, const std::string& source, const std::string& backup,
                         const std::string& expectedCurrent, const std::string& expectedNew);

bool RunTransaction(const detail::Paths& paths, bool remove, std::string& message);
// Settles a transaction whose run ended midway (its guard left behind): when
// every item holds its recorded After digest the receipt says Complete,
// otherwise each item holding its After digest is put back to its Before
// state from the backup folder and the receipt says Failed-RolledBack; the
// guard then goes.  Temporary files of killed replacements beside the items
// and the guard are removed.  False (guard kept for review) when the guard
// names no backup folder of this installation, the receipt already asks
// for review, or an item holds neither digest or cannot be put back.
bool RecoverInterruptedTransaction(const detail::Paths& paths);
bool IsExportActive(const detail::Paths& paths, std::string& message);
// Whether PADS, its exporters or the bridge program run (message set).
bool IsPadsRunning(std::string& message);
bool RunOperation(bool remove, std::string& message);
bool InstallIfNeeded();
std::string TargetSettingsPath();
bool UpdateTargetSettings();
bool Uninstall();

}  // namespace torvane::pads
