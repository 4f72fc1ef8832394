#pragma once
// Direction helpers on integer paths used across the tool-path code.

#include "app/toolpath/clipping/MvVCalcBIB.h"

// True when the path's signed area is 0 or more (paths under 3 points count as oriented).
bool PathOrientation(const MvVCalcBIB::Path& path);

// destination = source's points last to first, tag words included; the
// destination's old storage is released first.
void CopyPathReversed(const MvVCalcBIB::Path& source, MvVCalcBIB::Path& destination);
