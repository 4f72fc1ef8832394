#include "app/mainwindow/TerminationSignalWatcher.h"

#include <QSocketNotifier>

#include "app/core/DebugLog.h"
#include "platform/TerminationSignals.h"

TerminationSignalWatcher::TerminationSignalWatcher(QWidget* window, QObject* parent)
    : QObject(parent), window_(window) {
    int fd = mivra::platform::InstallTerminationSignalPipe();
    if (fd < 0) return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignalWatcher::OnSignal);
}

TerminationSignalWatcher::~TerminationSignalWatcher() = default;

void TerminationSignalWatcher::OnSignal() {
    int signalNumber = mivra::platform::TakeTerminationSignal();
    if (signalNumber == 0) return;
    DebugPrintf("Signal %i: closing the main window\r\n", signalNumber);
    if (window_) window_->close();
}
