/*
 * Finds EasyEDA Pro on the machine, keeps a receiver program current in the user's local data
 * folder, and stages the newest .eext package for the user to import by hand. InstallIfNeeded
 * drives the work: it checks the packaged files, looks for an installation, replaces the receiver
 * when the timestamp comparison asks for it, checks who holds the receiver's port, then stages and
 * reveals the package. The order matters, because the old receiver has to stop before its file is
 * replaced, and the staged copy has to be compared before it is overwritten. Outcomes go to an
 * install log under the same data folder, and some failures also raise a balloon. The state shared
 * in memory is the package revealer, guarded by a mutex.
 */
#include "app/bridges/EasyEdaConnection.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "app/bridges/InstallerServices.h"
#include "app/bridges/SetupRuns.h"
#include "app/core/AsciiText.h"
#include "bridgecommon/BridgeFiles.h"
#include "bridgecommon/DirectoryTree.h"
#include "bridgecommon/EasyEdaReceiverPort.h"
#include "bridgecommon/LoopbackPortHolder.h"
#include "platform/Environment.h"
#include "platform/FileTime.h"
#include "platform/ProcessInventory.h"
#include "platform/ProcessStart.h"
#include "platform/Registry.h"

namespace torvane::easyeda {

namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr size_t kUninstallNameBuffer = 512;
constexpr size_t kLogLineUnits = 8192;
// Marks an exit code that is not known. RunAndWait leaves its output untouched when the program
// did not start or its exit is unknown, so callers preset this value and the log shows it in that
// case.
constexpr uint32_t kNoExitCode = 4294967295u;
constexpr int kTerminateWaitMs = 5000;
constexpr int kFailureBalloonMs = 5000;

std::mutex revealerMutex;
PackageRevealer packageRevealer;

using bridge::JoinPath;

// Accepts both separators, since registry texts may use backslashes. A path without a separator
// gives an empty folder here, while NameOf returns the whole text.
std::string FolderOf(const std::string& path) {
    size_t split = path.find_last_of("\\/");
    return split == std::string::npos ? std::string() : path.substr(0, split);
}

std::string NameOf(const std::string& path) {
    size_t split = path.find_last_of("\\/");
    return split == std::string::npos ? path : path.substr(split + 1);
}

// Cuts a UTF-8 text to at most `units` UTF-16 units at a code-point boundary.
std::string CutToUnits(const std::string& text, size_t units) {
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        size_t width = length == 4 ? 2 : 1;
        if (count + width > units) return text.substr(0, i);
        count += width;
        i += length;
    }
    return text;
}

// Percent-encodes each byte outside letters, digits and / - _ . ~, so a space becomes %20 and a
// two-byte UTF-8 character becomes two escapes. RevealWithFileManager relies on this: a single
// quote becomes %27 and so cannot end the quoted string in the gdbus argument. The path must be
// absolute for the result to be a valid file URI.
std::string FileUri(const std::string& path) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kDigits[c >> 4];
            uri += kDigits[c & 0x0F];
        }
    }
    return uri;
}

bool RevealWithFileManager(const std::string& stagedPath) {
    mivra::platform::ProgramRun run =
        mivra::platform::RunAndWait({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                     "--object-path", "/org/freedesktop/FileManager1", "--method",
                                     "org.freedesktop.FileManager1.ShowItems", "['" + FileUri(stagedPath) + "']", "''"},
                                    "", 10000);
    return run.exitKnown && run.exitCode == 0;
}

// The revealer is copied under the lock and called after the lock is released, so a slow revealer
// does not block SetPackageRevealer, and one that calls it does not deadlock.
bool RevealPackage(const std::string& stagedPath) {
    PackageRevealer revealer;
    {
        std::lock_guard<std::mutex> lock(revealerMutex);
        revealer = packageRevealer;
    }
    return revealer ? revealer(stagedPath) : RevealWithFileManager(stagedPath);
}

