/*
 * Keeps a progress panel alive on the GUI thread while a worker exports. Create shows it and
 * starts the repaint timer, RunUntilDone pumps events, and the two Post methods queue lambdas
 * which that pump runs. Only those queued calls and the GUI thread touch result_, so it needs no
 * lock. The window must outlive the worker, which holds a plain pointer to it.
 */
#include "exporters/kicad/qt/KiCadProgressWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

namespace kicad_export {

KiCadProgressWindow::KiCadProgressWindow() : bridge_progress::ProgressPanel(QStringLiteral("KiCad Lonvex"), QString()) {
    setObjectName(QStringLiteral("KiCadLonVexProgressWindow"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setFixedSize(kProgressWindowWidth, kProgressWindowHeight);
    setCursor(Qt::WaitCursor);
    SetStatus(QStringLiteral("Preparing PCB..."));
    frames_.setInterval(bridge_progress::kFrameMs);
    QObject::connect(&frames_, &QTimer::timeout, this, [this] { update(); });
}

bool KiCadProgressWindow::Create() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // A 1920-wide screen gives (1920 - 380) / 2 = 770; adding the screen's origin keeps this
        // right when that is not 0.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    show();
    raise();
    frames_.start();
    repaint();
    return isVisible();
}

void KiCadProgressWindow::SetStatus(const QString& text) {
    status_ = text;
    SetText(QStringLiteral("Please wait...\n") + text);
    repaint();
}

std::optional<ExportResult> KiCadProgressWindow::RunUntilDone() {
    QEventLoop loop;
    while (!result_) {
        if (!isVisible() && QCoreApplication::closingDown()) break;
        // Sleeps until an event arrives; the call queued by PostDone is one, so the loop wakes and
        // tests result_ again.
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return result_;
}

void KiCadProgressWindow::PostStatus(KiCadProgressWindow* window, const std::string& text) {
    const QString status = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        window,
        [window, status] {
            if (!window->result_) window->SetStatus(status);
        },
        Qt::QueuedConnection);
}

void KiCadProgressWindow::PostDone(KiCadProgressWindow* window, const ExportResult& result) {
    QMetaObject::invokeMethod(
        window, [window, result] { window->result_ = result; }, Qt::QueuedConnection);
}

}  // namespace kicad_export
