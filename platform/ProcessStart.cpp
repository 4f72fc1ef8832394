/*
 * Starts other programs with posix_spawn from an argument vector and sees to it that a finished
 * child does not stay behind as a zombie. Spawn looks the program up on PATH, while SpawnInFolder
 * takes a path and can also set the working folder and the output descriptor. After the start a
 * child is handed to ReapLater, waited for by the function that started it, or, with
 * SpawnProgramInFolder, left to the caller. A child may have only one waiter, so a function that
 * calls ReapLater must not wait for that pid afterwards.
 */
#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/LastError.h"

extern char** environ;

namespace mivra::platform {

namespace {

// The argument vector as posix_spawn takes it (the strings stay the caller's).
std::vector<char*> ArgumentPointers(const std::vector<std::string>& arguments) {
    // The pointers lead into the caller's strings, so `arguments` must stay alive and unchanged
    // until the spawn call returns. The closing null pointer marks the end of the vector for the
    // new program.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A detached program keeps no tie to our standard streams: it may outlive
// us, and nothing that reads our output should wait for it.
pid_t Spawn(const std::vector<std::string>& arguments, bool detached) {
    // arguments[0] is read below as the program to look up, so an empty vector has to be turned
    // away first.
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
    // posix_spawnp returns the error number instead of setting errno, and pid means nothing after
    // a failure, so rc alone decides.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// An ended child stays a zombie until somebody waits for it. The detached thread does that wait,
// keeps its own copy of the pid and repeats the wait when a signal interrupts it. Call it at most
// once per child.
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
        // The child is asked about before the clock, so even a timeout of 0 looks once whether the
        // program has ended.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The program goes on running past the deadline, so the wait for it passes to the
            // background thread.
            ReapLater(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

// Starts `path` with the argument vector in the working folder (empty: ours):
// standard input from /dev/null, output and error to /dev/null when quiet
// (else ours), no other descriptor of ours.  0 or the errno of the start.
int SpawnInFolder(const std::string& path, const std::vector<std::string>& arguments, const std::string& workingFolder,
                  bool quietOutput, pid_t& pid, int outputFd = -1) {
    std::vector<char*> argv = ArgumentPointers(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        // File actions run in the order they are added: the copies onto 1 and 2 must be made
        // before closefrom closes outputFd itself. A given outputFd takes precedence over
        // quietOutput.
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    } else if (quietOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The folder changes in the child before the program is executed, so a relative `path` is
    // looked up from workingFolder, not from ours.
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

int SpawnProgramInFolder(const std::vector<std::string>& arguments, const std::string& workingFolder, int& pid) {
    if (arguments.empty() || arguments[0].empty()) return ENOENT;
    pid_t child = -1;
    const int rc = SpawnInFolder(arguments[0], arguments, workingFolder, true, child);
    pid = child;
    return rc;
}

int StartProgramInFolder(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& workingFolder) {
    // Unlike the other starters, this one runs `path` and not arguments[0], which is only the name
    // shown to the program; so the vector must not be empty, but its first element is not checked.
    if (path.empty() || arguments.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    pid_t pid = -1;
    const int rc = SpawnInFolder(path, arguments, workingFolder, false, pid);
    if (rc != 0) {
        SetLastError(LastErrorFromErrno(rc));
        return -1;
    }
    ReapLater(pid);
    return static_cast<int>(pid);
}

CapturedRunResult RunProgramCapturingOutput(const std::vector<std::string>& arguments, const std::string& workingFolder,
                                            const std::function<void(const char*, size_t)>& onOutput,
                                            uint32_t& exitCode) {
    exitCode = 0;
    if (arguments.empty() || arguments[0].empty()) {
        errno = EINVAL;
        return CapturedRunResult::NotStarted;
    }
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the started program; the copies that dup2 makes on 1
    // and 2 do not carry the flag and stay open there.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return CapturedRunResult::PipeFailed;
    std::vector<char*> argv = ArgumentPointers(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our own write end must be closed before reading: while it is open, read would never report
    // the end of the output.
    close(pipeEnds[1]);
    if (rc != 0) {
        close(pipeEnds[0]);
        // Set after the close, which could overwrite errno.
        errno = rc;
        return CapturedRunResult::NotStarted;
    }
    char block[4096];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 comes when the last holder of the write end has closed it. A program that
        // the child started and that inherited its output keeps this loop going even after the
        // child has ended.
        if (got <= 0) break;
        onOutput(block, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return CapturedRunResult::Ended;
    }
    if (WIFEXITED(status)) {
        exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        // A program ended by SIGKILL (9) gives 137, as shells report it.
        exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    return CapturedRunResult::Ended;
}

ProgramRun RunAndWait(const std::vector<std::string>& arguments, const std::string& workingFolder, int timeoutMs,
                      AtDeadline atDeadline, const std::function<bool()>& deadlineNow, int outputFd) {
    ProgramRun run;
    pid_t pid = -1;
    const int rc = arguments.empty() || arguments[0].empty()
                       ? ENOENT
                       : SpawnInFolder(arguments[0], arguments, workingFolder, true, pid, outputFd);
    if (rc != 0) {
        run.startError = rc;
        return run;
    }
    run.started = true;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int status = 0;
        // Without a time limit this call blocks until the child ends; with one it only looks, and
        // the loop sleeps 2 ms between looks.
        pid_t done = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (done == pid) {
            run.exitKnown = WIFEXITED(status);
            if (run.exitKnown) run.exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
            return run;
        }
        if (done < 0 && errno != EINTR) return run;
        // deadlineNow is asked once per round, after the clock, and only when there is a time
        // limit; with a negative timeoutMs it is not called.
        if (timeoutMs >= 0 && (std::chrono::steady_clock::now() >= deadline || (deadlineNow && deadlineNow()))) {
            if (atDeadline == AtDeadline::LeaveRunning) {
                ReapLater(pid);
                run.leftRunning = true;
                return run;
            }
            kill(pid, SIGKILL);
            // The killed child still has to be reaped. Its status is dropped, so exitKnown stays
            // false even if the program managed to exit just before the signal.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return run;
        }
        if (timeoutMs >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace mivra::platform
