#pragma once
// The moves every path writer of a layer shares with the contour writer
// (points in layer dots, rotated; depth and heights of the current
// operation).

class CNCVector;

// A rapid to the rapid height where the tool is, when its place is known.
void LiftToolInPlace(CNCVector& layer);
// The part of a segment inside the machining window (clipped in machine
// inches, back in dots), cut: its ends exchanged when the tool (within half
// a dot) is at its end, a new approach unless the pen is down and the tool
// at its start, then the feed.  False, the pen up, when none of it is inside.
bool CutClippedSegment(CNCVector& layer, double x1, double y1, double x2, double y2, bool& penDown, double feed,
                       double plunge, bool registerPoint);
