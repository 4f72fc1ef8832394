/*
 * Tells orientation by the sign of a path's area and reverses paths, in place when both arguments
 * are one object, since clearing the destination would empty the source.
 */
#include "app/toolpath/PathDirection.h"

std::atomic<int32_t> ContourDirection{1};

bool PathOrientation(const MvVCalcBIB::Path& path) {
    return MvVCalcBIB::PathArea(path) >= 0;
}

void CopyPathReversed(const MvVCalcBIB::Path& source, MvVCalcBIB::Path& destination) {
    if (&source == &destination) {
        MvVCalcBIB::ReversePath(destination);
        return;
    }
    MvVCalcBIB::Path().swap(destination);
    if (source.empty()) return;
    destination.assign(source.rbegin(), source.rend());
}
