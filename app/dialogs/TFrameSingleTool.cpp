/*
 * Adapts the shared tool panel to a parent dialog: panel callbacks become numbered messages, and
 * records are copied from and to the parent's slot array. LoadTool fixes the slot that StoreTool
 * later writes.
 */
#include "app/dialogs/TFrameSingleTool.h"

#include <QMetaObject>

#include "app/dialogs/SingleToolPanel.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/writers/MachineProfile.h"

TFrameSingleTool::TFrameSingleTool(QWidget* parent) : SingleToolPanel(parent, true) {
    setObjectName("FrameSingleTool1");
    // Called directly, so the parent acts before painting goes on. toParent is tested at each call
    // because it may be set after construction.
    painted = [this](double) {
        if (toParent) toParent(UM_TOOLFRAME_PAINTED);
    };
    diameterChanged = [this] { Post(UM_TOOLFRAME_DIAMETER_CHANGED); };
    okClicked = [this] { Post(UM_TOOLFRAME_OK); };
    selectToolClicked = [this] { SelectToolFromTable(ToolTableFilterOf(kind_) | kToolTableAddFlag, 0); };
}

// The queued call reaches the parent after the current handler has returned, and Qt drops it if
// the frame is destroyed first.
void TFrameSingleTool::Post(int message) {
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (toParent) toParent(message);
        },
        Qt::QueuedConnection);
}

void TFrameSingleTool::SetKind(SingleToolKind kind) {
    kind_ = kind;
    switch (kind) {
        case SingleToolKind::kRubOut:
            Configure(MillingTypeList(), kOperationRubout);
            break;
        case SingleToolKind::kCut:
            Configure(CuttingTypeList(), kOperationCut);
            SetPictureShown(false);
            break;
        case SingleToolKind::kInsulation:
        case SingleToolKind::kMarkingDrill:
        case SingleToolKind::kDrillEntryPoint:
        case SingleToolKind::kFinalCut:
            Configure(MillingTypeList(), kOperationRoute);
            break;
    }
    ResetChanges();
}

void TFrameSingleTool::LoadTool(const ToolSlotArray& slots, int index) {
    if (index < 0 || index >= static_cast<int>(slots.size())) return;
    index_ = index;
    // The kind is configured before the record is loaded into the panel.
    SetKind(kind_);
    LoadRecord(slots[static_cast<size_t>(index)].tool);
}

void TFrameSingleTool::StoreTool(ToolSlotArray& slots) const {
    // Before the first successful LoadTool the index is -1, so nothing is written.
    if (index_ < 0 || index_ >= static_cast<int>(slots.size())) return;
    slots[static_cast<size_t>(index_)].tool = Record();
}
