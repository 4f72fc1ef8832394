#pragma once
// Starting other programs.  A program is always given as an argument vector
// (program first); no text is ever handed to a shell, so nothing in a file
// name can change what runs.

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

}  // namespace mivra::platform
