#include "app/ProgramDialogs.h"

#include "app/dialogs/TFormMoveToCoord.h"
#include "app/dialogs/TFormSetup.h"
#include "app/dialogs/TFormWarmUp.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/SettingsDialogHook.h"

namespace {

SettingsDialogOutcome RunSettingsDialog(QWidget* owner) {
    TFormSetup dialog(owner, ProgramMainSettings());
    dialog.exec();
    SettingsDialogOutcome outcome;
    outcome.colorChanges = dialog.ColorChangeCount();
    outcome.machineChanged = dialog.MachineChanged();
    const TFormSetup::MachineSize size = dialog.MachineSizeResult();
    outcome.deskWidthIn = size.xIn;
    outcome.deskHeightIn = size.yIn;
    outcome.deskDepthIn = size.zIn;
    outcome.resolutionDpi = size.resolutionDpi;
    return outcome;
}

}  // namespace

void InstallProgramDialogs() {
    InstallWriterProfileFiles();
    SetSettingsDialogRunner(&RunSettingsDialog);
    MachineDialogRunners machine;
    machine.warmUp = &ShowWarmUpDialog;
    machine.moveTo = &ShowMoveToCoordDialog;
    SetMachineDialogRunners(std::move(machine));
}
