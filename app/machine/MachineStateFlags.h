#pragma once
// The machine state that the command layer, the CNC panel and the simulated
// controller's motion thread share without a lock: every field is atomic.

#include <atomic>

struct MachineStateFlags {
    // The command layer's emergency stop is latched.
    std::atomic<bool> emergencyStop{false};
    // The main window is in CNC mode.
    std::atomic<bool> cncMode{false};
    // The queue level that the CNC panel shows (moves still queued).
    std::atomic<int> panelQueueLevel{0};
};

// The program's one set of flags.
MachineStateFlags& MachineFlags();
