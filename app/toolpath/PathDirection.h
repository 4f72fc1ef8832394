#pragma once
// Direction helpers on integer paths used across the tool-path code.

#include <atomic>
#include <cstdint>

#include "app/toolpath/clipping/MvVCalcBIB.h"

// The milling direction of contours (the setting "CDM"): 0 default (each
// path keeps the direction its orientation gives), 1 conventional, 2 climb.
// Set from the settings, read by the contour conversion on worker threads.
extern std::atomic<int32_t> ContourDirection;

// True when the path's signed area is 0 or more (paths under 3 points count as oriented).
bool PathOrientation(const MvVCalcBIB::Path& path);

// destination = source's points last to first, tag words included; the
// destination's old storage is released first.
void CopyPathReversed(const MvVCalcBIB::Path& source, MvVCalcBIB::Path& destination);