// Adds a path only when it is an existing file with the expected program name. Duplicates are
// caught twice: by equal path text, then by file identity, which also catches one file reached
// through a link or a different spelling. The first spelling offered is the one kept, so the order
// of the calls decides which path is reported.
void OfferCandidate(const std::string& path, std::vector<TEasyEDADetectionInfo>& list) {
    if (!bridge::IsExistingFile(path) || !EqualsNoCase(NameOf(path), kEasyEdaProgramName)) return;
    auto identity = mivra::platform::FileIdentityOf(path);
    for (const TEasyEDADetectionInfo& record : list) {
        if (record.ExecutablePath == path) return;
        if (identity && mivra::platform::FileIdentityOf(record.ExecutablePath) == identity) return;
    }
    TEasyEDADetectionInfo record;
    record.Found = true;
    record.ExecutableFound = true;
    record.ExecutablePath = path;
    record.InstallFolder = FolderOf(path);
    record.Version = bridge::FileVersionText(path);
    std::string documents = KnownFolder(mivra::platform::KnownFolder::Documents);
    record.UserDataFolder = documents.empty() ? std::string() : JoinPath(documents, "EasyEDA-Pro");
    // Depends on the user's data folder and not on the candidate, so the records of one scan
    // normally agree on it.
    record.ReceiverInstalled = bridge::IsExistingFile(InstalledReceiverPath());
    list.push_back(record);
}

std::string ReadRegistryString(const mivra::platform::RegistryKey& key, const char* name) {
    return key.QueryText(name).value_or(std::string());
}

}  // namespace

std::string ProgramFolder() {
    return bridge::BridgeProgramFolder();
}

std::string PackageFolder() {
    std::string program = ProgramFolder();
    return program.empty() ? std::string() : JoinPath(program, "Lonvexes/EasyEDA");
}

// Base of the installed receiver, the staged packages, the settings and the log. When the local
// data folder is unknown this is empty, and the functions built on it pass the empty text on
// instead of joining to it, so callers test for empty before using a path.
std::string DataFolder() {
    std::string local = KnownFolder(mivra::platform::KnownFolder::LocalAppData);
    return local.empty() ? std::string() : JoinPath(local, "EasyEdaOdbExport");
}

std::string InstalledReceiverPath() {
    std::string data = DataFolder();
    return data.empty() ? std::string() : JoinPath(data, kReceiverProgramName);
}

std::string StagingFolder() {
    std::string data = DataFolder();
    return data.empty() ? std::string() : JoinPath(data, "Packages");
}

std::string SettingsFilePath() {
    std::string data = DataFolder();
    return data.empty() ? std::string() : JoinPath(data, "settings.ini");
}

std::string InstallLogPath() {
    std::string data = DataFolder();
    return data.empty() ? std::string() : JoinPath(data, "Logs/install.log");
}

std::string KnownFolder(mivra::platform::KnownFolder folder) {
    return mivra::platform::KnownFolderPath(folder);
}

std::string ProgramFilesFolder() {
    const char* named = mivra::platform::EnvironmentValue("ProgramW6432");
    // An unset, empty or overlong variable falls back to the known folder.
    if (named && named[0] && bridge::Utf16Length(named) < 32768) return named;
    return KnownFolder(mivra::platform::KnownFolder::ProgramFiles);
}

// Best effort: no failure is reported, so callers never depend on the line having been written.
// The numbers in the prefix have no leading zeros, so five minutes past nine reads 9:5:0.
void WriteInstallLog(const std::string& message) {
    std::string path = InstallLogPath();
    if (path.empty()) return;
    EnsureDirectoryTree(FolderOf(path));
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char prefix[64];
    snprintf(prefix, sizeof prefix, "[%u-%u-%u %u:%u:%u] ", unsigned(local.tm_year + 1900), unsigned(local.tm_mon + 1),
             unsigned(local.tm_mday), unsigned(local.tm_hour), unsigned(local.tm_min), unsigned(local.tm_sec));
    std::string line = CutToUnits(prefix + message, kLogLineUnits) + "\r\n";
    // O_NOFOLLOW makes the open fail when the log's own name is a symbolic link, and the line is
    // then dropped.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat info {};
    // Another writer of the log holds it exclusively: the line is dropped.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // The log is kept within its limit by starting over: when the old size plus the new line
        // would exceed it, the file is cut to zero and this line becomes its first. No older copy
        // is kept. Size and write both fall under the lock, so another writer that takes the same
        // lock cannot change the size in between.
        bool restart = static_cast<uint64_t>(info.st_size) + line.size() > kInstallLogLimitBytes;
        if (restart ? ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 : lseek(fd, 0, SEEK_END) >= 0)
            (void)!write(fd, line.data(), line.size());
    }
    close(fd);
}

