/*
 * Lets one setup run at a time and notices when the holder before ended without releasing. Take
 * polls a named mutex, reads the stamp in its lock file and then writes its own; Release empties
 * the stamp and lets the mutex go. A "busy" stamp found with the mutex free therefore means that
 * its writer never got through Release.
 */
#include "setup/fusion/RunLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/TestSeams.h"

namespace fusion_setup {

namespace {

constexpr int kPollMs = 50;

std::string ReadStamp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return "";
    char buffer[64] = {};
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

}  // namespace

int RunLockWaitMs() {
    const char* text = mivra::platform::TestSeamValue("MIVRA_TEST_SETUP_LOCK_WAIT_MS");
    int value = 0;
    // Leading digits are enough: "200ms" gives 200, while "abc" or "-5" falls back to the default.
    if (text && std::from_chars(text, text + std::strlen(text), value).ec == std::errc() && value >= 0) return value;
    return kRunLockWaitMs;
}

RunLock::~RunLock() {
    Release();
}

bool RunLock::Take(int waitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto result = mutex_.Create(kRunLockName);
        if (result == mivra::platform::NamedMutex::Result::Failed) return false;
        if (result == mivra::platform::NamedMutex::Result::Created) break;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    const std::string path = mivra::platform::NamedMutex::LockFilePath(kRunLockName);
    // Must be read before this run's own stamp overwrites it.
    const bool abandoned = ReadStamp(path).rfind("busy ", 0) == 0;
    Stamp("busy " + std::to_string(::getpid()));
    abandoned_ = abandoned;
    return !abandoned;
}

void RunLock::Release() {
    if (!mutex_.IsHeld()) return;
    // Cleared while the mutex is still held; later it could wipe the next holder's stamp.
    Stamp("");
    mutex_.Release();
}

void RunLock::Stamp(const std::string& text) {
    const std::string path = mivra::platform::NamedMutex::LockFilePath(kRunLockName);
    // O_TRUNC alone empties the file, so an empty text needs no write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    if (!text.empty() && ::write(fd, text.data(), text.size()) < 0) {
        // An unwritten stamp only loses the abandonment report.
    }
    ::fsync(fd);
    ::close(fd);
}

}  // namespace fusion_setup
