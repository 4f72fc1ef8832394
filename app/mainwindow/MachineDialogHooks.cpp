/*
 * Keeps the installed dialog functions and the two open machine windows in function-local statics,
 * built on first use.
 */
#include "app/mainwindow/MachineDialogHooks.h"

#include <QPointer>
#include <QWidget>
#include <cstdio>

#include "app/core/qt/InfoTips.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

MachineDialogRunners& Runners() {
    static MachineDialogRunners runners;
    return runners;
}

// A QPointer turns null when its widget is destroyed, so a window that is gone is never closed
// again.
QPointer<QWidget>& MessageBoxSlot() {
    static QPointer<QWidget> box;
    return box;
}

QPointer<QWidget>& WarmUpSlot() {
    static QPointer<QWidget> form;
    return form;
}

}  // namespace

// At a resolution of 1000, 500 steps on axis "Z" give "  Z = 0.5000  ". Overlong names are cut to
// fit the buffer.
std::string ReportSetZValue(const char* axisName, int32_t steps) {
    char text[96];
    std::snprintf(text, sizeof text, "  %s = %.4f  ", axisName, steps / ProgramMainSettings().machineResolutionDpi);
    ShowInfoTip(13002, 1300, "%s", text);
    return text;
}

void SetMachineDialogRunners(MachineDialogRunners runners) {
    Runners() = std::move(runners);
}

const MachineDialogRunners& InstalledMachineDialogRunners() {
    return Runners();
}

void SetOpenMachineMessageBox(QWidget* box) {
    MessageBoxSlot() = box;
}

void SetOpenWarmUpForm(QWidget* form) {
    WarmUpSlot() = form;
}

QWidget* OpenMachineMessageBox() {
    return MessageBoxSlot().data();
}

QWidget* OpenWarmUpForm() {
    return WarmUpSlot().data();
}

void CloseOpenMachineDialogs() {
    if (QWidget* box = OpenMachineMessageBox()) box->close();
    // Looked up only after the box has closed, in case closing it destroyed this window too.
    if (QWidget* form = OpenWarmUpForm()) form->close();
}
