/*
 * Keeps a nesting depth and turns it into Qt's override cursor, which is touched only when the
 * shape has to change.
 */
#include "app/core/qt/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

int waitCursorDepth = 0;  // GUI thread

void SetCursorShape(Qt::CursorShape shape) {
    if (!qGuiApp) return;
    const QCursor* current = QGuiApplication::overrideCursor();
    if (shape == Qt::ArrowCursor) {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
        return;
    }
    if (current && current->shape() == shape) return;
    if (current)
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
}

}  // namespace

void BeginWaitCursor() {
    ++waitCursorDepth;
    SetCursorShape(Qt::WaitCursor);
}

void EndWaitCursor() {
    if (--waitCursorDepth <= 0) {
        // An End without a Begin must not leave a negative depth, or the next Begin would not
        // reach 1.
        waitCursorDepth = 0;
        SetCursorShape(Qt::ArrowCursor);
    }
}

void RefreshCursor() {
    SetCursorShape(waitCursorDepth > 0 ? Qt::WaitCursor : Qt::ArrowCursor);
}
int WaitCursorDepth() {
    return waitCursorDepth;
}
