/*
 * Counts the calls of all threads together and raises SIGKILL on the one call whose number equals
 * the seam's value, which is read once, at the first call.
 */
#include "platform/KillStep.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/TestSeams.h"

namespace mivra::platform {

void KillStep() {
    static const long wanted = [] {
        const char* value = TestSeamValue("MIVRA_KILL_STEP");
        return value ? std::strtol(value, nullptr, 10) : 0L;
    }();
    if (wanted <= 0) return;
    static std::atomic<long> steps{0};
    if (steps.fetch_add(1) + 1 == wanted) std::raise(SIGKILL);
}

}  // namespace mivra::platform
