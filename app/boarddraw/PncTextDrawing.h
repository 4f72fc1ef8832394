#pragma once
// A layer's vector-text program on the board canvas: a tool-width pass
// (pen as wide as the tool) and, when the tool is wider than two pixels and
// the view asks for centre lines, a thin centre-line pass.

class CNCVector;

void DrawPncProgram(CNCVector& layer);
// One pass over every stroke path, each drawn as one polyline.
void DrawPncPass(CNCVector& layer, bool toolWidthPass);
