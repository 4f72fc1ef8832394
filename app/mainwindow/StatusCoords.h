#pragma once
// The coordinate panels of the status bar as text: the mouse's board point
// and its distance from the measurement's start.  Inches in, millimetres
// shown as inches × 25.4; inch values get five decimals when the machine
// resolves more than 10,000.1 steps per inch, else four.

#include <string>

// "X%5.3f, Y%5.3f" in millimetres, "X%5.5f, Y%5.5f" or "X%5.4f, Y%5.4f" in
// inches.
std::string FormatStatusPoint(double x, double y, bool mm, double machineResolution);

// The deltas and the distance; the distance is taken first, then a delta
// below 1e-6 in magnitude is shown as 0.
std::string FormatStatusDeltas(double dx, double dy, bool mm, double machineResolution);

// Y from the desk's bottom edge of a desk-top-relative Y: the desk top in
// machine steps less the point's whole steps, in inches.
double DeskBottomY(double deskHeightIn, double topRelativeY, double machineResolution);
