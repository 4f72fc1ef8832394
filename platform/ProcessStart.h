#pragma once
// Starting other programs.  A program is always given as an argument vector
// (program first); no text is ever handed to a shell, so nothing in a file
// name can change what runs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mivra::platform {

// Starts the program (looked up on PATH when it has no '/') and does not
// wait for it; its standard streams go to /dev/null and it is reaped when it
// ends.  False when it cannot start.
bool StartDetachedProgram(const std::vector<std::string>& arguments);

// Starts the program and waits for it at most timeoutMs; its exit code, or
// -1 when it could not start, was killed, or was still running at the
// deadline (it is then left to finish on its own).
int RunProgram(const std::vector<std::string>& arguments, int timeoutMs);

// Starts the program file at arguments[0] (no PATH search) in the working
// folder (empty: ours), with its standard streams on /dev/null and no other
// descriptor of ours, and leaves it to the caller, who must reap it.  0 and
// its pid, or the errno of the failed start.
int SpawnProgramInFolder(const std::vector<std::string>& arguments, const std::string& workingFolder, int& pid);

enum class CapturedRunResult { Ended, PipeFailed, NotStarted };

// Starts the program (a path, not looked up) in `workingFolder` with our
// standard input and its standard output and error joined into one pipe,
// hands every block it writes to `onOutput`, and waits for it to end, with
// no time limit.  exitCode: the program's exit code, or 128 + the number of
// the signal that ended it.  errno tells why the pipe or the start failed.
CapturedRunResult RunProgramCapturingOutput(const std::vector<std::string>& arguments, const std::string& workingFolder,
                                            const std::function<void(const char*, size_t)>& onOutput,
                                            uint32_t& exitCode);

// Starts the program at `path` (never looked up on PATH) with the argument
// vector (its first element is the name the program sees) in the given
// working folder, and does not wait for it.  The program gets no descriptor
// of ours beyond its standard streams (input from /dev/null).  Its process id,
// or -1 with the last error set when it could not start; it is reaped when
// it ends.
int StartProgramInFolder(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& workingFolder);

// How a program run to its end finished.
struct ProgramRun {
    bool started = false;      // the program was started
    bool exitKnown = false;    // it ended by itself with an exit code
    uint32_t exitCode = 0;     // that code (0-255)
    int startError = 0;        // errno of a failed start
    bool leftRunning = false;  // still running at the deadline and left to finish on its own
};

// What becomes of a program still running at the deadline of RunAndWait.
enum class AtDeadline {
    Kill,          // killed; counts as not ended
    LeaveRunning,  // left to finish on its own (reaped when it ends)
};

// Starts the program file at that path (no PATH search) in the working
// folder (empty: ours), with its standard streams on /dev/null (its output
// and errors on `outputFd` when that is given) and no other descriptor of
// ours, and waits for it to end.  With timeoutMs >= 0 a program still
// running at the deadline is killed or left running, as `atDeadline` says,
// and counts as not ended; a program ended by a signal has no known exit
// code either.  `deadlineNow`, asked while it waits, may bring the deadline
// forward.
ProgramRun RunAndWait(const std::vector<std::string>& arguments, const std::string& workingFolder, int timeoutMs = -1,
                      AtDeadline atDeadline = AtDeadline::Kill, const std::function<bool()>& deadlineNow = {},
                      int outputFd = -1);

}  // namespace mivra::platform
