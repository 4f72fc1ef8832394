#pragma once
// What the object table shares with the main window: the current view
// record, the settings the items read, the flags of an undo restore and of
// suspended drawing, the highlighted item, the change count, the rub-out
// region totals and the repaint of an item's rectangle.  The main window sets
// them; without it (tools, tests) they keep their neutral values.  All of
// them belong to the GUI thread.

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/geometry/ViewRecord.h"

class CNCObj;

// The board view's current view record; items copy it.
extern ViewRecord CurrentViewRecord;
// Rises with every change of the table or of an item's placement, regions or
// tool paths; the main window resets it when it saves the project.
extern std::atomic<int32_t> ObjectChangeCount;
// Rises with the change count and never goes back (a save or a load resets
// only the count): what was computed from the table at one value still
// holds while it stays.
extern std::atomic<uint64_t> ObjectChangeSerial;
// The item last hit under the mouse; cleared when that item goes.
extern CNCObj* HighlightedObject;
// Set while an undo or redo snapshot is applied: loaded records re-attach to
// the live items.
extern bool UndoRestoreActive;
// While set, items draw nothing.
extern bool DrawingSuspended;
// "Border[in]" less "GerberBorder[in]", inches (the Gerber border itself is
// the Gerber layer's process-wide setting, GerberBorderInches).
extern double BoardBorderInch;
// The preview size every layer load receives.
extern int32_t CurrentPreviewSize;
// Raised by the regions of every layer the project loader loads anew.
extern int32_t RubOutRegionTotals[2];

// Repaints the board over an item's rectangle; null does nothing.
void SetObjectRepaint(std::function<void(CNCObj&)> repaint);
void RepaintObject(CNCObj& item);

inline void CountObjectChange() {
    ObjectChangeCount.fetch_add(1, std::memory_order_relaxed);
    ObjectChangeSerial.fetch_add(1, std::memory_order_relaxed);
}
