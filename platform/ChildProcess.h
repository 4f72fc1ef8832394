#pragma once
// A child process held by a process handle (a pidfd): it can be polled, its
// exit code read, and the handle closed, and no later process that gets the
// same pid is ever mistaken for it.  The child is started from the program
// file itself (no PATH search), in a working folder the caller names, with
// its standard streams on /dev/null and no other descriptor of ours.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivra::platform {

struct ChildProcess {
    int handle = -1;  // pidfd; owned until CloseChild
    std::uint32_t pid = 0;
};

// Starts arguments[0] with the arguments as its argv.  Nothing when it cannot
// start (missing or not executable program, no such working folder).
std::optional<ChildProcess> StartChild(const std::vector<std::string>& arguments, const std::string& workingFolder);

// Exit code of an ended child (a death by signal N gives 128 + N); nothing
// while it runs.  Never waits.  Throws nothing; `failed` is set when the
// handle cannot be polled.
std::optional<std::uint32_t> ChildExitStatus(const ChildProcess& child, bool& failed);

// Closes the handle.  A child that still runs goes on running; it is reaped
// in the background when it ends.
void CloseChild(ChildProcess& child);

}  // namespace mivra::platform
