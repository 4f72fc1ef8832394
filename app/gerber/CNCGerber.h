#pragma once

#include <atomic>

// The margin in inches that the layer renderer adds around every layer
// (setting "GerberBorder[in]", 0 .. 0.5); 0.15 until set.
void SetGerberBorderInches(double inches);
double GerberBorderInches();
