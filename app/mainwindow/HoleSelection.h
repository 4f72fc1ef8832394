#pragma once
// What the main window keeps of the hole selection and the work-area region
// picking of the R key: the rubber-band rectangles that select drill hits
// (TRectSelect), the pending rectangle of a drag, the modes and their XOR
// overlays; and the window-free texts of the hole commands.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow/BoardEditState.h"
#include "app/writers/WorkAreaSelection.h"

class TDrill;
struct SelectedHoleSize;

// One R-key rectangle mode: on while the key is held (or until the drag
// that began under it ends), a pending rectangle in board inches while the
// button is down.
struct RegionPickMode {
    bool on = false;
    bool endOnRelease = false;
    bool dragging = false;
    BoardPoint a{0, 0}, b{0, 0};
};

struct HoleSelectionState {
    std::unique_ptr<TRectSelect> rectangles;  // none until the first hole pick
    bool fiducial = false;                    // Ctrl was held when the picking began
    RegionPickMode holes;                     // CAM mode: hole rectangles
    RegionPickMode regions;                   // CNC mode: work-area regions
    XorOverlay holeOverlay;
    XorOverlay contourOverlay;
    std::vector<TDrill*> edited;  // the drill data the last edit changed
};

// The selected sizes as the delete question lists them: the heading, one
// line per size ("%.3fmm (%.4f\") - #%i" in millimetre display, else
// "%.4f\" (%.3fmm) - #%i") until the text passes 8,064 characters, then
// "Total: %i holes" over every selected hole.
std::string DeleteHolesQuestion(const std::string& heading, const std::map<int64_t, SelectedHoleSize>& sizes,
                                bool millimetres);
