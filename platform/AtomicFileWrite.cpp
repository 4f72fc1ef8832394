/*
 * Writes new contents to a temporary file beside the target and renames it into place, working
 * relative to one open folder descriptor. ReplaceFileContents runs the whole sequence on a local
 * FileReplacement: it settles where links lead, then calls Begin, Write and Commit in that order.
 * Write and Commit fail with EBADF while no temporary file is open. Discard is the common cleanup
 * for the destructor, a new Begin and the end of Commit, and it preserves errno so that the cause
 * of a failure reaches the caller.
 */
#include "platform/AtomicFileWrite.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/KillStep.h"
#include "platform/ProcessUmask.h"

namespace mivra::platform {

namespace {

constexpr int kTemporaryNameAttempts = 100;
// As many links in a row as the kernel follows.
constexpr int kMaxLinksInARow = 40;

// Shared by the whole process and raised atomically, so threads that ask at the same moment get
// different temporary names.
std::atomic<unsigned long> temporaryCounter{0};
std::atomic<long long> failAfterBytes{-1};

bool WriteAll(int fd, const char* data, size_t size) {
    // Taking the limit also resets it to -1, so the test hook affects one write call and the next
    // runs normally.
    long long limit = failAfterBytes.exchange(-1);
    if (limit >= 0 && static_cast<size_t>(limit) < size) {
        (void)!write(fd, data, static_cast<size_t>(limit));
        errno = ENOSPC;
        return false;
    }
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            // A signal arrived before anything was written, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than asked; the loop goes on with the rest.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The folder part ("." when there is none) and the last name of a path.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
        return;
    }
    // "/x" has its slash at 0 and needs "/" as its folder, since the part before the slash is
    // empty. "a/" gives an empty name, which Begin refuses.
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// "<name>.~<pid>-<n>.tmp", the name cut at a character's first byte where
// the whole would pass NAME_MAX.
std::string TemporaryName(const std::string& name) {
    const std::string suffix = ".~" + std::to_string(static_cast<long>(getpid())) + "-" +
                               std::to_string(temporaryCounter.fetch_add(1) + 1) + ".tmp";
    size_t keep = name.size();
    if (keep + suffix.size() > NAME_MAX) {
        // With a 12-byte suffix and NAME_MAX 255, a name of 250 bytes is cut to 243. If the first
        // byte cut off is a UTF-8 continuation byte, the cut moves back to the start of that
        // character.
        keep = suffix.size() < NAME_MAX ? NAME_MAX - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    return name.substr(0, keep) + suffix;
}

mode_t NewFileMode(unsigned requested) {
    // For example, 0666 under a umask of 022 gives 0644.
    return static_cast<mode_t>(requested & 07777) & ~ProcessUmask();
}

// The first name that is not a link on the way of the links starting at
// path (path itself when it is none); it need not exist, so a dangling link
// leads to the file it names.  Empty, with errno, when the way is too long
// or a link cannot be read.
std::string NameLinksLeadTo(const std::string& path) {
    std::string current = path;
    for (int step = 0; step <= kMaxLinksInARow; ++step) {
        struct stat status {};
        // A failing lstat ends the walk as well, which is how a name that does not exist yet is
        // returned.
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target);
        if (length <= 0) return {};
        // readlink cuts a long target without an error, so a full buffer may hold only part of it.
        if (length == static_cast<ssize_t>(sizeof target)) {
            errno = ENAMETOOLONG;
            return {};
        }
        const std::string named(target, static_cast<size_t>(length));
        if (named.front() == '/') {
            current = named;
        } else {
            std::string folder, name;
            SplitPath(current, folder, name);
            // A relative target counts from the folder of the link, not from the working folder:
            // "d/l" naming "f" leads to "d/f".
            current = folder + "/" + named;
        }
    }
    errno = ELOOP;
    return {};
}

}  // namespace

std::string TemporarySiblingName(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    const std::string temporary = TemporaryName(name);
    const size_t slash = path.find_last_of('/');
    // Built from the path's own text rather than from `folder`, so a bare name gets no "./" in
    // front.
    return slash == std::string::npos ? temporary : path.substr(0, slash + 1) + temporary;
}

FileReplacement::~FileReplacement() {
    Discard();
}

void FileReplacement::Discard() {
    // close and unlinkat may overwrite errno, which callers read after a failure.
    const int saved = errno;
    if (file_ >= 0) {
        close(file_);
        unlinkat(folder_, temporary_.c_str(), 0);
        file_ = -1;
    }
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
    errno = saved;
}

bool FileReplacement::Begin(const std::string& path) {
    Discard();
    std::string folder;
    SplitPath(path, folder, name_);
    if (name_.empty() || name_ == "." || name_ == "..") {
        errno = EINVAL;
        return false;
    }
    do {
        folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (folder_ < 0 && errno == EINTR);
    if (folder_ < 0) return false;
    // A name taken (by a temporary file left by an earlier process of the
    // same pid) is passed over for the next.
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary_ = TemporaryName(name_);
        // Mode 0600 keeps other users from opening the unfinished file; Commit sets the final
        // mode.
        file_ = openat(folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a taken name is worth another attempt; any other error would not be cured by a new
        // name.
        if (file_ >= 0 || errno != EEXIST) break;
    }
    if (file_ < 0) {
        Discard();
        return false;
    }
    return true;
}

bool FileReplacement::Write(const void* data, size_t size) {
    if (file_ < 0) {
        errno = EBADF;
        return false;
    }
    return WriteAll(file_, static_cast<const char*>(data), size);
}

bool FileReplacement::Commit(const timespec* modified, unsigned newFileMode) {
    if (file_ < 0) {
        errno = EBADF;
        return false;
    }
    bool ok = true;
    if (modified) {
        // The access time is left alone. The times are set after the last write, because a write
        // would renew the modification time.
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ok = futimens(file_, times) == 0;
    }
    ok = ok && fsync(file_) == 0;
    struct stat existing {};
    // A link is examined itself, not its target, so it does not count as regular and the new file
    // gets `newFileMode`.
    const bool regularTarget =
        fstatat(folder_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode);
    const mode_t mode = regularTarget ? existing.st_mode & 07777 : NewFileMode(newFileMode);
    ok = ok && fchmod(file_, mode) == 0;
    int savedErrno = errno;
    // close can still report a write error, so it comes before the rename; an earlier error keeps
    // its errno.
    if (close(file_) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    // From here Discard has only the folder to close, so Commit removes the temporary file itself
    // on failure.
    file_ = -1;
    if (ok) KillStep();
    if (ok && renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) unlinkat(folder_, temporary_.c_str(), 0);
    Discard();
    if (!ok) errno = savedErrno;
    return ok;
}

ReplaceResult ReplaceFileContents(const std::string& requested, const void* data, size_t size, TargetLink link,
                                  const timespec* modified, unsigned newFileMode) {
    if (requested.empty() || (!data && size > 0)) {
        errno = EINVAL;
        return ReplaceResult::NotCreated;
    }
    const std::string path = link == TargetLink::Follow ? NameLinksLeadTo(requested) : requested;
    if (path.empty()) return ReplaceResult::NotCreated;
    FileReplacement replacement;
    if (!replacement.Begin(path)) return ReplaceResult::NotCreated;
    // On failure the destructor removes whatever temporary file remains, and errno survives it.
    if (replacement.Write(data, size) && replacement.Commit(modified, newFileMode)) return ReplaceResult::Replaced;
    return ReplaceResult::NotWritten;
}

void FailReplacementAfterBytesForTesting(long long bytes) {
    failAfterBytes.store(bytes);
}

}  // namespace mivra::platform
