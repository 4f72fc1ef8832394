#pragma once
// The output transform of the move writers: layer dots to machine inches
// (scale, output shift, origin, global shift, the top side's Y flip or the
// bottom side's offset) and back.  Rotation is not part of it: points are
// rotated before they are handed to a move writer.

class CNCVector;

double OutputXInch(const CNCVector& layer, double x);
double OutputYInch(const CNCVector& layer, double y);
double LayerXFromOutput(const CNCVector& layer, double inchX);
double LayerYFromOutput(const CNCVector& layer, double inchY);

// The extent of a box of layer dots (rotated with the layer) in machine
// inches, corners ordered: out = {x0, y0, x1, y1}.
void OutputBoxInch(const CNCVector& layer, double minX, double minY, double maxX, double maxY, double out[4]);
