/*
 * Keeps the desk margins in inches as process-wide values and derives the usable extents from
 * them. Loading reads the settings, limits two of them and passes the widths to SetDeskMargins,
 * which rewrites all four margins together, so the getters are meaningful only once the desk size
 * is set too.
 */
#include "app/geometry/DeskMargins.h"

#include <algorithm>

double ExtendedDeskX = 4.0;
double ExtendedDeskY = 2.0;
double ExtendedDeskHeight = 0.0;
double DeskMarginLeft = 1.5;
double DeskMarginRight = 0.5;
double DeskMarginBottom = 0.75;
double DeskMarginTop = 0.75;
double DeskWidth = 0.0;
double DeskHeight = 0.0;
double DeskDepth = 0.0;
double CentralLineOffsetY = 0.0;

namespace {

// Above the limit becomes the limit; anything not at least 0 (NaN too) 0.
double Limited(double value, double limit) {
    if (value > limit) return limit;
    return value >= 0 ? value : 0.0;
}

}  // namespace

void LoadExtendedDeskSettings(const DeskSettingReader& read) {
    // The current value serves as the default, so a missing key keeps it.
    ExtendedDeskY = Limited(read("ExtendedDeskY[in]", ExtendedDeskY), 20.0);
    const double width = Limited(read("ExtendedDesk[in]", ExtendedDeskX), 50.0);
    ExtendedDeskHeight = read("ExtendedDeskHeight[in]", 0.0);
    SetDeskMargins(width, ExtendedDeskHeight);
}

void SetDeskMargins(double extendedWidth, double extendedHeight) {
    ExtendedDeskX = extendedWidth;
    // An extension of 4 gives a left margin of 5.5 and a right one of 4.5.
    DeskMarginLeft = extendedWidth + 1.5;
    DeskMarginRight = extendedWidth + 0.5;
    DeskMarginBottom = 0.75;
    DeskMarginTop = extendedHeight + 0.75;
}

void UpdateDeskMargin() {
    DeskMarginBottom = 0.75;
}

double GetDeskUsableWidth() {
    return DeskWidth - (DeskMarginLeft + DeskMarginRight);
}

double GetDeskUsableHeight() {
    return DeskHeight - (DeskMarginBottom + DeskMarginTop);
}

double GetExtendedDeskOffset() {
    return 0.0;
}

double GetDeskMarginY() {
    // An offset of 5 gives -3, one of -1 gives 1.
    return std::clamp(-CentralLineOffsetY, -3.0, 3.0);
}
