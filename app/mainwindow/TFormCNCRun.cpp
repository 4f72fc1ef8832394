// The run control of the CNC panel: the "RUN (G0)" and "Stop" buttons, the
// run state the panel reads, the programs and the process list of CNC mode,
// and the actions queued for the end of a run.

#include <QComboBox>
#include <QProgressBar>
#include <bit>

#include "app/machine/MachineCommandLayer.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"

bool TFormCNC::ProgramRunning() const {
    return MachineFlags().jobRunning;
}

bool TFormCNC::RunCleanUpPhase() const {
    return false;
}

void TFormCNC::ReadRunPanelInput(ControlPanelInput&) const {}

void TFormCNC::RequestRunStop() {
    MachineFlags().stopRequest = true;
}

void TFormCNC::BuildProgramsForCncMode() {
    StandInCall("BuildAllPrograms");
    StandInCall("FillProcessList");
}

void TFormCNC::ComboBoxCNCProcessChange() {
    StandInCall("ComboBoxCNCProcessChange");
}

void TFormCNC::TntSpeedButtonRunG0Click() {
    StandInCall("RunProgram");
    MachineFlags().panelRefresh = true;
}

void TFormCNC::TntSpeedButtonGStopClick() {
    ClearAfterProgramActions();
    const bool running = ProgramRunning();
    if (running) RequestRunStop();
    if (running) Simulator().SimFlush();
    MachineFlags().panelRefresh = true;
}

// ---- after-program actions ---------------------------------------------------

void TFormCNC::SetAfterProgramActions(uint32_t actions) {
    afterProgramActions_ |= actions;
    afterProgramCount_ = std::popcount(afterProgramActions_);
}

void TFormCNC::ClearAfterProgramActions() {
    afterProgramActions_ = 0;
    afterProgramCount_ = 0;
}

void TFormCNC::RunAfterProgramActions() {
    if (afterProgramActions_ == 0 || ProgramRunning()) return;
    if (!MachineFlags().emergencyStop && !MachineFlags().stopRequest && (afterProgramActions_ & 1))
        StandInCall("TntSpeedButtonParkClick");
    ClearAfterProgramActions();
}

intptr_t TFormCNC::OnAfterProgram() {
    if (!MachineFlags().emergencyStop) RunAfterProgramActions();
    ClearAfterProgramActions();
    return 0;
}

void TFormCNC::ServeRunTick() {
    if (ProgramRunning()) ProgressBar->setValue(0);
}
