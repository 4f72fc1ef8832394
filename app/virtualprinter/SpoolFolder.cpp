/*
 * Keeps a user's print jobs as numbered files in one private folder and writes new ones into it.
 * OpenSpoolFolder finds or makes the folder, and its descriptor is what ReadSpoolFolder and
 * SpoolFileWriter work on. A writer goes through Open, Write and Publish in that order: Open
 * checks the limits, picks a number and makes a locked temporary, and Publish gives the finished
 * file its job name by a hard link. The destructor removes a temporary that was not published.
 * signalFolder and signalName repeat that temporary's name for a signal handler and have room for
 * one writer per process.
 */
#include "app/virtualprinter/SpoolFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/FallbackRuntimeFolder.h"

namespace {

constexpr char kWriterTemporaryPrefix[] = ".Mivra.";
constexpr char kClaimedTemporaryPrefix[] = "~mivratemp~";
// Names a writer tries for its temporary before it gives up.
constexpr int kTemporaryNameTries = 100;

// Uses lstat, so a link at the path itself is refused even when it leads to a folder of the user.
bool IsOwnedFolder(const char* path, uid_t uid) {
    struct stat info;
    return lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

// Reads errno, so it has to run before close or another call that may change it.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Rounds up to millions of bytes: 1 byte reads "1 MB", and the limit of 536,870,912 bytes reads
// "537 MB".
std::string Megabytes(uint64_t bytes) {
    return std::to_string((bytes + 999999) / 1000000) + " MB";
}

// Opens name inside parent (or the absolute path when parent is -1) as a
// folder, making it when missing; checks owner and mode.
int OpenPrivateFolder(int parent, const std::string& name, uid_t uid, gid_t gid, std::string& error) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int at = parent >= 0 ? parent : AT_FDCWD;
    int fd = openat(at, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        // EEXIST means that another process made the folder since the first open; it is opened and
        // checked like one that was there before.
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
    // Checked on the open descriptor, so the folder that passes is the one used, whatever happens
    // to its name. Mode 0700 passes; 0750 does not, as 0077 covers every right of group and
    // others.
    if (fstat(fd, &info) != 0 || info.st_uid != uid || (info.st_mode & 0077) != 0) {
        error = name + " belongs to someone else or is open to others";
        close(fd);
        return -1;
    }
    return fd;
}

// The number of "Mivra.N", or an empty view when the name is no job's.
std::string_view JobNumberOfName(const char* name) {
    // sizeof counts the closing zero, so the prefix is 5 characters, name[5] must be the dot and
    // the digits start at name[6]. The view returned points into name and lasts no longer than it
    // does.
    const size_t prefix = sizeof kSpoolFileName - 1;
    if (std::strncmp(name, kSpoolFileName, prefix) != 0 || name[prefix] != '.') return {};
    const std::string_view digits(name + prefix + 1);
    return IsSpoolJobNumber(digits) ? digits : std::string_view();
}

bool IsRegularEntry(int folder, const dirent& entry) {
    // Some file systems do not report the type in the listing; only then is the entry itself
    // looked up.
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
    struct stat info;
    return fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

uint64_t RegularFileSize(int folder, const char* name) {
    struct stat info;
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<uint64_t>(info.st_size);
}

// An inode number is unique only within its file system, so the device has to match too.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class TemporaryState { kNotAFile, kRemoved, kAtWork };

// A temporary whose lock nobody holds is removed; one whose process is at
// work stays, with its size.
TemporaryState SettleTemporary(int folder, const char* name, uint64_t& size) {
    struct stat named;
    if (fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
        return TemporaryState::kNotAFile;
    // The name may have been replaced since the look above; O_NONBLOCK keeps the open from waiting
    // if it is now a pipe, and SameFile below then turns it away.
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return TemporaryState::kNotAFile;
    struct stat opened;
    TemporaryState state = TemporaryState::kNotAFile;
    if (fstat(fd, &opened) == 0 && SameFile(named, opened)) {
        // The lock is tried without waiting, so a busy writer does not hold up the reading. The
        // size is what the file holds at this moment and may still grow.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            size = static_cast<uint64_t>(opened.st_size);
            state = TemporaryState::kAtWork;
        } else {
            // Still the same file under the name: no one else took it since.
            struct stat again;
            if (fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(again, opened) &&
                unlinkat(folder, name, 0) == 0)
                state = TemporaryState::kRemoved;
        }
    }
    close(fd);
    return state;
}

// The writer at work, for RemoveSpoolTemporaryFromSignal.
volatile sig_atomic_t signalFolder = -1;
char signalName[64];

// Blocks the termination signals while a temporary is made or removed and
// recorded, so that the record always says what exists.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&held, signalNumber);
        // The mask from before is kept and put back by the destructor, so holds may nest; a signal
        // that arrived meanwhile is delivered then, when the record is right again.
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~TerminationSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t before_;
};

}  // namespace

std::string SpoolJobFileName(uint64_t number) {
    return std::string(kSpoolFileName) + "." + std::to_string(number);
}

// Without leading zeros each number has one spelling, which SpoolJobNumberLess relies on. The
// limit is 249 digits, which with the 6 characters of "Mivra." makes 255.
bool IsSpoolJobNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > kSpoolJobNumberDigits || digits[0] == '0') return false;
    for (char digit : digits)
        if (digit < '0' || digit > '9') return false;
    return true;
}

