#include "bridgecommon/BridgeFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "bridgecommon/BfmManifest.h"
#include "platform/AtomicFileWrite.h"
#include "platform/FileTime.h"
#include "platform/IniFile.h"
#include "platform/KillStep.h"
#include "platform/Sha256.h"
#include "platform/StaleTemporaries.h"

namespace bridge_files {

using mivra::platform::KillStep;

namespace {

constexpr size_t kCopyBlockBytes = 32768;

// Closes its descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A temporary file that is removed when it goes unless it was kept.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!kept_) unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

bool IsPackageFolderPath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) full = std::string(cwd) + "/" + full;
    }
    for (char& c : full)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return full.find("lonvexes") != std::string::npos;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void SyncFolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Opens a plain file without following a link and without blocking on a
// special file; -1 for anything else.
int OpenPlainFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

// Writes the source's bytes, with the package time, into a new temporary
// file beside the target; empty with `created` false when no file could be
// made.
bool FillTemporary(int sourceFd, const TemporaryFile& temporary, mode_t mode, uint64_t packageTime, bool& created) {
    Descriptor out(open(temporary.path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    created = out.get() >= 0;
    if (!created) return false;
    return fchmod(out.get(), mode) == 0 && CopyContents(sourceFd, out.get()) &&
           mivra::platform::SetLastWriteTime(out.get(), packageTime) && fsync(out.get()) == 0;
}

}  // namespace

std::string Sha256Hex(const std::string& path) {
    return mivra::platform::FileSha256Hex(path);
}

bool LastWriteTime(const std::string& path, uint64_t& fileTime) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    fileTime = mivra::platform::FileTimeFromTimespec(info.st_mtim);
    return fileTime != 0;
}

bool ReadManifestEntry(const std::string& source, uint64_t& packageTime, bool& trusted) {
    if (!LastWriteTime(source, packageTime)) return false;
    size_t split = source.find_last_of("\\/");
    std::string folder = split == std::string::npos ? "." : split == 0 ? "/" : source.substr(0, split);
    std::string name = split == std::string::npos ? source : source.substr(split + 1);

    std::string manifest;
    switch (FindManifest(folder, manifest)) {
        case ManifestSearch::Failed:
        case ManifestSearch::Ambiguous:
            return false;
        case ManifestSearch::None:
            trusted = !IsPackageFolderPath(source);
            return true;
        case ManifestSearch::One:
            break;
    }
    // The value as a buffer of 128 characters would hold it; a cut value
    // fails the length test as a longer one does.
    std::string value =
        mivra::platform::GetPrivateProfileTextUtf8(kManifestSection, name.c_str(), "", manifest.c_str());
    if (value.size() >= kManifestValueBuffer) value.resize(kManifestValueBuffer - 1);
    std::optional<ManifestEntry> entry = ParseManifestValue(value);
    if (!entry) return false;
    std::string digest = Sha256Hex(source);
    if (digest.empty() || digest != entry->digest) return false;
    packageTime = entry->fileTime;
    trusted = true;
    return packageTime != 0;
}

int NeedsUpdate(const std::string& source, const std::string& target, std::string& message) {
    message.clear();
    uint64_t packageTime = 0;
    bool trusted = false;
    if (!ReadManifestEntry(source, packageTime, trusted)) {
        message = "Cannot establish source last-write time: " + source;
        return kUndecided;
    }
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return kInstall;
        message = "Cannot establish target last-write time; file preserved: " + target;
        return kUndecided;
    }
    if (!trusted) {
        message = "Original bundled timestamp metadata unavailable; target preserved: " + target;
        return kUndecided;
    }
    uint64_t targetTime = 0;
    if (!LastWriteTime(target, targetTime)) {
        message = "Cannot establish target last-write time; file preserved: " + target;
        return kUndecided;
    }
    return packageTime > targetTime ? kUpdate : kKeep;
}

namespace {

// The temporary file renamed to `target`, which must not exist: refused
// (EEXIST) for a name that exists by now, the temporary name gone in the
// same step.  A file system without that rename links and unlinks instead.
bool MoveIntoPlace(const std::string& temporary, const std::string& target) {
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(temporary.c_str(), target.c_str()) != 0) return false;
    unlink(temporary.c_str());
    return true;
}

}  // namespace

