/*
 * Connects the machine layer to the main window and the Qt application. Errors and the end of a
 * run are posted as window messages, and positions go into a queue, while console text and the
 * running check go straight to the window object. The window is held by reference, so it must
 * outlive this host.
 */
#include "app/mainwindow/MainWindowMachineHost.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>

#include "app/consoles/TtyConsoles.h"
#include "app/machine/PositionQueue.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/TFormCNC.h"

void MainWindowMachineHost::LogConsole(std::string_view text) {
    window_.ConsoleBacklog().Write(text);
}

bool MainWindowMachineHost::IsGCodeRunning() {
    return window_.ProgramRunning();
}

void MainWindowMachineHost::PostMachineError(int code, int value) {
    PostToMainWindow(UM_MACHINE_ERROR, static_cast<uintptr_t>(code), value);
}

// The fourth coordinate is dropped, as the queue takes three.
void MainWindowMachineHost::QueueMachinePosition(int32_t x, int32_t y, int32_t z, int32_t) {
    PushMachinePosition(x, y, z);
}

void MainWindowMachineHost::PostRunFinished() {
    PostToMainWindow(UM_RUN_FINISHED, 0, 0);
}

bool MainWindowMachineHost::IsGuiThread() {
    // Without an application object the answer is false.
    return qApp && QThread::currentThread() == qApp->thread();
}

// One pass of the GUI thread's dispatcher: posted events, timers and window
// system input that are due, without waiting for more.
bool MainWindowMachineHost::DispatchOneEvent() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    // False means no dispatcher on this thread or nothing processed.
    return dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
}

bool MainWindowMachineHost::IsControlKeyDown() {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

void MainWindowMachineHost::BeginWaitCursor() {
    // Override cursors stack, so each call needs its own EndWaitCursor, also on the GUI thread.
    if (IsGuiThread()) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void MainWindowMachineHost::EndWaitCursor() {
    if (IsGuiThread()) QApplication::restoreOverrideCursor();
}
