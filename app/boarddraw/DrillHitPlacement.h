#pragma once
// Where the board canvas draws a drill layer's holes.

class CNCVector;

// A hole point (layer units) in view pixels before the screen rotation, not
// rounded: the point the hole drawing rounds.
void HoleViewPoint(const CNCVector& layer, double x, double y, double* px, double* py);
