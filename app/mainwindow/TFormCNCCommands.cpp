// Small commands of the main window: the drawing order of the selection and
// the busy depth of long operations on the GUI thread.

#include <QApplication>

#include "app/mainwindow/SelectedFirstOrder.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

bool TFormCNC::ReorderSelectedFirst(bool testOnly) {
    if (ObjectCount < 2) return false;
    std::vector<CNCObj*> table(ObjectTable, ObjectTable + ObjectCount);
    std::vector<CNCObj*> order;
    if (!SelectedFirstOrder(
            table, [](const CNCObj& item) { return item.selected != 0; }, order))
        return false;
    if (testOnly) return true;
    RecordUndoStep(UndoOperation::kSendToBottom2);
    for (int i = 0; i < kMaxObjects + 1; ++i) ObjectTable[i] = i < static_cast<int>(order.size()) ? order[i] : nullptr;
    ObjectCount = static_cast<int>(order.size());
    CountObjectChange();
    for (CNCObj* item : order) item->selected = 0;
    InvalidateBoardView();
    UpdateCaptions(true);
    return true;
}

// The first level disables the window and remembers whether it was enabled;
// only the level that returns the depth to 0 restores it.
// Each begin and end lets the events that are waiting run (RestoreAfterBusy).
void TFormCNC::BeginLongOperation() {
    if (busyDepth_++ == 0) {
        enabledBeforeBusy_ = isEnabled();
        if (!quietBusy_) setEnabled(false);
    }
    RestoreAfterBusy();
}

void TFormCNC::EndLongOperation() {
    if (busyDepth_ == 0) return;
    RestoreAfterBusy();
    if (--busyDepth_ == 0) setEnabled(enabledBeforeBusy_);
}
