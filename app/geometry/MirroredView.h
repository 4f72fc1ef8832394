#pragma once
// Layers drawn mirrored on the board view: the bottom side while the main
// window is in CNC mode (the board is turned over on the machine), and every
// layer while the pick-and-place window shows the bottom side.  A mirrored
// layer's dot Y is drawn at MirroredViewBase − Y.

#include <cstdint>

#include "app/geometry/DeskMargins.h"
#include "app/geometry/ViewRecord.h"

// paletteIndex: 1 for a bottom-side layer, as the board view hands it on.
inline bool DrawnMirrored(int32_t paletteIndex) {
    return (BoardView.CncModeActive && paletteIndex == 1) || BoardView.PickAndPlaceShowsBottom;
}

// Dots: the extended desk's height and the view's mirror height.
inline double MirroredViewBase(const ViewRecord& view) {
    return ExtendedDeskHeight * view.ViewResolution + view.ViewMirrorHeight;
}
