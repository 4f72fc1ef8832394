#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/ProcessStart.h"

namespace mivra::platform {

namespace {

// The exit code of a child that ended, from waitid's report.
std::uint32_t ExitCodeOf(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
    return 128u + static_cast<std::uint32_t>(info.si_status);
}

}  // namespace

std::optional<ChildProcess> StartChild(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    int pid = -1;
    if (SpawnProgramInFolder(arguments, workingFolder, pid) != 0) return std::nullopt;

    // The child cannot have been reaped yet (only CloseChild reaps), so the
    // pid still names it.
    long handle = syscall(SYS_pidfd_open, pid, 0);
    if (handle < 0) {
        // Without a handle the child cannot be watched: end it rather than
        // leave a process nobody answers for.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    fcntl(static_cast<int>(handle), F_SETFD, FD_CLOEXEC);
    return ChildProcess{static_cast<int>(handle), static_cast<std::uint32_t>(pid)};
}

std::optional<std::uint32_t> ChildExitStatus(const ChildProcess& child, bool& failed) {
    failed = false;
    siginfo_t info{};
    // WNOWAIT keeps the child waitable, so that the code can be read again
    // until the handle is closed.
    for (;;) {
        int rc = waitid(P_PIDFD, static_cast<id_t>(child.handle), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0) break;
        if (errno == EINTR) continue;
        failed = true;
        return std::nullopt;
    }
    if (info.si_pid == 0) return std::nullopt;
    return ExitCodeOf(info);
}

void CloseChild(ChildProcess& child) {
    if (child.handle < 0) return;
    siginfo_t info{};
    int rc = waitid(P_PIDFD, static_cast<id_t>(child.handle), &info, WEXITED | WNOHANG);
    if (rc == 0 && info.si_pid == 0) {
        // Still running: reap it when it ends, through a handle of its own.
        int handle = child.handle;
        std::thread([handle] {
            siginfo_t ended{};
            while (waitid(P_PIDFD, static_cast<id_t>(handle), &ended, WEXITED) != 0 && errno == EINTR) {
            }
            close(handle);
        }).detach();
    } else {
        close(child.handle);
    }
    child.handle = -1;
}

}  // namespace mivra::platform