// Candidates come from the current user's uninstall entries, then the machine's, each in the
// 32-bit and then the 64-bit view, and last from the fixed program folders. OfferCandidate drops
// repeats, so a registry find wins over the same file in a fixed place. Each call scans afresh and
// writes one log line per installation found.
std::vector<TEasyEDADetectionInfo> DetectInstallations() {
    using namespace mivra::platform;
    std::vector<TEasyEDADetectionInfo> list;
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        for (RegistryView view : {RegistryView::Registry32, RegistryView::Registry64}) {
            auto uninstall = RegistryKey::Open(root, kUninstallKey, view);
            if (!uninstall) continue;
            for (const std::string& name : uninstall->SubKeyNames()) {
                if (bridge::Utf16Length(name) >= kUninstallNameBuffer) break;
                auto entry = RegistryKey::Open(root, std::string(kUninstallKey) + "\\" + name, view);
                if (!entry) continue;
                std::string displayName = ReadRegistryString(*entry, "DisplayName");
                std::string location = ReadRegistryString(*entry, "InstallLocation");
                std::string icon = ReadRegistryString(*entry, "DisplayIcon");
                if (displayName.find("EasyEDA Pro") == std::string::npos) continue;
                if (!location.empty()) OfferCandidate(JoinPath(location, kEasyEdaProgramName), list);
                if (!icon.empty()) {
                    // The icon text may carry an index after a comma, and the path may be quoted.
                    // The comma part goes first because the closing quote stands before it:
                    // "/opt/easyeda-pro/easyeda-pro",0 loses ,0 and then both quotes. Without a
                    // comma, find gives npos and the whole text is kept.
                    icon = icon.substr(0, icon.find(','));
                    if (icon.size() >= 2 && icon.front() == '"' && icon.back() == '"')
                        icon = icon.substr(1, icon.size() - 2);
                    OfferCandidate(icon, list);
                }
            }
        }
    }
    // The fixed places never resolve against the current folder.
    for (const std::string& folder : {ProgramFilesFolder(), KnownFolder(mivra::platform::KnownFolder::ProgramFiles),
                                      KnownFolder(mivra::platform::KnownFolder::ProgramFilesX86)})
        if (!folder.empty()) OfferCandidate(JoinPath(folder, "easyeda-pro/easyeda-pro"), list);
    for (const TEasyEDADetectionInfo& record : list)
        WriteInstallLog("Detected EasyEDA Pro: version=" + record.Version + " exe=" + record.ExecutablePath +
                        " install=" + record.InstallFolder + " userData=" + record.UserDataFolder +
                        " extensionStorage=internal/undocumented");
    return list;
}

// Runs the full scan, including its log lines, so it is not a cheap test to repeat.
bool IsInstalled() {
    return !DetectInstallations().empty();
}

// Picks by modification time, not by any version in the name. On equal times the entry read first
// stays. A folder that cannot be opened gives the same empty result as one without packages.
std::string FindNewestPackage(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    std::string newest;
    uint64_t newestTime = 0;
    while (dirent* entry = readdir(dir)) {
        if (fnmatch("*.eext", entry->d_name, FNM_CASEFOLD) != 0) continue;
        std::string path = JoinPath(folder, entry->d_name);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        uint64_t time = mivra::platform::FileTimeFromTimespec(info.st_mtim);
        // The test for an empty name lets the first file in even when its time is 0, which the
        // comparison alone would reject.
        if (newest.empty() || time > newestTime) {
            newest = entry->d_name;
            newestTime = time;
        }
    }
    closedir(dir);
    return newest.empty() ? std::string() : JoinPath(folder, newest);
}

// The folder order outranks the file time: a package directly in the package folder is taken even
// when one under build/dist or dist is newer.
std::string FindPackage(const std::string& packageFolder) {
    for (const std::string& folder :
         {packageFolder, JoinPath(packageFolder, "build/dist"), JoinPath(packageFolder, "dist")}) {
        std::string package = FindNewestPackage(folder);
        if (!package.empty()) return package;
    }
    return {};
}

