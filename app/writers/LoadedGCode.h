#pragma once
// A loaded G-code program (TGCode) written back in the board's placement:
// CNCVector::WriteLoadedGCode (declared with the layer) and the tool change
// block of such programs.  The placement of a record point is the one the
// drill hits use, so that both land on the same machine point.

#include <cstdint>

class CNCVector;

// One line "[N]<stop>T<tool + offset><change> S<speed>" when the tool
// differs from the last one, then "[N]<start>" when a start text is set.
// Nothing is written when the tool is the last one, but the speed is
// remembered all the same.
void WriteToolChangeBlock(int32_t tool, double speed);

// A record point (inches) as layer dots: times the resolution, plus the
// layer's position, turned with the layer's rotation.
void PlaceLoadedPoint(const CNCVector& layer, double xInch, double yInch, double* x, double* y);
