/*
 * Turns a readable signal pipe into attempts to close the window. OnSignal takes the signal and
 * calls TryClose, which dismisses one open popup or modal box per call or, with none open, closes
 * the window.
 */
#include "app/mainwindow/TerminationSignalWatcher.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <utility>

#include "app/core/DebugLog.h"
#include "platform/TerminationSignals.h"

TerminationSignalWatcher::TerminationSignalWatcher(QWidget* window, std::function<void()> prepareClose, QObject* parent)
    : QObject(parent), window_(window), prepareClose_(std::move(prepareClose)) {
    int fd = mivra::platform::InstallTerminationSignalPipe();
    // Without a pipe notifier_ and retry_ stay null; OnSignal is then never connected, so TryClose
    // cannot reach the null timer.
    if (fd < 0) return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignalWatcher::OnSignal);
    retry_ = new QTimer(this);
    retry_->setInterval(100);
    connect(retry_, &QTimer::timeout, this, &TerminationSignalWatcher::TryClose);
}

TerminationSignalWatcher::~TerminationSignalWatcher() = default;

void TerminationSignalWatcher::OnSignal() {
    int signalNumber = mivra::platform::TakeTerminationSignal();
    if (signalNumber == 0) return;
    DebugPrintf("Signal %i: closing the main window\r\n", signalNumber);
    TryClose();
}

void TerminationSignalWatcher::TryClose() {
    QWidget* open = QApplication::activePopupWidget();
    if (!open) open = QApplication::activeModalWidget();
    if (open) {
        if (auto* dialog = qobject_cast<QDialog*>(open))
            dialog->reject();
        else
            open->close();
    } else {
        if (prepareClose_) prepareClose_();
        // A window already destroyed reads as null here and counts as closed.
        if (!window_ || window_->close()) {
            retry_->stop();
            return;
        }
    }
    // Also reached after dismissing a box, whose nested event loop must end before the window's
    // turn comes.
    if (!retry_->isActive()) retry_->start();
}
