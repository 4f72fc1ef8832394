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
    // Set by the G-code run thread while a job runs: requests from the user
    // interface are parked then.
    std::atomic<bool> jobRunning{false};
    // The panel's homing succeeded; cleared by the emergency stop.
    std::atomic<bool> homed{false};
    // The panel stopped a program or left CNC mode; cleared when a run starts.
    std::atomic<bool> stopRequest{false};
    // The panel's tool-change procedure runs: the safety check reports nothing.
    std::atomic<bool> toolChange{false};
    // The panel's "Debug info" box: the verbose trace of moves and arcs.
    std::atomic<bool> debugInfo{false};
    // Set after every state change of the machine layer; the main window's
    // timer refreshes the CNC panel and clears it.
    std::atomic<bool> panelRefresh{false};
};

// The program's one set of flags.
MachineStateFlags& MachineFlags();
