/*
 * Counts each step for the kill sweeps, then fails or kills the process if the test seam names
 * that step.
 */
#include "setup/cadstar/SetupFaults.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "platform/KillStep.h"
#include "platform/TestSeams.h"

namespace cadstar_setup {

void FaultPoint(const std::string& step) {
    mivra::platform::KillStep();
    const char* fault = mivra::platform::TestSeamValue("MIVRA_CADSTAR_SETUP_FAULT");
    if (!fault) return;
    const std::string wanted(fault);
    // SIGKILL cannot be caught, so no cleanup runs.
    if (wanted == step + ":kill") std::raise(SIGKILL);
    if (wanted == step) throw std::runtime_error("Injected failure at " + step);
}

}  // namespace cadstar_setup
