#pragma once
// Answer bytes of the machine back end.  A status answer from 0 to 232 is the
// number of moves still queued; any other command answers 0 .. 232 when done.
// The command layer turns every answer into a verdict (MachineCommandLayer).

enum MachineResult : int {
    CNCRES_LEVEL_MAX = 232,        // highest queue level a status reports
    CNCRES_OK = 235,               // done
    CNCRES_MOTION_DONE = 236,      // all moves finished, position reported
    CNCRES_POSITION = 237,         // position reported
    CNCRES_TIMEOUT = 238,          // time-out
    CNCRES_RESET_FAILED = 239,     // reset failed
    CNCRES_NOT_INITIALIZED = 240,  // controller not initialised
    CNCRES_BUSY = 241,             // not taken: the back end has no room for it now
    CNCRES_NO_PORT = 242,          // the port does not exist
    CNCRES_PORT_OPEN = 243,        // the port is open elsewhere
    CNCRES_ERROR = 246,            // error without text
    CNCRES_EMERGENCY = 247,        // the controller is in emergency stop
    CNCRES_BAD_CHECKSUM = 248,     // checksum error
    CNCRES_UNKNOWN_COMMAND = 249,  // unknown command
    CNCRES_LIMIT = 253,            // a limit switch or soft limit is reached
    CNCRES_REFUSED = 255,          // refused while the emergency stop is latched
};
