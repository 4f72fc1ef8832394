// What the main window does after a project's records were read: every
// item's computation again (one per shared layer, on the item threads,
// then joined), the forced-insulation switch, and the raster resolution
// the layers render at.

#include <QToolButton>
#include <set>

#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/MainWindowToolHost.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr const char* kForcedInsulationButton = "TntSpeedButtonForcedInsulation";

}  // namespace

// Items that share a layer start its computation once: a layer computes on
// one thread at a time.
bool TFormCNC::RecomputeAllProcesses(bool progress) {
    const bool shown = progress && ProgressWindowSuppressDepth == 0;
    if (shown) ShowProcessForm(this);
    toolHost_->InitToolSlotTable();
    std::set<const CNCObject*> started;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->Layer() || !started.insert(item->Layer()).second) continue;
        item->Calculate();
    }
    FinishObjectJobs();
    SetAllToolEnables(100);
    UpdateObjectInfo();
    toolHost_->InitToolSlotTable();
    if (shown) HideProcessForm();
    return true;
}

void TFormCNC::FinishObjectJobs() {
    ::FinishObjectJobs();
}

bool TFormCNC::ForcedInsulationOn() const {
    const auto* button = findChild<QToolButton*>(kForcedInsulationButton);
    return button && button->isChecked();
}

void TFormCNC::ResetForcedInsulation() {
    if (auto* button = findChild<QToolButton*>(kForcedInsulationButton)) button->setChecked(false);
    WriterGlobals.Programs.ForcedInsulation = false;
}

// The button toggles: the button's own click has toggled it already, a call
// from code toggles it here.
void TFormCNC::TntSpeedButtonForcedInsulationClick() {
    auto* button = findChild<QToolButton*>(kForcedInsulationButton);
    if (!button || CncMode()) return;
    button->setChecked(!button->isChecked());
    ForcedInsulationToggled();
}

// Forced insulation is computed with the joined result of copper and T1.
// Outside a long operation (a load recomputes afterwards) the items are
// computed again at once.
void TFormCNC::ForcedInsulationToggled() {
    // In CNC mode the programs in use were built with the state before.
    if (CncMode()) {
        if (auto* button = findChild<QToolButton*>(kForcedInsulationButton))
            button->setChecked(WriterGlobals.Programs.ForcedInsulation);
        return;
    }
    const bool on = ForcedInsulationOn();
    WriterGlobals.Programs.ForcedInsulation = on;
    if (!IsLongOperationRunning()) RecomputeAllProcesses(true);
    UpdateObjectInfo();
    InvalidateBoardView();
}

void TFormCNC::ConnectForcedInsulationButton() {
    auto* button = findChild<QToolButton*>(kForcedInsulationButton);
    if (!button) return;
    button->setCheckable(true);
    connect(button, &QToolButton::clicked, this, [this] { ForcedInsulationToggled(); });
}
