#include "platform/AtomicFileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace mivra::platform {

namespace {

std::atomic<unsigned long> temporaryCounter{0};
std::atomic<long long> failAfterBytes{-1};

bool WriteAll(int fd, const char* data, size_t size) {
    long long limit = failAfterBytes.exchange(-1);
    if (limit >= 0 && static_cast<size_t>(limit) < size) {
        (void)!write(fd, data, static_cast<size_t>(limit));
        errno = ENOSPC;
        return false;
    }
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

std::string TemporarySiblingName(const std::string& path) {
    return path + ".~" + std::to_string(static_cast<long>(getpid())) + "-" +
           std::to_string(temporaryCounter.fetch_add(1) + 1) + ".tmp";
}

ReplaceResult ReplaceFileContents(const std::string& requested, const void* data, size_t size, const timespec* modified,
                                  unsigned newFileMode) {
    if (requested.empty() || (!data && size > 0)) {
        errno = EINVAL;
        return ReplaceResult::NotCreated;
    }
    std::string path = requested;
    struct stat link {};
    if (lstat(requested.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = realpath(requested.c_str(), nullptr)) {
            path = resolved;
            free(resolved);
        }
    }
    mode_t mode = 0666;
    struct stat existing {};
    bool hadTarget = stat(path.c_str(), &existing) == 0;
    if (hadTarget) mode = existing.st_mode & 07777;

    std::string temporary = TemporarySiblingName(path);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return ReplaceResult::NotCreated;
    bool ok = WriteAll(fd, static_cast<const char*>(data), size);
    if (ok && modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ok = futimens(fd, times) == 0;
    }
    ok = ok && fsync(fd) == 0;
    // The umask applies to a new file as it would to a plain open().
    if (ok && !hadTarget) {
        mode_t mask = umask(0);
        umask(mask);
        mode = static_cast<mode_t>(newFileMode & 07777) & ~mask;
    }
    if (ok) ok = fchmod(fd, mode) == 0;
    int savedErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        errno = savedErrno;
        return ReplaceResult::NotWritten;
    }
    return ReplaceResult::Replaced;
}

void RemoveStaleTemporarySiblings(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".~";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size() || dash > prefix.size() + 9) continue;
        std::string number = name.substr(prefix.size(), dash - prefix.size());
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = pid_t(std::strtol(number.c_str(), nullptr, 10));
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

void FailReplacementAfterBytesForTesting(long long bytes) {
    failAfterBytes.store(bytes);
}

}  // namespace mivra::platform
