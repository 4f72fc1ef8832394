#pragma once
// MachineProfile: the loaded machine profile, one set of machining values
// per operation (index 0 route/insulation, 1 drill, 2 cut, 3 rub-out,
// 4 stencil), the peck (multi-pass) settings, and the two values that say
// which operation and which pass are being written.  Lengths in inches
// (depths positive downwards), feeds in inches per minute, speeds in rpm.
// The profile file's reader and the set-up dialog fill it; the writers read
// it through the accessors of OperationProfile.h and PeckSettings.h.

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/MachineOperation.h"

constexpr int kProfileNameLimit = 1040;

struct MachineProfile {
    double Depth[kOperationCount];
    double RapidHeight[kOperationCount];
    double SpindleRPM[kOperationCount];  // entry 1 unused: the drill's speed is DrillSpindleRPM[1]
    double FeedRate[kOperationCount];
    double PlungeRate[kOperationCount];
    double DrillSpindleRPM[kOperationCount];
    double PenetrationDepth[kOperationCount];  // depth per pass (the first pass when pecking)
    double G82Dwell;                           // seconds

    // Peck switches as the profile stores them: route, stencil and drill
    // 32-bit (drill: 0 off, 1 depth passes, 2 one G83 cycle), cut and
    // rub-out bytes; and the step of each operation.
    int32_t PeckRoute;
    int32_t PeckDrill;
    uint8_t PeckCut;
    uint8_t PeckRubout;
    int32_t PeckStencil;
    double PeckStep[kOperationCount];

    int32_t CurrentOperation;  // what a negative index stands for; may be -1
    // The global rapid height in machine steps (inches x "MachineResolution[DPI]").
    int32_t GlobalRapidHeightSteps;
    double StencilThicknessMil;  // "PCBStencil"/"Thickness"
    double CurrentPassDepth;     // the depth of the pass being written
    std::string ProfileName;     // at most kProfileNameLimit bytes
    // What the loading of the profile corrected, one text a value: every
    // program's header repeats them.
    std::vector<std::string> LoadNotes;
};

// The profile before any is loaded or reset: the default table (with 6,000
// rpm as the stencil drill speed), peck off with steps of 0.02, no dwell,
// no current operation.
MachineProfile StartMachineProfile();
