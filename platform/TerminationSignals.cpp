/*
 * Turns termination signals into bytes in a non-blocking pipe and a flag that can be polled. The
 * handler touches only lock-free atomics and calls write, while installing, draining and removing
 * take installMutex. The handler must never take that mutex, because the thread it interrupts may
 * hold it.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace mivra::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::mutex installMutex;
int readEnd = -1;
std::atomic<int> writeEnd{-1};
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnTerminationSignal(int signalNumber) {
    // The interrupted code may be about to read errno, which write can change.
    int savedErrno = errno;
    requested.store(true, std::memory_order_relaxed);
    int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request; nothing is lost by dropping this one.
        [[maybe_unused]] ssize_t ignored = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void RestoreDefaults() {
    for (int signalNumber : kSignals) std::signal(signalNumber, SIG_DFL);
}

}  // namespace

int InstallTerminationSignalPipe() {
    std::lock_guard<std::mutex> guard(installMutex);
    if (readEnd >= 0) return readEnd;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    readEnd = fds[0];
    // Stored before any handler is installed, so that the first signal already finds the pipe.
    writeEnd.store(fds[1]);

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals) {
        if (sigaction(signalNumber, &action, nullptr) != 0) {
            // All or nothing: signals hooked before the failure go back to their defaults too.
            RestoreDefaults();
            close(fds[0]);
            close(writeEnd.exchange(-1));
            readEnd = -1;
            return -1;
        }
    }
    return readEnd;
}

int TakeTerminationSignal() {
    std::lock_guard<std::mutex> guard(installMutex);
    if (readEnd < 0) return 0;
    int last = 0;
    unsigned char bytes[16];
    ssize_t got;
    // Reads until the empty pipe gives EAGAIN. If SIGTERM (15) and then SIGINT (2) arrived, the
    // result is 2.
    while ((got = read(readEnd, bytes, sizeof(bytes))) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) last = bytes[got - 1];
    }
    return last;
}

bool TerminationRequested() {
    return requested.load(std::memory_order_relaxed);
}

void RemoveTerminationSignalPipe() {
    std::lock_guard<std::mutex> guard(installMutex);
    if (readEnd < 0) return;
    // Comes before the closing, or a new signal could write to a closed or reused descriptor.
    RestoreDefaults();
    close(writeEnd.exchange(-1));
    close(readEnd);
    readEnd = -1;
    requested.store(false);
}

}  // namespace mivra::platform
