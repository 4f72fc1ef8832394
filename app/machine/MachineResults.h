#pragma once
// Answer bytes of the machine back end that the simulated controller gives.
// A status answer from 0 to 232 is the number of moves still queued.

enum MachineResult : int {
    CNCRES_OK = 235,           // done
    CNCRES_MOTION_DONE = 236,  // all moves finished, position reported
    CNCRES_BUSY = 241,         // not taken: the back end has no room for it now
    CNCRES_LIMIT = 253,        // a limit switch or soft limit is reached
};
