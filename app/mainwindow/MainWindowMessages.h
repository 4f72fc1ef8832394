#pragma once
// The numbers of the program's own window messages to the main window.

#include <cstdint>

#include "app/core/SingleInstance.h"  // the messages of other processes

constexpr uint32_t UM_TOOL_CHANGE_PROMPT = 3031;
constexpr uint32_t UM_MACHINE_ERROR = 3131;
constexpr uint32_t UM_RUN_FINISHED = 3244;
constexpr uint32_t UM_SPINDLE_FAIL = 3284;
constexpr uint32_t UM_REDRAW_BOARD = 3328;
constexpr uint32_t UM_OFFER_WARM_UP = 3329;
constexpr uint32_t UM_IMPORT_GERBER_DRILL = 3331;
constexpr uint32_t UM_REFRESH_TEMPERATURE_PANEL = 3332;
constexpr uint32_t UM_REFRESH_CNC_PANEL = 3340;
constexpr uint32_t UM_APPLY_SURFACE_TRANSFORM = 3342;
constexpr uint32_t UM_REBUILD_PROGRAMS = 3343;
constexpr uint32_t UM_HOME_AXES = 3344;
constexpr uint32_t UM_AFTER_PROGRAM = 3347;
constexpr uint32_t UM_JOG = 3353;
constexpr uint32_t UM_SET_SERVICE_LIGHTS = 3354;
constexpr uint32_t UM_MAIN_COMMAND = 3355;

// The guard number that both parameters of UM_APPLY_SURFACE_TRANSFORM carry.
constexpr uint32_t kSurfaceTransformGuard = 0x5346544Du;

// Command codes of UM_MAIN_COMMAND.
enum MainCommand : uint32_t {
    kMainCommandNothing = 1,
    kMainCommandInvalidate = 3,
    kMainCommandZoom = 4,
};