// Copies the chosen package into the staging folder under its own file name. stagedPath is set
// only once the staging folder exists, and it is already set when the copy itself fails, so
// callers go by the result and not by the path.
bool PreparePackage(const std::string& packageFolder, std::string& stagedPath, std::string& error) {
    std::string package = FindPackage(packageFolder);
    if (package.empty()) {
        error = "No EasyEDA Bridge .eext package was found.";
        WriteInstallLog("Package preparation failed: " + error);
        return false;
    }
    std::string staging = StagingFolder();
    if (staging.empty() || !EnsureDirectoryTree(staging)) {
        error = "Cannot create the EasyEDA Bridge package directory.";
        WriteInstallLog("Package preparation failed: " + error);
        return false;
    }
    stagedPath = JoinPath(staging, NameOf(package));
    if (!SafeReplaceFile(package, stagedPath, error)) {
        WriteInstallLog("Package preparation failed: " + error);
        return false;
    }
    WriteInstallLog("Package prepared: source=" + package + " destination=" + stagedPath);
    return true;
}

// True means the program ran and its exit code is known, not that it succeeded: a non-zero code
// still gives true. On false, exitCode keeps the value the caller put there.
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, uint32_t& exitCode) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const bridge::SetupRun run = bridge::RunSetupProgram(argv, "");
    if (!run.started || !run.exitKnown) return false;
    exitCode = run.exitCode;
    return true;
}

// True only when at least one process was ended, so finding none running gives false.
// InstallIfNeeded uses this to pause only after it really ended something.
bool TerminateProcessesByPath(const std::string& path) {
    return mivra::platform::EndProcessesRunning(path, kTerminateWaitMs).ended > 0;
}

bool SafeReplaceFile(const std::string& source, const std::string& target, std::string& message) {
    return bridge_files::InstallFileLocked(source, target, message);
}

// Takes effect from the next reveal, as one already under way works on its own copy. An empty
// revealer brings back the file manager call.
void SetPackageRevealer(PackageRevealer revealer) {
    std::lock_guard<std::mutex> lock(revealerMutex);
    packageRevealer = std::move(revealer);
}

std::string ReceiverPortHeldByAnotherUser() {
    const int port = bridge_util::EasyEdaReceiverPort();
    const std::optional<bridge_util::PortHolder> holder = bridge_util::LoopbackPortHolder(port);
    // Compares effective user ids: a port that nobody holds, or that a process of this same user
    // holds, gives an empty text and is no obstacle.
    if (!holder || holder->uid == geteuid()) return {};
    return "EasyEDA Lonvex: the receiver cannot start: " + bridge_util::PortHeldText(port, holder) +
           ". Boards posted from EasyEDA Pro would reach that user.";
}

namespace {

// The install log's "InstallIfNeeded failed: " line and the balloon of the
// text; false.
bool Refuse(const std::string& text) {
    // The constant false lets a caller log, warn and leave in a single return statement.
    WriteInstallLog("InstallIfNeeded failed: " + text);
    bridge::ShowBridgeBalloon(bridge::kBalloonWarningIcon, kFailureBalloonMs, text);
    return false;
}

}  // namespace

