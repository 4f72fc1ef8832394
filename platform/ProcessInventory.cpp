/*
 * Reads processes from /proc and ends those that run a given file. Each process is put together
 * from its stat, status and exe entries, and the start time is read twice because the system
 * reuses pids. Files are compared by device and inode, with the path text as a second test for an
 * image that was unlinked. To end processes, the code finds them, holds each by a pidfd, sends
 * SIGTERM, waits, sends SIGKILL to the rest and waits once more; what is left is reported.
 */
#include "platform/ProcessInventory.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/TestSeams.h"

namespace mivra::platform {

namespace {

constexpr const char* kDeletedSuffix = " (deleted)";

// A /proc file read whole, at most maxBytes (the files read here are small).
std::optional<std::string> ReadProcFile(const std::string& path, std::size_t maxBytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < maxBytes) {
        ssize_t got = read(fd, buffer, std::min(sizeof buffer, maxBytes - text.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// The whole text must be a number that fits the type: "12a", an empty text and an overflow all
// fail.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The words of text, separated by runs of the given characters.
std::vector<std::string_view> Words(std::string_view text, const char* separators) {
    // The views point into the caller's text, which must outlive them. Leading separators and runs
    // of them give no empty words.
    std::vector<std::string_view> words;
    for (;;) {
        std::size_t start = text.find_first_not_of(separators);
        if (start == std::string_view::npos) return words;
        text.remove_prefix(start);
        std::size_t end = text.find_first_of(separators);
        words.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return words;
        text.remove_prefix(end);
    }
}

// Parent pid and start time from /proc/<pid>/stat.  The command name in
// parentheses may hold blanks and parentheses itself, so the fields are
// counted from the last ')'.
bool ReadStat(const std::string& folder, ProcessInfo& info) {
    std::optional<std::string> stat = ReadProcFile(folder + "/stat", 4096);
    if (!stat) return false;
    std::size_t nameStart = stat->find('(');
    // In "42 (a) b) S 1" the last parenthesis closes the name, which is then "a) b".
    std::size_t nameEnd = stat->rfind(')');
    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart) return false;
    info.commandName = stat->substr(nameStart + 1, nameEnd - nameStart - 1);
    // fields[0] is the state (field 3)
    std::vector<std::string_view> fields = Words(std::string_view(*stat).substr(nameEnd + 1), " \n");
    // The word at index i is field i + 3, so the parent pid (field 4) is at 1 and the start time
    // (field 22) at 19, which takes at least 20 words.
    if (fields.size() < 20) return false;
    return ParseNumber(fields[1], info.parentPid) && ParseNumber(fields[19], info.startTime);
}

// Effective uid from /proc/<pid>/status ("Uid:\treal\teffective\t...").
bool ReadUid(const std::string& folder, ProcessInfo& info) {
    std::optional<std::string> status = ReadProcFile(folder + "/status", 65536);
    if (!status) return false;
    // The line end in front ties the match to the start of a line; the 5 below skips these five
    // characters.
    std::size_t line = status->find("\nUid:");
    if (line == std::string::npos) return false;
    std::string_view rest = std::string_view(*status).substr(line + 5);
    std::vector<std::string_view> values = Words(rest.substr(0, rest.find('\n')), " \t");
    return values.size() >= 2 && ParseNumber(values[1], info.uid);
}

// The program a process runs, from /proc/<pid>/exe.
struct ExecutableImage {
    std::string path;
    bool deleted = false;
    std::optional<FileIdentity> identity;
};

ExecutableImage ReadExecutable(const std::string& folder) {
    ExecutableImage image;
    std::string link = folder + "/exe";
    struct stat file {};
    // stat through this link reaches the running image even after its name was removed, so the
    // identity is known for a deleted file too.
    if (stat(link.c_str(), &file) == 0) {
        image.identity = FileIdentity{static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
    }
    std::string path(4096, '\0');
    ssize_t length = readlink(link.c_str(), path.data(), path.size());
    // readlink cuts a long target without an error, so a result that fills the buffer counts as
    // cut. The path then stays empty while the identity is kept.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return image;
    path.resize(static_cast<std::size_t>(length));
    // The kernel marks an unlinked image by appending " (deleted)"; a file
    // whose own name ends so is told apart by its identity.
    const std::size_t suffix = std::strlen(kDeletedSuffix);
    if (path.size() > suffix && path.compare(path.size() - suffix, suffix, kDeletedSuffix) == 0) {
        std::string stripped = path.substr(0, path.size() - suffix);
        std::optional<FileIdentity> now = FileIdentityOf(path);
        // If "/opt/tool (deleted)" exists and is the very file being run, the suffix belongs to
        // its name and stays. Otherwise the path becomes "/opt/tool" and the image counts as
        // deleted.
        if (!now || !image.identity || *now != *image.identity) {
            path = std::move(stripped);
            image.deleted = true;
        }
    }
    image.path = std::move(path);
    return image;
}

// The pids of /proc, ascending; empty when /proc cannot be read.
std::vector<std::uint32_t> ProcessIds() {
    std::vector<std::uint32_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* entry = readdir(proc)) {
        std::uint32_t pid = 0;
        // Entries such as "self" or "meminfo" are no numbers and drop out here.
        if (ParseNumber(std::string_view(entry->d_name), pid) && pid != 0) pids.push_back(pid);
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string LastPathElement(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives a descriptor, or -1 with the reason in errno; the caller closes it.
long PidfdOpen(std::uint32_t pid) {
    return syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
}

bool PidfdSignal(int pidfd, int signal) {
    return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// A pidfd becomes readable when its process ends; the timeout of 0 makes this a mere look.
bool PidfdEnded(int pidfd) {
    pollfd entry{pidfd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

// One process held by a pidfd, so that a signal cannot reach a later process
// that got its pid.
struct HeldProcess {
    ProcessInfo info;
    int pidfd = -1;
    bool ended = false;
};

// Waits until every held process ended or the deadline passed.
void WaitForEnd(std::vector<HeldProcess>& held, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        std::vector<pollfd> entries;
        for (HeldProcess& process : held) {
            // An ended process would stay readable and make each poll return at once, so only the
            // others are watched.
            if (!process.ended) entries.push_back({process.pidfd, POLLIN, 0});
        }
        if (entries.empty()) return;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        // One poll lasts at most a second, which keeps the value within an int; the loop goes on
        // until the deadline.
        int ready = poll(entries.data(), entries.size(), static_cast<int>(std::min<long long>(left.count(), 1000)));
        // After an interruption the states are still checked and the wait continues; another error
        // ends it early.
        if (ready < 0 && errno != EINTR) return;
        for (HeldProcess& process : held) {
            if (!process.ended && PidfdEnded(process.pidfd)) process.ended = true;
        }
    }
}

}  // namespace

std::string ProcessInfo::ExecutableName() const {
    return LastPathElement(executablePath);
}

std::string ProcessName::ExecutableName() const {
    return LastPathElement(executablePath);
}

std::optional<ProcessInfo> ReadProcess(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    const std::string folder = "/proc/" + std::to_string(pid);
    // Both reads are required, while an executable that cannot be read just leaves its path empty
    // and its identity unset.
    if (!ReadStat(folder, info) || !ReadUid(folder, info)) return std::nullopt;
    ExecutableImage image = ReadExecutable(folder);
    info.executablePath = std::move(image.path);
    info.executableDeleted = image.deleted;
    info.executable = image.identity;
    // A process that ended while it was read may have given the fields of
    // two processes: read the start time again.
    ProcessInfo again;
    if (!ReadStat(folder, again) || again.startTime != info.startTime) return std::nullopt;
    return info;
}

std::vector<ProcessInfo> ListProcesses() {
    std::vector<ProcessInfo> processes;
    for (std::uint32_t pid : ProcessIds()) {
        // A process that ended during the listing is left out.
        if (std::optional<ProcessInfo> info = ReadProcess(pid)) processes.push_back(std::move(*info));
    }
    return processes;
}

std::vector<ProcessName> ListProcessNames() {
    std::vector<ProcessName> processes;
    for (std::uint32_t pid : ProcessIds()) {
        const std::string folder = "/proc/" + std::to_string(pid);
        // "comm" holds the short name and a line end.
        std::optional<std::string> comm = ReadProcFile(folder + "/comm", 64);
        if (!comm) continue;
        if (!comm->empty() && comm->back() == '\n') comm->pop_back();
        // Unlike ReadProcess, this does not compare start times, and a process whose executable
        // link cannot be read is still listed, with an empty path.
        processes.push_back({pid, ReadExecutable(folder).path, std::move(*comm)});
    }
    return processes;
}

std::optional<FileIdentity> FileIdentityOf(const std::string& path) {
    struct stat file {};
    if (path.empty() || stat(path.c_str(), &file) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
}

std::vector<ProcessInfo> ProcessesRunning(const std::string& path) {
    std::vector<ProcessInfo> found;
    if (path.empty()) return found;
    // Unset when nothing exists at the path; only processes whose image was deleted can match
    // then.
    const std::optional<FileIdentity> target = FileIdentityOf(path);
    const auto self = static_cast<std::uint32_t>(getpid());
    for (ProcessInfo& process : ListProcesses()) {
        // The caller itself is left out, so EndProcessesRunning does not end its own process.
        if (process.pid == self) continue;
        bool sameFile = target && process.executable && *process.executable == *target;
        // After a new file was renamed over the path, an old process still runs the unlinked
        // inode, which differs from the target. It is found by its path text, so the given path
        // must be spelled as the kernel reports it.
        bool replacedFile = process.executableDeleted && process.executablePath == path;
        if (sameFile || replacedFile) found.push_back(std::move(process));
    }
    return found;
}

bool IsStillRunning(const ProcessInfo& process) {
    std::optional<ProcessInfo> now = ReadProcess(process.pid);
    return now && now->SameProcess(process);
}

EndResult EndProcessesRunning(const std::string& path, int timeoutMs) {
    EndResult result;
    const auto me = static_cast<std::uint32_t>(geteuid());
    std::vector<HeldProcess> held;
    for (ProcessInfo& process : ProcessesRunning(path)) {
        // Processes of other users get no signal and are reported as remaining.
        if (process.uid != me) {
            result.remaining.push_back(std::move(process));
            continue;
        }
        long pidfd = PidfdOpen(process.pid);
        if (pidfd < 0) {
            // ESRCH means that the process ended after it was listed, which counts as ended; for
            // another error it remains.
            if (errno == ESRCH) {
                ++result.ended;
            } else {
                result.remaining.push_back(std::move(process));
            }
            continue;
        }
        // The pidfd holds whatever process has the pid now: make sure it is
        // the one that was found.
        if (!IsStillRunning(process)) {
            close(static_cast<int>(pidfd));
            ++result.ended;
            continue;
        }
        held.push_back({std::move(process), static_cast<int>(pidfd), false});
    }
    for (HeldProcess& process : held) {
        // A signal fails when the process is already gone or may not be signalled; the look at the
        // pidfd tells which.
        if (!PidfdSignal(process.pidfd, SIGTERM)) process.ended = PidfdEnded(process.pidfd);
    }
    // A timeout of 0 or less gives no time to react: the wait returns at once and SIGKILL follows.
    WaitForEnd(held, std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)));
    bool killed = false;
    for (HeldProcess& process : held) {
        if (!process.ended && PidfdSignal(process.pidfd, SIGKILL)) killed = true;
    }
    // SIGKILL cannot be refused; the wait only covers the kernel's tear-down.
    if (killed) WaitForEnd(held, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    for (HeldProcess& process : held) {
        if (process.ended) {
            ++result.ended;
        } else {
            // Moving the info leaves the descriptor number in place, so the close below still
            // works for both outcomes.
            result.remaining.push_back(std::move(process.info));
        }
        close(process.pidfd);
    }
    return result;
}

bool InTestProcessScope(const std::string& executablePath) {
    const char* scope = mivra::platform::TestSeamValue("MIVRA_TEST_PROCESS_SCOPE");
    // Without an absolute folder in the seam there is no restriction.
    if (!scope || scope[0] != '/') return true;
    std::string folder(scope);
    // The slash at the end keeps a scope of /tmp/a from matching /tmp/ab/tool, since the test
    // below compares only the start of the path.
    if (folder.back() != '/') folder += '/';
    return executablePath.rfind(folder, 0) == 0;
}

}  // namespace mivra::platform
