#pragma once
// The machine dialogs live above the main window: the program installs the
// functions that show them, and the main window calls those.  The open
// machine message box and warm-up window are registered here while they are
// shown, so that a machine error can close them.  GUI thread only.

#include <functional>

class QWidget;

struct MachineDialogRunners {
    // The spindle warm-up (autostart); false when it did not open.
    std::function<bool(QWidget* owner, bool autostart)> warmUp;
    // Move To from the reference point (inches); false when it did not open.
    std::function<bool(QWidget* owner, double x, double y)> moveTo;
};

void SetMachineDialogRunners(MachineDialogRunners runners);
const MachineDialogRunners& InstalledMachineDialogRunners();

void SetOpenMachineMessageBox(QWidget* box);
void SetOpenWarmUpForm(QWidget* form);
QWidget* OpenMachineMessageBox();
QWidget* OpenWarmUpForm();
// Closes both when they are open.
void CloseOpenMachineDialogs();
