#pragma once
// The common frame of one import: the union box of the layers made from one
// set of files, in inches, written into every item of the set.  An item's
// extent and view size are then taken from the frame, so the layers of one
// board keep their places relative to each other when moved or placed.

#include <vector>

class CNCObj;

// Folds each item's vector layers, vector drawing and drill data into one box
// (dots at dotsPerInch), writes it in inches as the frame (textMinX ..
// textMaxY) of every item and recomputes their views.  Null items are
// skipped.  False, and nothing written, when the box is empty.
bool ShareImportFrame(const std::vector<CNCObj*>& items, double dotsPerInch);
