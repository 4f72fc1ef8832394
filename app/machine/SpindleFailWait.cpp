/*
 * Holds the run thread in a 10 ms polling loop over two atomics, which the answering thread sets.
 */
#include "app/machine/SpindleFailWait.h"

#include <chrono>
#include <thread>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

bool SpindleFailWait::Wait(int32_t code, const std::function<void()>& ask, const std::function<bool()>& stopped) {
    if (code == 0) return true;
    answer_ = false;
    code_ = code;
    if (ask) ask();
    while (code_.load() != 0) {
        if (stopped && stopped()) {
            code_ = 0;
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return answer_.load() && code != kFatal;
}

void SpindleFailWait::Answer(bool goOn) {
    // The answer goes in before the code is cleared: Wait reads answer_ as soon as it sees code 0.
    answer_ = goOn;
    code_ = 0;
}

SpindleFailWait& RunSpindleFailWait() {
    static SpindleFailWait wait;
    return wait;
}
