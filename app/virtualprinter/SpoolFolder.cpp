#include "app/virtualprinter/SpoolFolder.h"
#include "platform/Environment.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsOwnedFolder(const char* path, uid_t uid) {
    struct stat info;
    return lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Opens name inside parent (or the absolute path when parent is -1) as a
// folder, making it when missing; checks owner and mode.
int OpenPrivateFolder(int parent, const std::string& name, uid_t uid, gid_t gid, std::string& error) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int at = parent >= 0 ? parent : AT_FDCWD;
    int fd = openat(at, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        if (mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
            error = Errno("cannot make " + name);
            return -1;
        }
        fd = openat(at, name.c_str(), flags);
        if (fd >= 0) {
            struct stat made;
            // Only a folder this call made is handed over to the user.
            if (fstat(fd, &made) == 0 && (made.st_uid != uid || made.st_gid != gid) && made.st_uid == geteuid() &&
                fchown(fd, uid, gid) != 0) {
                error = Errno("cannot give " + name + " to its user");
                close(fd);
                return -1;
            }
        }
    }
    if (fd < 0) {
        error = Errno("cannot open " + name + " (a link is never followed)");
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_uid != uid || (info.st_mode & 0077) != 0) {
        error = name + " belongs to someone else or is open to others";
        close(fd);
        return -1;
    }
    return fd;
}

// The N of "Mivra.N" (decimal, no leading zero, at most 19 digits), else 0.
uint64_t SpoolJobNumber(const char* name) {
    const size_t prefix = sizeof kSpoolFileName - 1;
    if (std::strncmp(name, kSpoolFileName, prefix) != 0 || name[prefix] != '.') return 0;
    const char* digits = name + prefix + 1;
    const size_t count = std::strlen(digits);
    if (count == 0 || count > 19 || digits[0] == '0') return 0;
    uint64_t number = 0;
    for (size_t i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return 0;
        number = number * 10 + static_cast<uint64_t>(digits[i] - '0');
    }
    return number;
}

}  // namespace

std::string SpoolJobFileName(uint64_t number) {
    return std::string(kSpoolFileName) + "." + std::to_string(number);
}

std::vector<uint64_t> WaitingSpoolJobs(int folder) {
    std::vector<uint64_t> numbers;
    // A descriptor of its own: the listing's position is not shared.
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0) close(listed);
        return numbers;
    }
    while (const dirent* entry = readdir(dir))
        if (const uint64_t number = SpoolJobNumber(entry->d_name)) numbers.push_back(number);
    closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string SpoolRuntimeFolder(uid_t uid) {
    const std::string own = "mivra-" + std::to_string(uid);
    if (const char* temp = mivra::platform::EnvironmentValue("MIVRA_TEMP_DIR"); temp && temp[0] == '/') return std::string(temp) + "/" + own;
    const std::string run = "/run/user/" + std::to_string(uid);
    if (IsOwnedFolder(run.c_str(), uid)) return run;
    return "/tmp/" + own;
}

std::string SpoolFolderPath(uid_t uid) {
    return SpoolRuntimeFolder(uid) + "/spool";
}

int OpenSpoolFolder(uid_t uid, gid_t gid, std::string& error) {
    const int runtime = OpenPrivateFolder(-1, SpoolRuntimeFolder(uid), uid, gid, error);
    if (runtime < 0) return -1;
    const int spool = OpenPrivateFolder(runtime, "spool", uid, gid, error);
    close(runtime);
    return spool;
}

SpoolFileWriter::~SpoolFileWriter() {
    if (fd_ >= 0) close(fd_);
    if (!tempName_.empty()) unlinkat(folder_, tempName_.c_str(), 0);
}

bool SpoolFileWriter::Open(std::string& error) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".Mivra.%ld.%d", static_cast<long>(getpid()), attempt);
        fd_ = openat(folder_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            tempName_ = name;
        else if (errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        error = Errno("cannot make the job file");
        return false;
    }
    struct stat info;
    if (fstat(fd_, &info) != 0 || ((info.st_uid != uid_ || info.st_gid != gid_) && fchown(fd_, uid_, gid_) != 0)) {
        error = Errno("cannot give the job file to its user");
        return false;
    }
    return true;
}

bool SpoolFileWriter::Write(const void* data, size_t bytes) {
    const char* at = static_cast<const char*>(data);
    while (!failed_ && bytes > 0) {
        const ssize_t put = write(fd_, at, bytes);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            failed_ = true;
        else {
            at += put;
            bytes -= static_cast<size_t>(put);
        }
    }
    return !failed_;
}

bool SpoolFileWriter::Publish(std::string& error) {
    if (failed_ || fd_ < 0 || fsync(fd_) != 0) {
        error = Errno("cannot write the job file");
        return false;
    }
    close(fd_);
    fd_ = -1;
    // Another backend of the same user may take the name first: then the
    // folder is read again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::vector<uint64_t> waiting = WaitingSpoolJobs(folder_);
        if (waiting.size() >= kSpoolWaitingLimit) {
            error = std::to_string(waiting.size()) +
                    " jobs already wait for Mivra to take them (start Mivra, or remove them)";
            return false;
        }
        const std::string name = SpoolJobFileName(waiting.empty() ? 1 : waiting.back() + 1);
        // A hard link never replaces a job that waits under the name.
        if (linkat(folder_, tempName_.c_str(), folder_, name.c_str(), 0) == 0) {
            unlinkat(folder_, tempName_.c_str(), 0);
            tempName_.clear();
            return true;
        }
        if (errno != EEXIST) break;
    }
    error = Errno("cannot place the job");
    return false;
}