// The shorter number is the smaller one, so "9" comes before "10"; numbers of equal length compare
// as text.
bool SpoolJobNumberLess(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Adds one from the last digit, carrying past nines: "199" becomes "200". When all digits were
// nines, or there were none, a "1" goes in front: "99" gives "100", and an empty string gives "1".
std::string NextSpoolJobNumber(std::string_view digits) {
    std::string next(digits);
    for (size_t i = next.size(); i-- > 0;) {
        if (next[i] != '9') {
            ++next[i];
            return next;
        }
        next[i] = '0';
    }
    return "1" + next;
}

bool IsSpoolTemporaryName(const char* name) {
    return std::strncmp(name, kWriterTemporaryPrefix, sizeof kWriterTemporaryPrefix - 1) == 0 ||
           std::strncmp(name, kClaimedTemporaryPrefix, sizeof kClaimedTemporaryPrefix - 1) == 0;
}

SpoolFolderReading ReadSpoolFolder(int folder) {
    SpoolFolderReading reading;
    // A descriptor of its own: the listing's position is not shared.
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        // fdopendir takes over the descriptor when it succeeds, and closedir then closes it; only
        // after a failure is it still ours to close.
        if (listed >= 0) close(listed);
        return reading;
    }
    size_t temporariesSeen = 0;
    std::string oldestNumber;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (const std::string_view number = JobNumberOfName(name); !number.empty()) {
            // Taken before the kind of entry is checked: a folder named "Mivra.7" is no job, yet
            // the next job must be 8 because the name is in use. The view is copied, as the next
            // readdir may overwrite the entry.
            if (reading.newestNumber.empty() || SpoolJobNumberLess(reading.newestNumber, number))
                reading.newestNumber = number;
            if (!IsRegularEntry(folder, *entry)) continue;
            ++reading.waitingJobs;
            if (oldestNumber.empty() || SpoolJobNumberLess(number, oldestNumber)) {
                oldestNumber = number;
                reading.oldestJob = name;
            }
            // Past the limit Open refuses on the count alone, so further sizes would only cost
            // lookups.
            if (reading.waitingJobs <= kSpoolWaitingLimit + 1) reading.waitingBytes += RegularFileSize(folder, name);
        } else if (IsSpoolTemporaryName(name) && temporariesSeen < kSpoolTemporariesPerReading) {
            // Counted before the name is settled, so entries that turn out to be no files use up
            // the allowance too and the work per reading stays bounded.
            ++temporariesSeen;
            uint64_t size = 0;
            switch (SettleTemporary(folder, name, size)) {
                case TemporaryState::kRemoved:
                    ++reading.removedTemporaries;
                    break;
                case TemporaryState::kAtWork:
                    // A job still being written counts as waiting, so writers running side by side
                    // see each other in the limits.
                    if (++reading.waitingJobs <= kSpoolWaitingLimit + 1) reading.waitingBytes += size;
                    break;
                case TemporaryState::kNotAFile:
                    break;
            }
        }
    }
    closedir(dir);
    return reading;
}

