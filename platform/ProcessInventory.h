#pragma once
// The running processes of the machine, as the process snapshot and the
// image-name query report them: one entry per process with its executable,
// the file identity of that executable, its owner and its start time.
//
// A process is named by (pid, startTime): the pair never names two processes
// while the machine runs, so a pid reused after a scan is told apart.  An
// executable is named by (device, inode) of the file the process runs: that
// identity stays with the running image when its path is replaced, renamed
// or reached through another link, where the path alone would not.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivra::platform {

// The identity of a file: the pair that stat reports.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// One running process at the moment it was read.
struct ProcessInfo {
    std::uint32_t pid = 0;
    std::uint32_t parentPid = 0;
    // The absolute path the process was started from ("" when the system
    // does not say, as for kernel threads and other users' processes).
    std::string executablePath;
    // The file at executablePath was removed or replaced after the start.
    bool executableDeleted = false;
    // Identity of the file the process runs; absent when it cannot be read.
    std::optional<FileIdentity> executable;
    // The kernel's short name of the process (at most 15 bytes of the
    // program's file name), readable for every process.
    std::string commandName;
    std::uint32_t uid = 0;
    // Clock ticks after boot at which the process started.
    std::uint64_t startTime = 0;

    // The last element of executablePath ("" when there is none).
    std::string ExecutableName() const;
    // Same process: same pid and same start time.
    bool SameProcess(const ProcessInfo& other) const { return pid == other.pid && startTime == other.startTime; }
};

// Every process that can be read now, in ascending pid order; processes that
// end while they are read are left out.  Empty when /proc cannot be read.
std::vector<ProcessInfo> ListProcesses();

// A process as a search for a program by its name needs it: the executable
// path and the short name, as ProcessInfo holds them, without the owner, the
// parent and the start time, whose reading costs most of ListProcesses.
struct ProcessName {
    std::uint32_t pid = 0;
    std::string executablePath;
    std::string commandName;

    // The last element of executablePath ("" when there is none).
    std::string ExecutableName() const;
};

// Every process that can be read now, in ascending pid order; empty when
// /proc cannot be read.  A process that ends while it is read may come with
// its short name only.
std::vector<ProcessName> ListProcessNames();

// One process now; absent when it does not exist (any more).
std::optional<ProcessInfo> ReadProcess(std::uint32_t pid);

// The identity of the file at path (links followed); absent when it cannot be
// reached.
std::optional<FileIdentity> FileIdentityOf(const std::string& path);

// The processes running the program at path: those whose executable has the
// identity of the file now at path, and those started from that very path
// whose file was replaced or removed since.  The calling process is left out.
std::vector<ProcessInfo> ProcessesRunning(const std::string& path);

// Ends the processes running the program at path (as ProcessesRunning finds
// them) that belong to this user: each is asked to end (SIGTERM), and one
// still running after timeoutMs is killed (SIGKILL).  Every signal goes to the
// process that was found, never to a later process with a reused pid.
struct EndResult {
    int ended = 0;                       // processes found that are gone now
    std::vector<ProcessInfo> remaining;  // processes found that still run
};
EndResult EndProcessesRunning(const std::string& path, int timeoutMs);

// Whether the process found earlier is still the same running process.
bool IsStillRunning(const ProcessInfo& process);

// Whether a process started from executablePath counts for this process's
// searches of running programs.  Tests run side by side, each with its own
// folder tree named by $MIVRA_TEST_PROCESS_SCOPE (an absolute folder): while
// it is set, only programs below that folder count.  Unset, every one does.
bool InTestProcessScope(const std::string& executablePath);

}  // namespace mivra::platform
