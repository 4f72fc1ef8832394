/*
 * Wraps the monotonic clock, so a change of the wall clock moves no deadline, and shortens limits
 * for tests.
 */
#include "exporters/cadstar/runs/RunTiming.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/TestSeams.h"

namespace cadstar {

std::uint64_t TickMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::uint64_t ScaledLimitMs(std::uint64_t limitMs) {
    const char* text = mivra::platform::TestSeamValue("MIVRA_CADSTAR_TIME_DIVISOR");
    if (text == nullptr) return limitMs;
    char* end = nullptr;
    long divisor = std::strtol(text, &end, 10);
    // The whole text must be a number in range: "60" turns 90,000 ms into 1,500, while "60x", "0"
    // or an empty text leave the limit as it was.
    if (end == text || *end != '\0' || divisor < 1 || divisor > 1000) return limitMs;
    return limitMs / static_cast<std::uint64_t>(divisor);
}

void SleepMs(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace cadstar
