#pragma once
// Test hook of the set-up program: when MIVRA_CADSTAR_SETUP_FAULT names a
// step ("write-3", "marker", "verify", ...), reaching that step fails with
// "Injected failure at <step>"; "<step>:kill" ends the process there at once
// (SIGKILL), as a crash or a power cut would.  Unset, nothing happens.
// Every point also counts as a step of the kill sweeps (platform/KillStep.h).

#include <string>

namespace cadstar_setup {

void FaultPoint(const std::string& step);

}  // namespace cadstar_setup
