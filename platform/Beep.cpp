/*
 * Passes each beep to the sounder installed last, kept under a mutex.
 */
#include "platform/Beep.h"

#include <mutex>

namespace mivra::platform {

namespace {
std::mutex sounderMutex;
std::function<void(unsigned)> installedSounder;
}  // namespace

bool MessageBeep(unsigned type) {
    std::function<void(unsigned)> sounder;
    {
        std::lock_guard<std::mutex> guard(sounderMutex);
        // The copy lets the sounder run unlocked, so it may call SetBeepSounder itself without a
        // deadlock.
        sounder = installedSounder;
    }
    if (sounder) sounder(type);
    return true;
}

void SetBeepSounder(std::function<void(unsigned)> sounder) {
    std::lock_guard<std::mutex> guard(sounderMutex);
    installedSounder = std::move(sounder);
}

}  // namespace mivra::platform