bool InstallFileLocked(const std::string& source, const std::string& target, std::string& message) {
    int decision = NeedsUpdate(source, target, message);
    if (decision == kKeep) return true;
    if (decision == kUndecided) return false;
    // What killed installs of this file left beside it goes first (a kill
    // leaves one only before the target is in place, so a current target has
    // none).
    mivra::platform::RemoveStaleTemporaries(target);
    const bool install = decision == kInstall;

    Descriptor sourceFd(OpenPlainFile(source, O_RDONLY));
    if (sourceFd.get() < 0 || flock(sourceFd.get(), LOCK_SH | LOCK_NB) != 0) {
        message = "Cannot lock source: " + source;
        return false;
    }
    struct stat sourceInfo {};
    fstat(sourceFd.get(), &sourceInfo);

    // An installation must not meet a file of the target's name; an update
    // holds the old target exclusively until the new one is in place.
    Descriptor targetFd;
    struct stat targetInfo {};
    if (install) {
        if (lstat(target.c_str(), &targetInfo) == 0 || errno != ENOENT) {
            message = "Cannot lock target: " + target;
            return false;
        }
    } else {
        targetFd.Reset(OpenPlainFile(target, O_RDONLY));
        if (targetFd.get() < 0 || flock(targetFd.get(), LOCK_EX | LOCK_NB) != 0) {
            message = "Cannot lock target: " + target;
            return false;
        }
        fstat(targetFd.get(), &targetInfo);
    }

    uint64_t packageTime = 0;
    bool trusted = false;
    bool sourceOk = ReadManifestEntry(source, packageTime, trusted);
    uint64_t targetTime = 0;
    bool targetOk = install || mivra::platform::ReadLastWriteTime(targetFd.get(), targetTime);
    if (!sourceOk || !targetOk || (!install && !trusted)) {
        message = "Timestamp changed or became unreadable; target preserved: " + target;
        return false;
    }
    if (!install && packageTime <= targetTime) return true;

    TemporaryFile temporary(mivra::platform::TemporarySiblingName(target));
    bool created = false;
    mode_t mode = (install ? sourceInfo.st_mode : targetInfo.st_mode) & 07777;
    bool filled = FillTemporary(sourceFd.get(), temporary, mode, packageTime, created);
    if (install) {
        if (!created || !filled) {
            message = "Cannot install file: " + target;
            return false;
        }
        KillStep();
        // Refused for a name that exists by now; the temporary name is gone
        // with the same step, so a kill never leaves it beside an installed
        // target.
        if (!MoveIntoPlace(temporary.path(), target)) {
            message = (errno == EEXIST ? "Cannot lock target: " : "Cannot install file: ") + target;
            return false;
        }
        temporary.Keep();
        SyncFolderOf(target);
        return true;
    }
    if (!created) {
        message = "Cannot create update backup; target preserved: " + target;
        return false;
    }
    if (filled) KillStep();
    if (!filled || rename(temporary.path().c_str(), target.c_str()) != 0) {
        message = "Update failed; original restored: " + target;
        return false;
    }
    temporary.Keep();
    SyncFolderOf(target);
    return true;
}

bool CopyContents(int fromFd, int toFd) {
    if (lseek(fromFd, 0, SEEK_SET) != 0 || lseek(toFd, 0, SEEK_SET) != 0) return false;
    std::vector<char> block(kCopyBlockBytes);
    off_t written = 0;
    for (;;) {
        ssize_t got = read(fromFd, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        if (!WriteAll(toFd, block.data(), static_cast<size_t>(got))) return false;
        written += got;
    }
    uint64_t sourceTime = 0;
    return ftruncate(toFd, written) == 0 && fsync(toFd) == 0 &&
           mivra::platform::ReadLastWriteTime(fromFd, sourceTime) &&
           mivra::platform::SetLastWriteTime(toFd, sourceTime);
}

}  // namespace bridge_files
