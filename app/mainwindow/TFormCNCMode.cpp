// The switch between CAM mode (object tree and import buttons) and CNC mode
// (machine panel, program editor and process list): entering connects the
// controller and builds the programs; leaving stops a running program,
// switches spindle and vacuum off and disconnects.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QProgressBar>
#include <QToolButton>

#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyConsoles.h"
#include "app/core/ModalBrackets.h"
#include "app/core/ProcessEnvironment.h"
#include "app/geometry/ViewRecord.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/PickAndPlaceWindowHooks.h"
#include "app/mainwindow/ProcessPriority.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectJobs.h"
#include "app/project/UndoJournal.h"
#include "app/virtualprinter/SpoolWatcher.h"
#include "app/writers/EntryPointDrill.h"

namespace {

constexpr int kQueueHighWater = 200;

// The wait cursor for one scope of the GUI thread.
struct WaitCursorScope {
    WaitCursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursorScope() { QApplication::restoreOverrideCursor(); }
};

void SetObjectButtonEnabled(QWidget* window, bool enabled) {
    if (auto* button = window->findChild<QToolButton*>("TntSpeedButtonArrow")) button->setEnabled(enabled);
}

}  // namespace

void TFormCNC::TntSpeedButtonCNCMachineClick() {
    DepthScope handler(MainHandlerDepth);
    DepthScope generation(ProgramGenerationDepth);
    ToggleCncMode();
}

void TFormCNC::ToggleCncMode() {
    if (PickAndPlaceWindow().close) PickAndPlaceWindow().close();
    ClearAfterProgramActions();
    EndMeasure();
    // Items whose settings changed since their last computation are
    // computed again before their programs are built.
    if (!cncMode_ && RecalculateAllObjects()) RecomputeAllProcesses(true);
    SwitchCncMode();
    UpdateMachineMessagePanel();
    if (cncMode_) {
        SetProcessPriority(ProcessPriorityOf(ProgramMainSettings().ppc));
    } else {
        SetProcessPriority(ProcessPriority::kNormal);
        FreeEntryPointLists();
    }
}

void TFormCNC::SwitchCncMode() {
    MachineCommandLayer& layer = MachineLayer();
    if (TntSpeedButtonCNCMachine->isChecked()) {
        Simulator().SimSetSoftLimits();
        ClearUndoHistory();
        WaitCursorScope wait;
        chaseMouse_ = false;
        // Reports of the initialisation are the entry's own to give.
        DepthScope entry(cncEntryDepth_);
        const int connection = layer.CNCMachineInitialize(true);
        UpdateJogDistanceMode();
        bool enter = true;
        ExportProgramsForCncMode(enter);
        if (!enter) {
            // Export only: the button goes back up.
            TntSpeedButtonCNCMachine->setChecked(false);
            UpdateCaptions(true);
            return;
        }
        EnterCncMode(connection != 2);
    } else {
        ExitCncMode(false);
    }
    UpdateCaptions(true);
    if (TntSpeedButtonCNCMachine->isChecked() != cncMode_) TntSpeedButtonCNCMachine->setChecked(cncMode_);
}

bool TFormCNC::SetCncMode(bool mode, bool force) {
    if (mode == cncMode_ && !force) return true;
    // CNC mode holds one request that the system not throttle the program.
    if (mode != cncMode_) SetPowerThrottlingOff(mode);
    cncMode_ = mode;
    MachineFlags().cncMode = mode;
    SetSpoolWatcherCncMode(mode);
    // The board drawing turns the bottom side over while in CNC mode.
    BoardView.CncModeActive = mode;
    const bool oldStyle = ProgramMainSettings().guiOldStyle;
    PanelNC_L->setVisible(mode);
    PanelNC_R->setVisible(mode);
    PanelTools_L->setVisible(!mode);
    TntSpeedButtonShowGerberData->setVisible(mode && oldStyle);
    ArrangeToolPanels(!mode, oldStyle && (!mode || TntSpeedButtonShowGerberData->isChecked()));
    return true;
}

void TFormCNC::EnterCncMode(bool freshConnection) {
    WaitCursorScope wait;
    MachineCommandLayer& layer = MachineLayer();
    SetCncMode(true, false);
    EndMechanicalEdit();
    homing_ = false;
    ZoomToFit();
    if (freshConnection) layer.DoEmStop(false);
    UpdateJogDistanceCaptions();
    InvalidateBoardView();
    MachineFlags().panelRefresh = true;
    MachineFlags().debugInfo = CheckBoxDebugInfo->isChecked();
    SetObjectButtonEnabled(this, false);
    if (freshConnection) {
        MachineFlags().emergencyStop = false;
        SetPauseButton(false);
        SetEmergencyStop(false);
        MachineFlags().homed = false;
        // A fresh console; the word on the tool-change file, which the start
        // wrote long before, is said again after it.
        consoleBacklog_.FlushTo(logConsole_);
        if (logConsole_) logConsole_->WindowMessage(UM_TTY_CLEAR, 0, nullptr);
        LoadToolChangeProcedure();
    }
    ComboBoxCNCProcessChange();
    ProgressBarFIFO->setRange(0, kQueueHighWater);
    ProgressBarFIFO->setValue(0);
    UpdateSpindleRange();
    UpdatePositionLabels(true);
    UpdateControlPanel();
}

void TFormCNC::ExitCncMode(bool emergency) {
    if (!cncMode_) return;
    WaitCursorScope wait;
    MachineCommandLayer& layer = MachineLayer();
    Clock& clock = layer.LayerClock();
    SetPauseButton(true);
    layer.CNCMachineRequestPause(true);
    clock.SleepMs(200);
    if (const auto& closeAbout = InstalledMachineDialogRunners().closeAbout) closeAbout();
    RequestRunStop();
    Simulator().SimFlush();
    // The run's clean-up ends first, so the requests below are carried out
    // at once instead of being parked for a run that is over.
    if (runner_) runner_->WaitUntilFinished();
    layer.CNCMachineWaitMotionEnd();
    layer.CNCMachineReadStatus();
    clock.SleepMs(100);

    SetPauseButton(false);
    layer.CNCMachineRequestPause(false);
    layer.CNCMachineRequestSpindle(false);
    if (emergency || homing_ || layer.MoveInProgress()) layer.DoEmStop(true);
    layer.CNCMachineRequestSpindle(false);
    layer.CNCMachineRequestMist(false);
    clock.SleepMs(300);
    layer.CNCMachineDisconnect(!emergency);

    homing_ = false;
    MachineFlags().stopRequest = false;
    UpdateControlPanel();
    SetCncMode(false, false);
    LeaveCncModeAids();
    SetObjectButtonEnabled(this, true);
    programSlots_.FreeProgramTexts();
    UpdateControlPanel();
}

void TFormCNC::TntSpeedButtonShowGerberDataClick() {
    if (!ProgramMainSettings().guiOldStyle) return;
    ArrangeToolPanels(!cncMode_, TntSpeedButtonShowGerberData->isChecked());
}