std::string SpoolRuntimeFolder(uid_t uid, gid_t gid, bool make, std::string* reason) {
    const std::string base = mivra::platform::TemporaryBase();
    // A temporary folder set apart (MIVRA_TEMP_DIR) holds the runtime folder
    // too.
    if (base == "/tmp") {
        const std::string run = "/run/user/" + std::to_string(uid);
        if (IsOwnedFolder(run.c_str(), uid)) return run;
    }
    const mivra::platform::FallbackRuntimeFolder found =
        mivra::platform::FindFallbackRuntimeFolder(base, uid, gid, make);
    if (!found.path.empty()) return found.path;
    if (reason) *reason = found.reason;
    // Without make the caller still gets a path, the one the folder would have by its usual name;
    // with make an empty string reports the failure.
    return make ? std::string() : base + "/" + mivra::platform::FallbackRuntimeFolderName(uid);
}

std::string SpoolFolderPath(uid_t uid) {
    return SpoolRuntimeFolder(uid, 0, false) + "/spool";
}

int OpenSpoolFolder(uid_t uid, gid_t gid, std::string& error) {
    const std::string folder = SpoolRuntimeFolder(uid, gid, true, &error);
    if (folder.empty()) return -1;
    const int runtime = OpenPrivateFolder(-1, folder, uid, gid, error);
    if (runtime < 0) return -1;
    // Opened relative to the runtime folder's descriptor, so renaming the path after the check
    // cannot lead elsewhere.
    const int spool = OpenPrivateFolder(runtime, "spool", uid, gid, error);
    close(runtime);
    return spool;
}

// tempName_ is empty once Publish succeeded, so a placed job is left alone. folder_ stays open, as
// it belongs to the caller.
SpoolFileWriter::~SpoolFileWriter() {
    if (!tempName_.empty()) {
        const TerminationSignalsHeld held;
        unlinkat(folder_, tempName_.c_str(), 0);
        signalFolder = -1;
    }
    if (fd_ >= 0) close(fd_);
}

bool SpoolFileWriter::Open(uint64_t largestBytes, std::string& error) {
    const SpoolFolderReading reading = ReadSpoolFolder(folder_);
    if (reading.waitingJobs >= kSpoolWaitingLimit) {
        error = std::to_string(reading.waitingJobs) +
                " jobs already wait for Mivra to take them (start Mivra, or remove them)";
        return false;
    }
    // Compares with the room left instead of adding, so a huge largestBytes cannot overflow. With
    // 400,000,000 bytes waiting 136,870,912 are left; min makes the room 0 when the jobs already
    // hold more than the limit.
    if (largestBytes > kSpoolWaitingBytesLimit - std::min(reading.waitingBytes, kSpoolWaitingBytesLimit)) {
        error = "the " + std::to_string(reading.waitingJobs) + " jobs waiting for Mivra hold " +
                Megabytes(reading.waitingBytes) + "; with the " + Megabytes(largestBytes) +
                " this page may take they would pass the " + Megabytes(kSpoolWaitingBytesLimit) +
                " a user's jobs may hold (start Mivra, or remove them)";
        return false;
    }
    number_ = NextSpoolJobNumber(reading.newestNumber);
    // After 249 nines the next number has 250 digits and fits no name.
    if (!IsSpoolJobNumber(number_)) {
        error = "the job numbers are used up: a name in the folder holds the number " + reading.newestNumber +
                ", the largest a name can hold (remove that file)";
        return false;
    }
    for (int attempt = 0; attempt < kTemporaryNameTries && fd_ < 0; ++attempt) {
        char name[sizeof signalName];
        std::snprintf(name, sizeof name, "%s%ld.%d", kWriterTemporaryPrefix, static_cast<long>(getpid()), attempt);
        // Held for one attempt, from before the file exists until signalName and signalFolder are
        // set; a signal in between would otherwise leave the file behind.
        const TerminationSignalsHeld held;
        const int fd = openat(folder_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a taken name is worth another attempt; any other error ends the loop with errno
            // kept for the message below.
            if (errno != EEXIST) break;
            continue;
        }
        // Locked before a reader of the folder takes it for a killed
        // writer's; one that did so first has removed the name.
        struct stat opened, named;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &opened) != 0 ||
            fstatat(folder_, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(opened, named)) {
            close(fd);
            continue;
        }
        fd_ = fd;
        tempName_ = name;
        std::memcpy(signalName, name, sizeof signalName);
        signalFolder = folder_;
    }
    if (fd_ < 0) {
        error = Errno("cannot make the job file");
        return false;
    }
    struct stat info;
    // The owner is changed only when it differs. On failure the temporary stays until the
    // destructor removes it.
    if (fstat(fd_, &info) != 0 || ((info.st_uid != uid_ || info.st_gid != gid_) && fchown(fd_, uid_, gid_) != 0)) {
        error = Errno("cannot give the job file to its user");
        return false;
    }
    allowedBytes_ = largestBytes;
    return true;
}

