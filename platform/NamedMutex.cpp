/*
 * Maps a name to a lock file and holds an exclusive flock on it for as long as the descriptor
 * stays open. The three ways to claim a name differ in the path they build and meet in CreateAt.
 */
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/RuntimeFolder.h"

namespace mivra::platform {

NamedMutex::~NamedMutex() {
    Release();
}

namespace {

// The percent sign is escaped too, so different names give different files: "a/b" becomes
// "a%2Fb.lock" and "a%2Fb" becomes "a%252Fb.lock".
std::string LockFileIn(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty()) return {};
    std::string file;
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '.';
        if (plain) {
            file += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            file += escaped;
        }
    }
    if (file == "." || file == "..") file = "%2E" + file.substr(1);
    return folder + "/" + file + ".lock";
}

}  // namespace

std::string NamedMutex::LockFilePath(const std::string& name) {
    return LockFileIn(RuntimeSubfolder("locks"), name);
}

NamedMutex::Result NamedMutex::Create(const std::string& name) {
    return CreateAt(LockFilePath(name));
}

NamedMutex::Result NamedMutex::CreateInFolder(const std::string& folder, const std::string& name) {
    // A folder that is not private gives an empty path, which CreateAt turns into Failed with
    // ENOENT.
    return CreateAt(MakePrivateFolder(folder) ? LockFileIn(folder, name) : std::string());
}

NamedMutex::Result NamedMutex::CreateAt(const std::string& path) {
    // A lock held so far is given up even if the new claim fails. Claiming the same name again
    // needs this, because flock also conflicts between two opens within one process.
    Release();
    if (path.empty()) {
        errno = ENOENT;
        return Result::Failed;
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, which the caller reads on failure.
        int savedErrno = errno;
        close(fd);
        errno = savedErrno;
        return savedErrno == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
    }
    fd_ = fd;
    return Result::Created;
}

void NamedMutex::Release() {
    if (fd_ < 0) return;
    close(fd_);  // drops the lock; the file stays for the next holder
    fd_ = -1;
}

}  // namespace mivra::platform
