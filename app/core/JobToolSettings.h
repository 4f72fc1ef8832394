#pragma once
// The tool settings of the current job, as the main window keeps them and as
// a project's tool-settings snapshot saves and restores them.

#include <cstdint>

#include "app/core/ToolRecord.h"

// The job's eight tool slots (tool keys 0x10000 to 0x10007) with their enable
// bytes; slot 1 is always enabled once restored.
struct JobToolSlots {
    ToolRecord tool[8];
    uint8_t enabled[8];
};

// The five single tools of the job, by tool key.
struct JobTools {
    ToolRecord cutTool;           // 0x20000
    ToolRecord singleTool;        // 0x40000
    ToolRecord markingDrillTool;  // 0x200000
    ToolRecord drillEpTool;       // 0x400000, the drill along the cut
    ToolRecord finalCutTool;      // 0x800000
};

struct CutSettings {
    uint8_t drillEnabled;     // drill along the cut
    uint8_t finalCutEnabled;  // held at 0 while the main setting "FinalCutTool" is off
    int32_t finalCutPasses;
};

// Section "Stencil" of the main settings, in mil.
struct StencilSettings {
    double thicknessMil;  // key "Tickness[mil]"
    double toolTipMil;    // key "ToolTip[mil]"
    double offsetMil;     // key "Offset[mil]"
};

// The last cut's own feed rate (not part of the project's job tool record).
struct FinalCutFeedSettings {
    bool on = false;
    double feedInchPerMin = 15.0;
};

struct JobToolSettings {
    JobToolSlots slots;
    JobTools tools;
    CutSettings cut;
    StencilSettings stencil;
};