// writtenBytes_ never passes allowedBytes_, so the subtraction cannot wrap. With 100 bytes allowed
// and 90 written, a call with 11 writes nothing and fails, and so does each later call. Before
// Open the allowance is 0.
bool SpoolFileWriter::Write(const void* data, size_t bytes) {
    if (bytes > allowedBytes_ - writtenBytes_) failed_ = true;
    const char* at = static_cast<const char*>(data);
    while (!failed_ && bytes > 0) {
        const ssize_t put = write(fd_, at, bytes);
        // An interrupted write is repeated, and a partial one goes on from where it stopped. A
        // result of 0 counts as failure, since repeating it might never end.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            failed_ = true;
        } else {
            at += put;
            bytes -= static_cast<size_t>(put);
            writtenBytes_ += static_cast<uint64_t>(put);
        }
    }
    return !failed_;
}

bool SpoolFileWriter::Publish(std::string& error) {
    // Synced before the link is made, so the job's name does not appear ahead of its contents.
    if (failed_ || fd_ < 0 || fsync(fd_) != 0) {
        error = Errno("cannot write the job file");
        return false;
    }
    // Only another writer of the same user, or the user, takes a name after
    // the folder was read: the numbers after it are tried, never a reading
    // of the folder again.
    for (size_t attempt = 0; attempt < kSpoolWaitingLimit && IsSpoolJobNumber(number_); ++attempt) {
        const std::string name = std::string(kSpoolFileName) + "." + number_;
        // A hard link never replaces a job that waits under the name.
        if (linkat(folder_, tempName_.c_str(), folder_, name.c_str(), 0) == 0) {
            {
                const TerminationSignalsHeld held;
                // The file now has two names; removing the temporary one leaves the job in place.
                unlinkat(folder_, tempName_.c_str(), 0);
                signalFolder = -1;
            }
            // Tells the destructor that nothing is left to remove. Closing the descriptor then
            // releases the lock, which held for the file under its job name too.
            tempName_.clear();
            close(fd_);
            fd_ = -1;
            published_ = name;
            return true;
        }
        if (errno != EEXIST) {
            error = Errno("cannot place the job as " + name);
            return false;
        }
        number_ = NextSpoolJobNumber(number_);
    }
    error = "cannot place the job: the names after the newest job were taken while it was written";
    return false;
}

// Calls only unlinkat, which a signal handler may use, and resets the record so that a second call
// does nothing.
void RemoveSpoolTemporaryFromSignal() {
    const int folder = signalFolder;
    if (folder >= 0) unlinkat(folder, signalName, 0);
    signalFolder = -1;
}
