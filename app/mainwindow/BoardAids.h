#pragma once
// What the main window draws on the board beside the items: the material
// area, the fiducial registration hint, the machining window, the G-code
// path of a program and the user coordinate system.  The XOR ones keep the
// shapes they drew (BoardEditState), so erasing restores the pixels.

#include <cstdint>

#include "app/boarddraw/GCodePathDrawing.h"
#include "app/mainwindow/BoardEditState.h"
#include "app/mainwindow/MaterialArea.h"

class CanonRecordList;

// Program codes by board side.
constexpr uint32_t kTopSideProgramCodes = 0x8AA95;
constexpr uint32_t kBottomSideProgramCodes = 0x11552A;

struct FiducialState {
    bool mode = false;  // registration mode
    int32_t step = 0;   // 1: the first point is taken
    double firstX = 0, firstY = 0;
    double candidateX = 0, candidateY = 0;
    bool hintValid = false;
    bool programSide = false;  // false top, true bottom
};

struct MachiningWindowState {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // board inches
    bool defined = false;
    bool selecting = false;
};

struct BoardAids {
    MaterialArea material;
    XorOverlay materialOutline;
    FiducialState fiducial;
    XorOverlay fiducialHint;
    MachiningWindowState window;
    XorOverlay machiningFrame;
    UserCoordinateSystem ucs;
    CanonRecordList* shownProgram = nullptr;  // a loaded program drawn in colour set 1 (not owned)
    CanonRecordList* runPath = nullptr;       // the processed path of the running program (not owned)
    int runPathEnd = INT32_MAX;      // records of runPath drawn: the ones processed
};
