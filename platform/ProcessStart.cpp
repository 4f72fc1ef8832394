#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

extern char** environ;

namespace mivra::platform {

namespace {

// The argv of posix_spawn: pointers into the arguments, null-terminated.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A detached program keeps no tie to our standard streams: it may outlive
// us, and nothing that reads our output should wait for it.
pid_t Spawn(const std::vector<std::string>& arguments, bool detached) {
    if (arguments.empty() || arguments[0].empty()) return -1;
    std::vector<char*> argv = ArgumentPointers(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (detached) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void ReapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

bool StartDetachedProgram(const std::vector<std::string>& arguments) {
    pid_t pid = Spawn(arguments, true);
    if (pid < 0) return false;
    ReapLater(pid);
    return true;
}

int RunProgram(const std::vector<std::string>& arguments, int timeoutMs) {
    pid_t pid = Spawn(arguments, false);
    if (pid < 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ReapLater(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int SpawnProgramInFolder(const std::vector<std::string>& arguments, const std::string& workingFolder, int& pid) {
    if (arguments.empty() || arguments[0].empty()) return ENOENT;
    std::vector<char*> argv = ArgumentPointers(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t child = -1;
    int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    pid = child;
    return rc;
}

ProgramRun RunAndWait(const std::vector<std::string>& arguments, const std::string& workingFolder, int timeoutMs) {
    ProgramRun run;
    pid_t pid = -1;
    int rc = SpawnProgramInFolder(arguments, workingFolder, pid);
    if (rc != 0) {
        run.startError = rc;
        return run;
    }
    run.started = true;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (done == pid) {
            run.exitKnown = WIFEXITED(status);
            if (run.exitKnown) run.exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
            return run;
        }
        if (done < 0 && errno != EINTR) return run;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return run;
        }
        if (timeoutMs >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace mivra::platform
