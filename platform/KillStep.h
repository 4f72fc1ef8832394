#pragma once
// Kill sweeps of a commit: each call of KillStep counts one step of the
// running program (the set-up programs call it between the changes of their
// commits, the file replacements between writing a temporary file and
// renaming it); when the test seam MIVRA_KILL_STEP holds a number N, the
// N-th call ends the process at once with SIGKILL, as a crash or a power cut
// would.  Without the seam (every build that is not a test build) a call
// does nothing.  A sweep runs a program with N = 1, 2, ... until a run ends
// on its own, so that every step is killed once.

namespace mivra::platform {

void KillStep();

}  // namespace mivra::platform
