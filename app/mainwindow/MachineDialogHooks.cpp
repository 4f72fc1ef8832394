#include "app/mainwindow/MachineDialogHooks.h"

#include <QPointer>
#include <QWidget>

namespace {

MachineDialogRunners& Runners() {
    static MachineDialogRunners runners;
    return runners;
}

QPointer<QWidget>& MessageBoxSlot() {
    static QPointer<QWidget> box;
    return box;
}

QPointer<QWidget>& WarmUpSlot() {
    static QPointer<QWidget> form;
    return form;
}

}  // namespace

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
    if (QWidget* form = OpenWarmUpForm()) form->close();
}
