/*
 * Turns a pixel position near an edge into a shift: in a 410-pixel view, 5 gives 205 and 405 gives
 * -205.
 */
#include "app/mainwindow/ViewServices.h"

namespace {

constexpr int kEdgePixels = 10;

}  // namespace

int MachineInViewShift(int position, int extent) {
    if (position < kEdgePixels) return (extent - kEdgePixels) / 2 - position + kEdgePixels;
    if (position >= extent - kEdgePixels) return (extent - kEdgePixels) / 2 - position;
    return 0;
}
