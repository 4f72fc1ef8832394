/*
 * Shared file, version, process and settings routines for the tool installers. Files are put in
 * place by copying to a new name, syncing and renaming, so a target holds either its old or its
 * new content. Backup folders carry the process id of the run that made them, and
 * SettleInterruptedBackups uses it later to recognise runs that died. Path checks use lstat and
 * most opens use O_NOFOLLOW, so symbolic links are refused instead of followed. InjectedFault sits
 * at chosen steps so that tests can make them fail or kill the process there; its counter and hook
 * are shared by the whole process.
 */
#include "app/bridges/InstallerRoutines.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/bridges/BridgeTargetFill.h"
#include "app/bridges/InstallerServices.h"
#include "app/core/AsciiText.h"
#include "bridgecommon/BridgeFiles.h"
#include "bridgecommon/BridgeTargetSettings.h"
#include "bridgecommon/PeResources.h"
#include "platform/FileTime.h"
#include "platform/IniFile.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessInventory.h"
#include "platform/Sha256.h"
#include "platform/StaleTemporaries.h"
#include "platform/TestSeams.h"
#include "platform/VersionBlock.h"

namespace torvane::installer {

namespace {

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr size_t kFixedFileInfoSize = 52;
constexpr int kCsidlLocalAppData = 0x1C;

// Guards gFaultHook, which one thread may replace while another is asking it.
std::mutex gFaultMutex;
FaultHook gFaultHook;

// The caller must make sure that four bytes exist at the offset; nothing is checked here.
uint32_t ReadLe32(std::string_view bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// "a.b.c.d" with four parts of at most 65535 each.
bool ParseFourPartVersion(const std::string& text, uint32_t& high, uint32_t& low) {
    unsigned parts[4] = {};
    int count = 0;
    size_t at = 0;
    while (count < 4) {
        size_t start = at;
        unsigned value = 0;
        // At most six digits are taken, so the value cannot overflow; a seventh digit is then
        // found where a dot or the end must be, and the text is refused.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6)
            value = value * 10 + unsigned(text[at++] - '0');
        if (at == start || value > 0xFFFF) return false;
        parts[count++] = value;
        if (count < 4) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
    }
    if (at != text.size()) return false;
    high = parts[0] << 16 | parts[1];
    low = parts[2] << 16 | parts[3];
    return true;
}

// The file version words of a Windows program's VS_FIXEDFILEINFO.
bool PeFileVersion(std::string_view image, uint32_t& high, uint32_t& low) {
    std::vector<bridgecommon::PeResource> resources;
    // Only the first version resource is used, and its data must lie inside the bytes that were
    // read.
    if (bridgecommon::ListPeResources(image, bridgecommon::kPeResourceVersion, resources) !=
            bridgecommon::PeStatus::Ok ||
        resources.empty() || !resources.front().dataInImage)
        return false;
    std::string_view data = resources.front().data;
    // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO\0",
    // padding to 4 bytes, then the fixed information.
    constexpr size_t kFixedAt = 40;
    // The header takes 6 bytes and the name with its closing zero 32, which makes 38, padded to
    // 40. With the 52 bytes of fixed information the resource needs at least 92.
    if (data.size() < kFixedAt + kFixedFileInfoSize) return false;
    uint32_t valueLength = uint32_t(uint8_t(data[2])) | uint32_t(uint8_t(data[3])) << 8;
    if (valueLength < kFixedFileInfoSize || ReadLe32(data, kFixedAt) != kFixedFileInfoSignature) return false;
    // The file version's upper and lower words stand 8 and 12 bytes into the fixed information,
    // after the signature and the structure version.
    high = ReadLe32(data, kFixedAt + 8);
    low = ReadLe32(data, kFixedAt + 12);
    return true;
}

// A program name compared as the process list shows it: ASCII case ignored,
// with or without ".exe"; the kernel's 15-byte short name matches a prefix.
bool IsProgramName(const std::string& shown, const std::string& wanted, bool shortName) {
    if (shown.empty()) return false;
    std::string bare = wanted.size() > 4 && EqualsNoCase(wanted.substr(wanted.size() - 4), ".exe")
                           ? wanted.substr(0, wanted.size() - 4)
                           : wanted;
    if (EqualsNoCase(shown, wanted) || EqualsNoCase(shown, bare)) return true;
    constexpr size_t kShortNameLength = 15;
    // A shown name of exactly 15 bytes may have been cut, so "FusionExportHel" matches
    // "FusionExportHelper.exe". Programs that share their first 15 characters cannot be told apart
    // this way.
    return shortName && shown.size() == kShortNameLength &&
           (EqualsNoCase(shown, wanted.substr(0, kShortNameLength)) ||
            EqualsNoCase(shown, bare.substr(0, kShortNameLength)));
}

}  // namespace

std::string ReadRegistryString(mivra::platform::RegistryRoot root, const std::string& subkey,
                               const std::string& valueName, mivra::platform::RegistryView view) {
    using namespace mivra::platform;
    std::optional<RegistryKey> key = RegistryKey::Open(root, subkey, view);
    if (!key) return {};
    std::optional<RegistryValue> value = key->Query(valueName);
    // Unlike the Fusion reader, this one takes REG_SZ only and expands nothing.
    if (!value || value->type != REG_SZ) return {};
    const std::string& data = value->data;
    // The data is UTF-16, so its size must be even and its last unit zero. The 4096 bytes allow
    // 2047 units of text before that zero.
    if (data.size() < 2 || data.size() > 4096 || data.size() % 2 != 0) return {};
    if (data[data.size() - 2] != '\0' || data[data.size() - 1] != '\0') return {};
    // The text up to the first 0 unit, as UTF-8.
    std::optional<std::string> text = key->QueryText(valueName);
    return text ? *text : std::string();
}

std::string ParentFolder(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return {};
    // "/a" gives "/" and "/" gives an empty text, so walking upwards comes to an end.
    if (at == 0) return path.size() > 1 ? "/" : std::string();
    return path.substr(0, at);
}

// Refuses a path if it or an ancestor is a symbolic link. Elements that do not exist yet pass,
// because EnsureFolder asks about folders it has still to make.
bool IsSafeLocalPath(const std::string& path, InstallerFlavour flavour) {
    if (path.empty() || path.size() > kMaxSafePathLength || path[0] != '/') return false;
    // This looks for the two dots anywhere, so a name such as "a..b" is refused as well.
    if (path.find("..") != std::string::npos) return false;
    if (flavour == InstallerFlavour::Pads && path.find(':') != std::string::npos) return false;
    for (std::string current = path; current.size() > 1; current = ParentFolder(current)) {
        struct stat info {};
        if (lstat(current.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
    }
    return true;
}

// Makes missing parents first by calling itself on the parent, and each level goes through the
// path check again. Something that exists but is not a folder is a failure.
bool EnsureFolder(const std::string& path, InstallerFlavour flavour) {
    if (!IsSafeLocalPath(path, flavour)) return false;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    std::string parent = ParentFolder(path);
    if (parent.size() > 1 && !EnsureFolder(parent, flavour)) return false;
    if (InjectedFault("mkdir", -1)) return false;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // Another process may make the folder between the lstat and the mkdir. The DipTrace flavour
    // accepts that if the result is a folder; the others report failure.
    return flavour == InstallerFlavour::DipTrace && errno == EEXIST && lstat(path.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

// Takes the version from the resources of a Windows program, recognised by its leading "MZ", and
// from the FileVersion entry of the version block for other files. The outputs are written only on
// success.
bool GetFileVersion(const std::string& path, uint32_t& high, uint32_t& low) {
    using namespace mivra::platform;
    std::string head;
    if (!ReadFileBytes(path, 4, head)) return false;
    if (head.rfind("MZ", 0) == 0) {
        std::string image;
        return ReadFileBytes(path, kMaxDigestBytes, image) && PeFileVersion(image, high, low);
    }
    VersionBlock block = ReadVersionBlock(path);
    if (block.status != VersionBlockStatus::Ok) return false;
    std::optional<std::string> version = VersionBlockValue(block.text, "FileVersion");
    return version && ParseFourPartVersion(*version, high, low);
}

std::string PackageFolder(const std::string& tool) {
    std::string program = torvane::bridge::BridgeProgramFolder();
    if (program.empty()) return {};
    return torvane::bridge::JoinPath(torvane::bridge::JoinPath(program, "Lonvexes"), tool);
}

std::string UserBridgeFolder(const std::string& folderName) {
    std::string local = mivra::platform::InteractiveUserFolder(kCsidlLocalAppData);
    // Without this test the joined path would lose its absolute root.
    if (local.empty()) return {};
    return torvane::bridge::JoinPath(local, folderName);
}

// Creates the folder as well as naming it. The name is the local date and time, the milliseconds
// and the process id, so process 1234 at 42 ms ends in "-042-1234". SettleInterruptedBackups reads
// the id after the last dash, so it must stay last.
std::string BackupFolderName(const std::string& root, InstallerFlavour flavour) {
    if (!EnsureFolder(root, flavour)) return {};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char name[64];
    std::snprintf(name, sizeof name, "/%04u%02u%02u-%02u%02u%02u-%03u-%lu", unsigned(local.tm_year + 1900),
                  unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour), unsigned(local.tm_min),
                  unsigned(local.tm_sec), unsigned(now.tv_nsec / 1000000), static_cast<unsigned long>(getpid()));
    std::string path = root + name;
    // mkdir fails on an existing name, so a returned folder is always new; mode 0700 keeps it to
    // this user.
    if (InjectedFault("backup-folder", -1) || mkdir(path.c_str(), 0700) != 0) return {};
    return path;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsAbsent(const std::string& path) {
    struct stat info {};
    // Other errors, such as a denied search, do not count as absent, so false does not prove that
    // the path exists. A dangling symbolic link counts as present.
    return lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Empty means that no digest could be made: not a regular file, too large or unreadable. Two empty
// results must not be taken for equal files.
std::string ComputeFileSha256(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (uint64_t(info.st_size) > kMaxDigestBytes) return {};
    std::string digest = mivra::platform::FileSha256Hex(path);
    return digest.size() == mivra::platform::kSha256HexLength ? digest : std::string();
}

bool ApplyPackagedTimestamp(const std::string& source, const std::string& target) {
    uint64_t packaged = 0;
    bool authoritative = false;
    // The time is looked up under the source's path, not the target's; when the lookup fails the
    // target is left untouched.
    if (!torvane::bridge::LookUpPackagedFileTime(source, packaged, authoritative)) return false;
    return mivra::platform::SetLastWriteTime(target, packaged);
}

// Goes through the backup folders of runs that ended without a result. Empty ones are removed, and
// a receipt without a Result gets one; no file is restored here.
void SettleInterruptedBackups(const std::string& backupRoot, const char* section) {
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(backupRoot, failure)) {
        if (!entry.is_directory(failure) || entry.is_symlink(failure)) continue;
        const std::string folder = entry.path().string();
        const std::string name = entry.path().filename().string();
        const size_t dash = name.rfind('-');
        const long owner = dash == std::string::npos ? 0 : std::strtol(name.c_str() + dash + 1, nullptr, 10);
        // Signal 0 only asks whether the process exists. The folder is passed over unless the
        // answer is ESRCH, so a process of another user, or a new one that reuses the number,
        // leaves it for a later call. errno is valid here only because the kill just before it
        // failed.
        if (owner <= 0 || owner == long(getpid()) || kill(pid_t(owner), 0) == 0 || errno != ESRCH) continue;
        // Leftover temporaries go first, since they would keep an otherwise empty folder from
        // being removed below.
        mivra::platform::RemoveStaleTemporariesIn(folder);
        if (std::filesystem::is_empty(entry.path(), failure)) {
            rmdir(folder.c_str());
            continue;
        }
        const std::string receipt = folder + "/receipt.ini";
        // A receipt that already has a Result belongs to a run that finished its record, and must
        // not be overwritten.
        if (!IsRegularFile(receipt) ||
            !mivra::platform::GetPrivateProfileTextUtf8(section, "Result", "", receipt.c_str()).empty())
            continue;
        // Killed before its byte-order mark: made again as the run makes it.
        std::error_code sizeFailure;
        // The short file has to be removed first, because CreateUnicodeIniFile refuses an existing
        // one.
        if (std::filesystem::file_size(receipt, sizeFailure) < 2 && !sizeFailure &&
            (unlink(receipt.c_str()) != 0 || !CreateUnicodeIniFile(receipt)))
            continue;
        mivra::platform::WritePrivateProfileStringUtf8(section, "Result", "Failed-RolledBack", receipt.c_str());
    }
}

bool CreateUnicodeIniFile(const std::string& path) {
    // O_EXCL makes an existing file a failure, so a receipt cannot be emptied by mistake.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    // The UTF-16 little-endian byte-order mark. A run killed before it is written leaves fewer
    // than 2 bytes, which is how SettleInterruptedBackups recognises the case.
    const char mark[2] = {'\xFF', '\xFE'};
    bool ok = !InjectedFault("ini-create", -1) && write(fd, mark, 2) == 2 && fsync(fd) == 0;
    close(fd);
    return ok;
}

bool CopyFileNew(const std::string& source, const std::string& target) {
    int from = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (from < 0) return false;
    int to = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (to < 0) {
        close(from);
        return false;
    }
    struct stat info {};
    // The mode given to open is reduced by the umask, so the source's permission bits are set
    // explicitly; set-user-id and similar bits are masked off.
    bool ok = fstat(from, &info) == 0 && fchmod(to, info.st_mode & 0777) == 0 && bridge_files::CopyContents(from, to);
    close(from);
    close(to);
    // The target was created by this call, so removing it cannot destroy an earlier file.
    if (!ok) unlink(target.c_str());
    return ok;
}

bool CopyFileReplace(const std::string& source, const std::string& target) {
    // The temporary lies beside the target because rename works only within one file system. A
    // leftover from an earlier run is removed first, since CopyFileNew would refuse it.
    std::string temporary = target + ".restore";
    unlink(temporary.c_str());
    if (!CopyFileNew(source, temporary)) return false;
    if (!MoveFileReplace(temporary, target)) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The content is synced before the rename, so that after a crash the target's name does not lead
// to data that never reached the disk. On failure up to the rename the source stays where it was.
bool MoveFileReplace(const std::string& source, const std::string& target) {
    int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0;
    close(fd);
    if (!synced || rename(source.c_str(), target.c_str()) != 0) return false;
    SyncFolderOf(target);
    return true;
}

// Makes a rename in the folder durable. Best effort: an error is not reported, as the rename has
// already taken effect.
void SyncFolderOf(const std::string& path) {
    std::string folder = ParentFolder(path);
    int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// The limit cuts the reading short and is not an error: asked for 4 bytes, a 2-byte file gives 2
// and a large one 4, both with true. The buffer may hold partial data when the result is false.
bool ReadFileBytes(const std::string& path, uint64_t limit, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        bytes.assign(size_t(std::min<uint64_t>(uint64_t(info.st_size), limit)), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            // A file that shrank after the fstat ends here early, and the count below turns that
            // into a failure.
            if (got <= 0) break;
            done += size_t(got);
        }
        ok = done == bytes.size();
    }
    close(fd);
    return ok;
}

bool WriteEnabledTargetSettings(const std::string& path, const std::string& tool) {
    torvane::bridge::TBridgeTargetSettings settings;
    // A failure to fill the settings returns without a balloon from this function; only a failed
    // write is shown below.
    if (!torvane::bridge::FillTargetSettings("%ODBPP%", settings)) return false;
    std::string error;
    bool written = torvane::bridge::WriteBridgeTargetSettings(path, settings, error);
    if (!written)
        torvane::bridge::ShowBridgeBalloon(torvane::bridge::kBalloonWarningIcon, 4000,
                                           tool + " Lonvex Settings: " + error);
    return written;
}

bool RemoveAndDisableTargetSettings(const std::function<bool(std::string&)>& remove, const std::string& path,
                                    const std::string& tool) {
    std::string message;
    // The settings are touched only after the removal succeeded, so a plugin that is still
    // installed keeps its target.
    if (!remove(message)) {
        torvane::bridge::ShowBridgeBalloon(torvane::bridge::kBalloonWarningIcon, 5000, tool + " Lonvex: " + message);
        return false;
    }
    std::string error;
    // Default settings overwrite the old ones. If that fails the user is warned, but the result
    // stays true because the plugin itself is gone.
    if (!torvane::bridge::WriteBridgeTargetSettings(path, torvane::bridge::TBridgeTargetSettings(), error))
        torvane::bridge::ShowBridgeBalloon(torvane::bridge::kBalloonWarningIcon, 5000,
                                           tool + " plugin removed; target settings could not be disabled: " + error);
    return true;
}

bool IsAnyProgramRunning(const std::vector<std::string>& names, bool& listed) {
    std::vector<mivra::platform::ProcessName> processes = mivra::platform::ListProcessNames();
    // An empty process list means that listing failed, so callers must check this flag before
    // reading false as "not running".
    listed = !processes.empty();
    for (const mivra::platform::ProcessName& process : processes) {
        if (!mivra::platform::InTestProcessScope(process.executablePath)) continue;
        // The executable's name must match in full; only the kernel's command name may match as a
        // cut prefix.
        for (const std::string& name : names)
            if (IsProgramName(process.ExecutableName(), name, false) || IsProgramName(process.commandName, name, true))
                return true;
    }
    return false;
}

// An empty hook switches the injected failures off.
void SetInstallerFaultHook(FaultHook hook) {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    gFaultHook = std::move(hook);
}

bool InjectedFault(std::string_view step, int index) {
    static std::atomic<long> asked{0};
    // Numbers start at 1 and count the calls of the whole process, so they repeat between runs
    // only if the steps come in the same order.
    long number = ++asked;
    // Logged before the kill below, so the last line of the log names the step at which the
    // process died.
    if (const char* log = mivra::platform::TestSeamValue("MIVRA_INSTALLER_STEP_LOG"); log && *log) {
        if (FILE* file = std::fopen(log, "a")) {
            std::fprintf(file, "%ld %.*s %d\n", number, int(step.size()), step.data(), index);
            std::fclose(file);
        }
    }
    if (const char* at = mivra::platform::TestSeamValue("MIVRA_INSTALLER_KILL_AT");
        at && *at && std::strtol(at, nullptr, 10) == number)
        raise(SIGKILL);
    // The hook runs with the mutex held, so it must not call InjectedFault or
    // SetInstallerFaultHook itself.
    std::lock_guard<std::mutex> lock(gFaultMutex);
    return gFaultHook && gFaultHook(step, index);
}

}  // namespace torvane::installer
