#pragma once
// The central line of double-sided boards: the board turns over about it,
// so registration pins and fiducial marks go symmetric to it.  Board Y in
// inches, upwards; the line lies at the desk top of GetDeskTop.

#include <vector>

// Pointers at least this far from the line get three places (5 mm).
constexpr double kCentralLinePinDistance = 0.1968503937007874;

// The Y places of pins for a pointer at `pointerY` with the line at
// `lineY`: the pointer, the line and the mirror of the pointer when the
// pointer is 5 mm or more from the line, else the line alone.
std::vector<double> CentralLinePinPlaces(double lineY, double pointerY);

// The central-line offset that puts the line through board Y `y`, given
// the line's place with offset 0.
double CentralLineOffsetThrough(double lineYAtZero, double y);
