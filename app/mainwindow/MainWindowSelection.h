#pragma once
// What the rotate and move-to dialogs ask of the main window: turn or shift
// the selected items and redraw.  False when there is no main window or no
// item was changed.

#include "app/objects/SelectionMoves.h"

// angle in radians, + clockwise on the board.
bool RotateSelectedObjects(double angle);
bool MoveSelectedObjects(BoardOffset offset);
