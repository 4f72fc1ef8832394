/*
 * Words the limits of the insulation width, and the refusal of a width outside them, in the unit
 * asked for; an empty refusal means that the width is accepted.
 */
#include "app/joblayer/InsulationWidthRange.h"

#include "app/writers/ToolParameters.h"

std::string InsulationWidthRangeText(bool metric) {
    return ToolWidthText(kSmallestInsulationWidth.Inch(), metric) + " to " +
           ToolWidthText(kLargestInsulationWidth.Inch(), metric);
}

std::string InsulationWidthRefusal(Length width, bool metric) {
    if (InsulationWidthComputable(width)) return {};
    return "the insulation width " + ToolWidthText(width.Inch(), metric) +
           " is not a size the insulation paths are computed for (" + InsulationWidthRangeText(metric) + ")";
}
