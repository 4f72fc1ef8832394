#pragma once
// The measuring line of the board view without widgets: the deltas, length
// and angle between the anchor and the mouse, and the label's bytes (1, 2
// and 3 select the built-in font's difference, degree and angle glyphs).

#include <string>

// The anchor's X of "no anchor set".
constexpr double kNoMeasureAnchor = -1.23456e78;

struct MeasureGeometry {
    double dx = 0, dy = 0;  // inches; dy grows upward on the screen
    double length = 0;
    double angle = 0;       // degrees
};

// dx = current X − anchor X, dy = anchor Y − current Y (Y counted down from
// the desk top), each 0 below 1e-6 inch; the angle 0 below 0.00005.
MeasureGeometry ComputeMeasureGeometry(double currentX, double currentY, double anchorX, double anchorY);

// The label of measuring state 1 or 2 (line) or 3 (mouse position); deskY
// is the current Y counted down from the desk height.
std::string FormatMeasureLabel(int state, bool millimetres, const MeasureGeometry& g, double currentX, double deskY);
