#pragma once
// Closes a window when the program is asked to end by a signal (SIGTERM,
// SIGINT, SIGHUP), as the window system's close request does, so the ordinary
// shut-down runs.  The signal handlers are installed by
// platform::InstallTerminationSignalPipe; this object watches their pipe in
// the event loop.  A close the window refuses (a long operation under way,
// such as the pending file's load) is tried again every 100 ms until it
// goes through, so a signal is never lost.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;
class QTimer;

class TerminationSignalWatcher : public QObject {
    Q_OBJECT

public:
    // Watches the pipe when it is installed; does nothing otherwise.
    explicit TerminationSignalWatcher(QWidget* window, QObject* parent = nullptr);
    ~TerminationSignalWatcher() override;

private:
    void OnSignal();
    void TryClose();

    QPointer<QWidget> window_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* retry_ = nullptr;
};
