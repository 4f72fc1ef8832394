/*
 * Serves ticks from the monotonic clock unless a test has set a source. The atomic flag spares
 * ordinary calls the mutex, which guards the source while it is replaced or called.
 */
#include "platform/SystemTicks.h"

#include <atomic>
#include <mutex>
#include <time.h>

namespace mivra::platform {

namespace {
std::mutex sourceMutex;
std::function<uint32_t()> injectedSource;
std::atomic<bool> injected{false};

uint32_t MonotonicMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so 4,294,967,296 ms reads as 0; elapsed time needs unsigned
    // subtraction.
    return static_cast<uint32_t>(ms);
}
}  // namespace

uint32_t SystemTickCount() {
    if (injected.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(sourceMutex);
        // The source may have been cleared between the flag check and the lock.
        if (injectedSource) return injectedSource();
    }
    return MonotonicMilliseconds();
}

void SetTickSourceForTesting(std::function<uint32_t()> source) {
    std::lock_guard<std::mutex> guard(sourceMutex);
    injectedSource = std::move(source);
    injected.store(static_cast<bool>(injectedSource), std::memory_order_release);
}

}  // namespace mivra::platform
