#pragma once
// The board view's right-click menu in CNC mode (TntPopupMenuCNC2) and the
// service light, without widgets: what the machine and the job look like in,
// which entries are shown, enabled and checked out.

#include <cstdint>
#include <string>
#include <vector>

// The machine's state as the service light reads it.
struct ServiceLightInput {
    bool cncMode = false;
    bool emergencyLatched = false;
    // No homing, no program, no manual move, no homing from the main window
    // and the run thread not in its clean-up.
    bool machineFree = true;
    bool paused = false;
    bool messageBoxOpen = false;
};

// 2 with the emergency stop latched; 0 outside CNC mode, with the machine
// free, paused or showing a message box; 1 otherwise.
int32_t ComputeServiceLightState(const ServiceLightInput& in);

struct CncBoardMenuInput {
    ServiceLightInput machine;
    bool fiducialMode = false;      // fiducial registration mode
    bool transformActive = false;   // the 2D fiducial transformation
    bool undoStep = false;          // the journal holds a step to undo
    bool redoStep = false;
    bool programRunning = false;
    int materialPoints = 0;
    bool adminMode = false;         // "AdminMode"
    bool enableGcodeFR = false;     // "EnableGcodeFR"
    int itemCount = 0;
    bool compiledProgram = false;
    bool windowSelecting = false;   // a machining window is being selected
    bool windowSet = false;
    bool workAreaActive = false;    // work-area rectangles or regions
    bool mechanicalRegions = false;  // "Use the mechanical layers as regions"
    bool mechanicalCutouts = false;  // "Use the cutouts in the mechanical layers"
};

// One entry of the menu, by its objectName.
struct MenuEntryState {
    const char* name;
    bool visible;
    bool enabled;
    bool checked;
};

// The menu's entries with their captions (in menu order) and the names of
// the submenus they sit in ("" at the top).
struct CncBoardMenuEntry {
    const char* name;
    const char* caption;
    const char* submenu;
    bool checkable;
    bool separatorBefore;
};
const std::vector<CncBoardMenuEntry>& CncBoardMenuEntries();

// CNC idle: service light 0 and the emergency stop not latched.
bool CncIdle(const ServiceLightInput& in);

// Every entry of CncBoardMenuEntries, with its state.
std::vector<MenuEntryState> ComputeCncBoardMenu(const CncBoardMenuInput& in);
