#pragma once
// The relations between the apertures of one analysis: outlines that touch
// or cross within `nestingTolerance`, and outlines that lie inside another.
// Neither is an aperture that prints on its own, so each gets a relation
// note (result "Error / Not evaluated"): "Boundary contact with C….", and
// "Nesting relation with C…." naming its `container`, the smallest-area
// outline that holds it.  Contours of an excluded role and those whose
// outline was rejected take no part.

#include "app/stencil/StencilReport.h"

namespace StencilReport {

constexpr char kBoundaryContactReason[] = "Boundary contact";
constexpr char kNestingReason[] = "Nesting relation";

// Runs after every contour is prepared and analysed, before grouping.  A
// sweep over the contours ordered by their low edge along X or Y, whichever
// meets fewer pairs, compares only pairs whose boxes (grown by the
// tolerance) overlap.  Notes follow in the order
// of the other contour's index, whatever order the sweep met them in; a
// contour touching more outlines than its notes can name keeps as many of
// them as it can name.
void RelateContours(Analysis& analysis);

}  // namespace StencilReport
