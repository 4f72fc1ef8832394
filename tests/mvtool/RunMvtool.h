#pragma once
// Runs the mvtool program of the build with arguments and collects what it
// prints on standard output and its exit code.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace mivra::test {

struct Result {
    std::string output;
    int exitCode;
};

inline Result RunMvtool(const std::string& arguments) {
    std::string command = std::string(MVTOOL_PATH) + " " + arguments + " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    Result result{"", -1};
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace mivra::test