// True means the receiver is in place and the package is staged, and either was staged before or
// has now been revealed. Importing the package stays with the user. A missing EasyEDA Pro is
// logged without a balloon, while an incomplete package, a failed receiver install and a port held
// by another user go through Refuse and are shown.
bool InstallIfNeeded() {
    std::string packageFolder = PackageFolder();
    std::string data = DataFolder();
    if (packageFolder.empty() || data.empty()) {
        WriteInstallLog("InstallIfNeeded failed: cannot determine application directory.");
        return false;
    }
    std::string packagedReceiver = JoinPath(packageFolder, kReceiverProgramName);
    std::string installedReceiver = InstalledReceiverPath();
    std::string package = FindPackage(packageFolder);
    if (!bridge::IsExistingFile(packagedReceiver) || package.empty()) {
        return Refuse(bridge::IncompletePackageText(
            "EasyEDA", packageFolder,
            bridge::IsExistingFile(packagedReceiver) ? "an .eext extension package" : kReceiverProgramName));
    }
    if (DetectInstallations().empty()) {
        WriteInstallLog("InstallIfNeeded failed: EasyEDA Pro was not found.");
        return false;
    }

    std::string message;
    // Three outcomes: undecided ends the run with the comparison's message, keep skips the whole
    // replacement block, and anything else replaces the receiver. The port check and the staging
    // below also run after keep.
    int decision = bridge::CompareWithPackagedTimestamp(packagedReceiver, installedReceiver, message);
    if (decision == bridge_files::kUndecided) {
        WriteInstallLog(message);
        return false;
    }
    if (decision != bridge_files::kKeep) {
        if (!EnsureDirectoryTree(data)) {
            WriteInstallLog("Cannot create EasyEDA helper directory.");
            return false;
        }
        uint32_t exitCode = kNoExitCode;
        // The stop request is sent through the packaged program, so it does not depend on the
        // installed copy being present. Its result is not tested here; what counts is whether the
        // installed receiver still runs when the attempt looks.
        RunAndWait(packagedReceiver, {"--stop", "--quiet"}, exitCode);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // A receiver that still runs after the stop request holds its program:
        // replacing the file under it would leave it running beside the new
        // one, so the attempt fails as a copy over a held file does.
        std::string reason;
        // Runs at most twice, the second time after the processes of the installed receiver have
        // been ended by path. The exit code is reset on each run so that the failure log does not
        // show the code of the stop request or of the first attempt. Success requires the copy to
        // work and SetupRunFault to return an empty reason for the installed program's own
        // --install run.
        auto attempt = [&] {
            exitCode = kNoExitCode;
            if (!mivra::platform::ProcessesRunning(installedReceiver).empty()) {
                reason = "the receiver " + installedReceiver + " still runs after the request to end.";
                return false;
            }
            if (!SafeReplaceFile(packagedReceiver, installedReceiver, reason)) return false;
            const bridge::SetupRun run = bridge::RunSetupProgram({installedReceiver, "--install", "--quiet"}, "");
            if (run.exitKnown) exitCode = run.exitCode;
            reason = bridge::SetupRunFault(kReceiverProgramName, run);
            return reason.empty();
        };
        if (!attempt()) {
            if (TerminateProcessesByPath(installedReceiver))
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (!attempt()) {
                WriteInstallLog("InstallIfNeeded failed: helper install exit code=" + std::to_string(exitCode));
                return Refuse("EasyEDA Lonvex: the receiver was not installed: " + reason);
            }
            WriteInstallLog("InstallIfNeeded: legacy helper stopped and replaced.");
        }
        // Compares the files once more after the install run, since a good exit code alone does
        // not prove that the installed file matches the packaged one.
        if (!bridge::IsTargetCurrent(packagedReceiver, installedReceiver)) {
            WriteInstallLog("InstallIfNeeded failed: installed helper verification mismatch.");
            return false;
        }
    }

    // Checked after any replacement and also when the receiver was kept, because the holder of the
    // port does not depend on the file's age. Refusing here leaves the package unstaged and
    // unrevealed in this run.
    if (const std::string held = ReceiverPortHeldByAnotherUser(); !held.empty()) return Refuse(held);

    std::string stagedPath = JoinPath(StagingFolder(), NameOf(package));
    // Must be read before PreparePackage, which writes to this same path; asked afterwards, it
    // would compare the package with its own fresh copy. When the staged copy was already current,
    // the file manager is not opened again.
    bool alreadyStaged = bridge::IsTargetCurrent(package, stagedPath);
    std::string error;
    if (!PreparePackage(packageFolder, stagedPath, error)) return false;
    if (alreadyStaged) {
        WriteInstallLog("InstallIfNeeded: helper available and package already staged=" + stagedPath);
        return true;
    }
    if (RevealPackage(stagedPath)) {
        WriteInstallLog("InstallIfNeeded: new package staged for manual Extension Manager import=" + stagedPath);
        return true;
    }
    WriteInstallLog("InstallIfNeeded failed: Explorer could not select package=" + stagedPath);
    // Staged all the same: the user can import it from where it lies.
    bridge::ShowBridgeBalloon(bridge::kBalloonWarningIcon, kFailureBalloonMs,
                              "EasyEDA Lonvex: the file manager could not show the extension package " + stagedPath +
                                  "; import it in EasyEDA Pro's Extension Manager.");
    return false;
}

bool UninstallAll() {
    std::vector<TEasyEDADetectionInfo> list = DetectInstallations();
    for (size_t i = 0; i < list.size(); ++i) WriteInstallLog("Uninstall result: ManualImportRequired.");
    return false;
}

// The error text is logged only on failure, and it is also left with the caller, who decides
// whether to show it.
bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error) {
    bool ok = torvane::bridge::WriteBridgeTargetSettings(SettingsFilePath(), settings, error);
    WriteInstallLog(ok ? std::string("Target settings updated.") : "Target settings update failed: " + error);
    return ok;
}

}  // namespace torvane::easyeda
