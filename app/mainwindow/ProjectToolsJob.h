#pragma once
// The job state the project tools' rows and count depend on, filled by the
// main window and read by the "Project Tools" dialog.

#include <cstdint>
#include <functional>

class QWidget;

// What the rows depend on beyond the job's tool stores: the object table's
// items and, in CNC mode, which programs exist.  The caller fills it.
struct ProjectToolsJob {
    bool stencilItems = false;   // a top or bottom stencil item
    bool ruboutRegions = false;  // some item has rub-out regions
    bool cncMode = false;
    bool markingDrillEnabled = false;  // "SDE"
    bool markingDrillProgram = false;  // for the top or the bottom side
    bool drillEpProgram = false;
    bool cutProgram = false;
    // The tool set-up of a key; true when it changed a tool.
    std::function<bool(QWidget* owner, int32_t key)> toolSetup;
};
