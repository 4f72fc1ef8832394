#pragma once
// Kill sweeps: a program run with the test seam MIVRA_KILL_STEP=N is killed
// (SIGKILL) at the N-th step of its commit; a sweep runs N = 1, 2, ... until
// a run ends on its own.  The seam goes on the program's own command line
// only, never into the test's environment, so the test is never hit.  Files
// are compared as trees of relative paths.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FileContents.h"

namespace mivra::test {

// The exit status the shell reports for a program ended by SIGKILL.
constexpr int kKilledExitCode = 128 + 9;

inline std::string KillStepPrefix(int step) {
    return "MIVRA_KILL_STEP=" + std::to_string(step) + " ";
}

// What lies below the folders, by path relative to `base`: a file's bytes,
// "<folder>" or "<link> target"; paths for which `skip` says true are left
// out (with what lies below them).
template <typename Skip>
std::map<std::string, std::string> TreeState(const std::vector<std::filesystem::path>& tops,
                                             const std::filesystem::path& base, Skip skip) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> state;
    for (const fs::path& top : tops) {
        if (!fs::exists(fs::symlink_status(top))) continue;
        for (auto walk = fs::recursive_directory_iterator(top); walk != fs::recursive_directory_iterator(); ++walk) {
            const std::string relative = walk->path().lexically_relative(base).string();
            if (skip(relative)) {
                if (walk->is_directory() && !walk->is_symlink()) walk.disable_recursion_pending();
                continue;
            }
            if (walk->is_symlink())
                state[relative] = "<link> " + fs::read_symlink(walk->path()).string();
            else if (walk->is_directory())
                state[relative] = "<folder>";
            else
                state[relative] = ReadFileBytes(walk->path());
        }
    }
    return state;
}

// The temporary files of killed replacements ("<name>.~<pid>-<n>.tmp") below
// the folder.
inline std::vector<std::string> TemporariesBelow(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".~") != std::string::npos && name.size() > 4 && name.substr(name.size() - 4) == ".tmp")
            found.push_back(entry.path().string());
    }
    return found;
}

// Runs the shell command in a process group of its own, kills the group
// (SIGKILL) after `seconds` unless it ended before, and waits until the
// command's process is gone, as a later run would find it.
inline void RunKilledAfter(const std::string& command, double seconds) {
    const std::string line = "exec " + command + " >/dev/null 2>&1";
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(child, child);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(child, nullptr, WNOHANG) == child) return;
        usleep(500);
    }
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace mivra::test
