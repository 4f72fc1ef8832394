#pragma once
// The registration pins of the machine table and where items go between
// them.  Pin places are 0.0001-inch units from the desk's usable corner
// (Y down from the top); pin-list places are board inches (Y up).  Only
// enabled pins without the skip flag count.

#include <cstdint>
#include <vector>

#include "app/mainwindow/TackList.h"

struct RegistrationPin {
    int32_t x = 0, y = 0;  // 0.0001 inch
    int32_t skip = 0;
    int32_t enabled = 1;
};

// The pin table of the desk's markers: one pin per registration-pin marker,
// enabled while the marker is shown (a hidden pin is not set in the desk;
// thumbtacks are no pins).  A marker's Y counts up from the usable bottom,
// a pin's down from the usable top.
std::vector<RegistrationPin> RegistrationPinTable(const std::vector<TackRecord>& markers, double usableHeightIn);

struct PinPlace {
    double x = 0, y = 0;  // board inches
};

// The counted pins ordered by X; with fewer than two, the two ends of the
// desk's centre line instead.  `pinsPresent` says which.
std::vector<PinPlace> BuildPinList(const std::vector<RegistrationPin>& pins, double usableWidthIn,
                                   double usableHeightIn, double deskTopIn, bool& pinsPresent);

// Where items of `widthIn` go: the midpoint of the first pin and the first
// pin farther from it than the width.  `skipped` counts the pins passed
// over; false when pins are present and none is farther (the items then
// stay where they are).
bool PinTarget(const std::vector<PinPlace>& list, bool pinsPresent, double widthIn, double deskTopIn, PinPlace& target,
               int& skipped);

// Scope flags of CheckRegistrationPins.
constexpr int kPinScopeItem = 1;
constexpr int kPinScopeAll = 2;
constexpr int kPinScopeSelected = 4;
constexpr int kPinScopeGroup = 8;
constexpr int kPinScopeKeepX = 0x10;
