#pragma once
// The exporter's child processes and the process inventory: starting a run
// of a program from its own file with its own folder as working folder,
// polling it without waiting, reading its exit code; listing the running
// processes and reading one process's program path.  Failures throw
// std::runtime_error with a fixed sentence.

#include <cstdint>
#include <string>
#include <vector>

namespace cadstar {

// The exit code a child has while it runs.
constexpr std::uint32_t kStillActive = 259;

struct NativeChild {
    int Process = -1;  // the process handle (a pidfd), closed with CloseNativeChild
    std::uint32_t ProcessId = 0;
    bool ForegroundGranted = false;
};

struct ProcessEntry {
    std::uint32_t ProcessId = 0;
    std::uint32_t ParentProcessId = 0;
    std::string ExeFile;  // the program file's name, without folder
};

// Starts executable (no PATH search) with the arguments, in the executable's
// folder.  The foreground grant passes the caller's desktop activation token
// on, when it has one; the flag tells whether it did.
NativeChild LaunchSuspendedChild(const std::string& executable, const std::vector<std::string>& arguments,
                                 bool grantForeground);

// One argument as one word of a Windows command line, always in quotes.
std::string QuoteArgument(const std::string& argument);

bool WaitForChild(const NativeChild& child);
std::uint32_t ChildExitCode(const NativeChild& child);
void CloseNativeChild(NativeChild& child);

// The running processes (of the test's own tree while a test sets a scope).
std::vector<ProcessEntry> ListProcesses();
std::string ProcessImagePath(std::uint32_t processId);

}  // namespace cadstar
