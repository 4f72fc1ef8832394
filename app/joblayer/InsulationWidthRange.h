#pragma once
// The insulation widths (slot 0's diameter, the width every copper layer is
// isolated with) the isolation paths are computed for.  The lower bound is
// fixed: the computation is not proven below it.  A layer refuses to
// compute with a width outside; the window and the commands ask the same
// rule before they give a width.

#include <string>

#include "app/core/Length.h"

constexpr Length kSmallestInsulationWidth = Length::FromMil(2.95);
constexpr Length kLargestInsulationWidth = Length::FromMil(250.000001);

constexpr bool InsulationWidthComputable(Length width) {
    return width >= kSmallestInsulationWidth && width <= kLargestInsulationWidth;
}

// "0.075 mm to 6.350 mm" or "2.95 mil to 250.00 mil".
std::string InsulationWidthRangeText(bool metric);
// Why a layer does not compute with `width`; empty when it does.
std::string InsulationWidthRefusal(Length width, bool metric);
