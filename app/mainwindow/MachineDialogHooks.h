#pragma once
// The machine dialogs live above the main window: the program installs the
// functions that show them, and the main window calls those.  The open
// machine message box and warm-up window are registered here while they are
// shown, so that a machine error can close them.  GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "app/mainwindow/ProjectToolsJob.h"

class QWidget;

struct MachineDialogRunners {
    // The spindle warm-up (autostart); false when it did not open.
    std::function<bool(QWidget* owner, bool autostart)> warmUp;
    // Move To from the reference point (inches); false when it did not open.
    std::function<bool(QWidget* owner, double x, double y)> moveTo;
    // "Project Tools" over the job state, modally; cancel as the dialog
    // takes it (null hides Continue and Cancel).
    std::function<void(QWidget* owner, uint8_t* cancel, const ProjectToolsJob& job)> projectTools;
    // The job's tools counted with and without a tool-changer holder.
    std::function<void(const ProjectToolsJob& job, int32_t* held, int32_t* unheld)> countProjectTools;
    // The about box (shown the same way, from the main menu).
    std::function<bool(QWidget* owner)> about;
    // Closes the about box when it is open.
    std::function<void()> closeAbout;
    // "Set Z position", modally.
    std::function<void(QWidget* owner)> setZ;
};

// The balloon tip of a newly set position register (the machine icon,
// 1.3 s): "  %s = %.4f  " of the axis name and steps / machine resolution;
// the text shown.
std::string ReportSetZValue(const char* axisName, int32_t steps);

void SetMachineDialogRunners(MachineDialogRunners runners);
const MachineDialogRunners& InstalledMachineDialogRunners();

void SetOpenMachineMessageBox(QWidget* box);
void SetOpenWarmUpForm(QWidget* form);
QWidget* OpenMachineMessageBox();
QWidget* OpenWarmUpForm();
// Closes both when they are open.
void CloseOpenMachineDialogs();
