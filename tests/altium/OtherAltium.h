#pragma once
// A second Altium process for the export tests: a shell that stays while its
// exports run and starts the helper for each command the test sends it, as
// the script inside another Altium Designer would.  The test process itself
// plays the first Altium.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace altium_test_files {

class OtherAltium {
public:
    OtherAltium() {
        int commands[2], statuses[2];
        if (pipe2(commands, O_CLOEXEC) != 0) return;
        if (pipe2(statuses, O_CLOEXEC) != 0) {
            close(commands[0]);
            close(commands[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, commands[0], 0);
        posix_spawn_file_actions_adddup2(&actions, statuses[1], 1);
        // Each line is one command of quoted words; the answer is its status.
        const char* argv[] = {
            "/bin/bash", "-c",
            "while IFS= read -r line; do eval \"$line\" </dev/null >/dev/null 2>&1; echo \"$?\"; done", nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(commands[0]);
        close(statuses[1]);
        commands_ = commands[1];
        statuses_ = fdopen(statuses[0], "r");
    }
    ~OtherAltium() {
        if (commands_ >= 0) close(commands_);
        if (statuses_) fclose(statuses_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    OtherAltium(const OtherAltium&) = delete;
    OtherAltium& operator=(const OtherAltium&) = delete;

    pid_t pid() const { return pid_; }

    // The exit status of the command (128 + the signal that ended it); -1
    // when the shell does not answer.
    int Run(const std::vector<std::string>& words) {
        std::string line;
        for (const std::string& word : words) {
            line += '\'';
            for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
            line += "' ";
        }
        line += '\n';
        if (pid_ <= 0 || !statuses_ || write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return -1;
        int status = -1;
        return fscanf(statuses_, "%d", &status) == 1 ? status : -1;
    }

private:
    pid_t pid_ = -1;
    int commands_ = -1;
    FILE* statuses_ = nullptr;
};

}  // namespace altium_test_files
