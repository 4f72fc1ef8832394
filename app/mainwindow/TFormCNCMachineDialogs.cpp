// Machine error reports and the machine dialogs the window opens: the
// warm-up from the machine panel and Move To from the objects pop-up menu.
// The dialogs themselves live above the window and come through the
// installed runners.

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

#include "app/core/ModalBrackets.h"
#include "app/core/qt/WaitCursor.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/MachineErrorTexts.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/SelectionMoves.h"

// A report that arrives while CNC mode is being entered, while the window
// closes or while another report is shown is dropped, not queued.
intptr_t TFormCNC::OnMachineError(uintptr_t code, intptr_t) {
    if (cncEntryDepth_ > 0 || IsProgramClosing() || machineErrorShowing_) return 0;
    machineErrorShowing_ = true;
    const QString text = QString::fromLatin1(MachineErrorText(static_cast<int>(code)));
    CloseOpenMachineDialogs();
    {
        QMessageBox box(QMessageBox::Critical, "Mivra -> Fatal Error", text, QMessageBox::Ok, this);
        box.setObjectName("MachineErrorBox");
        box.exec();
    }
    if (TntSpeedButtonCNCMachine->isChecked()) {
        BeginWaitCursor();
        TntSpeedButtonCNCMachine->setChecked(false);
        ExitCncMode(false);
        EndWaitCursor();
    }
    UpdateCaptions(true);
    UpdateMachineMessagePanel();
    machineErrorShowing_ = false;
    return 0;
}

void TFormCNC::TntSpeedButtonWarmUpClick() {
    if (const auto& warmUp = InstalledMachineDialogRunners().warmUp)
        warmUp(this, false);
    else
        StandInCall("ShowWarmUpDialog");
}

bool TFormCNC::SelectionReferencePoint(double& x, double& y) const {
    double centreY = 0, centreX = 0;
    if (!SelectionRotationCentre(centreY, centreX) || !(view_.dotsPerInch > 0)) return false;
    x = centreX / view_.dotsPerInch;
    y = view_.deskHeightIn - centreY / view_.dotsPerInch;
    return true;
}

void TFormCNC::MoveTo1Click() {
    double x = 0, y = 0;
    if (!SelectionReferencePoint(x, y)) return;
    const DepthScope depth(MainHandlerDepth);
    if (const auto& moveTo = InstalledMachineDialogRunners().moveTo)
        moveTo(this, x, y);
    else
        StandInCall("ShowMoveToCoordDialog");
}

// Only while the machine stands still in CNC mode.
bool TFormCNC::CanSetZPosition() {
    const MachineCommandLayer& layer = MachineLayer();
    return cncMode_ && !homing_ && !layer.MoveInProgress() && !ProgramRunning();
}

void TFormCNC::SetZposition1Click() {
    if (!CanSetZPosition()) return;
    const DepthScope depth(MainHandlerDepth);
    if (const auto& setZ = InstalledMachineDialogRunners().setZ)
        setZ(this);
    else
        StandInCall("ShowSetZDialog");
    MachineFlags().panelRefresh = true;
}

void TFormCNC::CreateMoveToMenuItem() {
    QAction* action = TntPopupMenuObjects->addAction("Move To ...");
    action->setObjectName("MoveTo1");
    connect(action, &QAction::triggered, this, [this] { MoveTo1Click(); });
    connect(TntPopupMenuObjects, &QMenu::aboutToShow, this, [this, action] {
        double x = 0, y = 0;
        action->setEnabled(SelectionReferencePoint(x, y));
    });
}
