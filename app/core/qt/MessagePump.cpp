/*
 * Runs pending GUI events from inside a long call; one flag makes a nested call return false at
 * once.
 */
#include "app/core/qt/MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QWidget>

#include "app/core/ProgramClock.h"

namespace {

bool pumping = false;  // GUI thread

}  // namespace

bool PumpOneMessage(QWidget*) {
    if (pumping || !QCoreApplication::instance()) return false;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return false;
    pumping = true;
    QCoreApplication::sendPostedEvents();
    bool handled = dispatcher->processEvents(QEventLoop::AllEvents);
    pumping = false;
    return handled;
}

bool PumpMessagesFor(QWidget* window, int milliseconds) {
    uint32_t start = GetTicks2ms();
    // Rounds up to whole units: 5 ms gives (5 + 1) / 2 = 3.
    uint32_t units = static_cast<uint32_t>((milliseconds + 1) / 2);
    bool handled = false;
    // At least one pass runs, even for 0 ms.
    do {
        handled = PumpOneMessage(window);
    } while (handled && GetTicks2ms() - start < units);
    return handled;
}
