#include "app/mainwindow/TerminationSignalWatcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include "app/core/DebugLog.h"
#include "platform/TerminationSignals.h"

TerminationSignalWatcher::TerminationSignalWatcher(QWidget* window, QObject* parent)
    : QObject(parent), window_(window) {
    int fd = mivra::platform::InstallTerminationSignalPipe();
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
    if (!window_ || window_->close()) {
        retry_->stop();
        return;
    }
    if (!retry_->isActive()) retry_->start();
}
