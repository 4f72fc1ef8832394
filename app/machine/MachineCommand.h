#pragma once
// One command to the machine: a caller zero-fills the record, sets the fields
// its command type uses and hands it to the command layer.  Positions are
// steps at the machine resolution, speeds steps per second.

#include <cstdint>

enum MachineCommandType : int32_t {
    CNCCMD_SET_MODE = 1,
    CNCCMD_GET_FIRMWARE_VERSION = 3,
    CNCCMD_INIT = 4,
    CNCCMD_GET_STATUS = 5,
    CNCCMD_FEED_HOLD_ON = 6,
    CNCCMD_FEED_HOLD_OFF = 7,
    CNCCMD_STOP_MOTION = 8,
    CNCCMD_EMERGENCY_STOP = 9,
    CNCCMD_SET_POSITION = 10,
    CNCCMD_GET_POSITION = 11,
    CNCCMD_GET_POSITION_EX = 12,
    CNCCMD_MOVE_FEED = 13,
    CNCCMD_MOVE_RAPID = 14,
    CNCCMD_ARC_CW = 15,
    CNCCMD_ARC_CCW = 16,
    CNCCMD_WAIT = 17,
    CNCCMD_FEED_OVERRIDE = 18,
    CNCCMD_CONFIGURE = 19,
    CNCCMD_MOVE_AXES = 20,
    CNCCMD_LOCAL_RESET = 21,
    CNCCMD_SET_OUTPUTS = 24,
    CNCCMD_CONDITIONAL = 26,
    CNCCMD_NOP = 27,
};

struct MachineCommand {
    int32_t Command = 0;
    int32_t AxisX = 0;  // arcs: |start X - centre X|
    int32_t AxisY = 0;  // arcs: |start Y - centre Y|
    int32_t AxisZ = 0;
    int32_t AxisA = 0;
    int32_t EndX = 0;  // arcs: |end X - centre X|
    int32_t EndY = 0;  // arcs: |end Y - centre Y|
    int32_t Radius = 0;
    int32_t Speed = 0;  // CNCCMD_WAIT: time-out; CNCCMD_FEED_OVERRIDE: value; CNCCMD_CONFIGURE: maximum speed
    int32_t Speed2 = 0;
    int32_t Param1 = 0;
    int32_t Param2 = 0;
    uint8_t Mask = 0;      // axis mask of CNCCMD_SET_POSITION (1 X, 2 Y, 4 Z); argument byte elsewhere
    uint8_t Quadrant = 0;  // arcs: 1..4; CNCCMD_CONDITIONAL: 1 evaluates
    uint8_t Mode = 0;      // CNCCMD_SET_MODE mode; CNCCMD_SET_OUTPUTS output byte (bit 0 mist, bit 2 spindle)
    int32_t Timeout = 0;   // CNCCMD_CONFIGURE
};
