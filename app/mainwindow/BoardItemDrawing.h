#pragma once
// How the board paint draws one item: its layer's copper, filled, at the
// item's place in the view.  The paint calls it once per item and pass.

#include "app/geometry/ViewRecord.h"

class CNCObj;
class CanvasDevice;
struct BoardViewState;

// The view record of a paint on this canvas: scale, origin and scroll of the
// view state, filled drawing.
// The record's flags are the draw-mode word; mirrored layers turn over about
// the central line at board Y `centralLineYIn`.
ViewRecord PaintViewRecord(const BoardViewState& view, CanvasDevice* canvas, uint32_t drawMode, double centralLineYIn);
// Draws the item's job layer on the record's canvas as the draw-mode word
// asks: copper, tool paths, forced insulation, rub-out, drill holes; false
// when it has nothing to draw.
bool DrawBoardItem(CNCObj& item, const ViewRecord& record);
