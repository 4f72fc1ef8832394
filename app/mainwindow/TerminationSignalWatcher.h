#pragma once
// Closes a window when the program is asked to end by a signal (SIGTERM,
// SIGINT, SIGHUP), as the window system's close request does, so the ordinary
// shut-down runs.  The signal handlers are installed by
// platform::InstallTerminationSignalPipe; this object watches their pipe in
// the event loop.  A box or menu open in a nested event loop is closed first
// (answered as its Cancel or Escape would), so that the code that opened it
// ends before the window closes; nobody is asked anything (`prepareClose`
// makes the close a silent one).  A close the window refuses (a long
// operation under way, such as the pending file's load) is tried again
// every 100 ms until it goes through, so a signal is never lost.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QSocketNotifier;
class QTimer;

class TerminationSignalWatcher : public QObject {
    Q_OBJECT

public:
    // Watches the pipe when it is installed; does nothing otherwise.
    explicit TerminationSignalWatcher(QWidget* window, std::function<void()> prepareClose = {},
                                      QObject* parent = nullptr);
    ~TerminationSignalWatcher() override;

private:
    void OnSignal();
    void TryClose();

    QPointer<QWidget> window_;
    std::function<void()> prepareClose_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* retry_ = nullptr;
};
