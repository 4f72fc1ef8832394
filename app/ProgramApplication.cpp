/*
 * Wraps Qt's event delivery in a try block, so whatever a handler throws ends in ShowException,
 * which logs the text before it opens a modal box.
 */
#include "app/ProgramApplication.h"

#include <QMessageBox>
#include <exception>

#include "app/core/DebugLog.h"

ProgramApplication::ProgramApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ProgramApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error.what());
    } catch (...) {
        ShowException("");
    }
    // Reached after a caught exception: the caller is told the event was not handled.
    return false;
}

void ProgramApplication::ShowException(const char* message) {
    DebugPrintf("Exception: %s\r\n", message);
    QMessageBox::critical(activeWindow(), "Mivra", QString::fromUtf8(message));
}
