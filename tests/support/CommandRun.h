#pragma once
// Runs a shell command line and collects what it prints on standard output,
// for tests of the programs themselves.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace mivra::test {

// A word quoted for the shell.
inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct CommandResult {
    std::string output;
    int exitCode;  // -1 when the command did not end normally
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result{"", -1};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace mivra::test
