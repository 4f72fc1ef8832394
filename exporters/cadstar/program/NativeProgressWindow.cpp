/*
 * Shows the supervisor's progress text in a fixed-size window and its hand-off warning in a
 * message box. The first text creates the panel, and the Qt application too if none exists yet;
 * later texts reuse both. No thread serves the window, so it repaints only while ShowProgress or
 * Pump runs the event queue.
 */
#include "exporters/cadstar/program/NativeProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <clocale>
#include <stdexcept>

#include "bridgecommon/qt/AccessibilityStart.h"
#include "bridgecommon/qt/BridgeMessageBox.h"

namespace cadstar {

namespace {

constexpr int kWidth = 490;
constexpr int kHeight = 130;
constexpr const char* kTitle = "CADSTAR Lonvex";

// QApplication keeps referring to the count and the array it is given, so both need static storage
// that outlives it.
int argumentCount = 1;
char programName[] = "CadstarOdbExport";
char* arguments[] = {programName, nullptr};

}  // namespace

NativeProgressPanel::NativeProgressPanel()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), text_(new QLabel(this)) {
    setObjectName("CADSTAR.Native.Progress");
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    text_->setGeometry(18, 26, 450, 50);
    text_->setWordWrap(true);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) throw std::runtime_error("Cannot locate desktop");
    const QRect work = screen->availableGeometry();
    move(work.left() + (work.width() - kWidth) / 2, work.top() + (work.height() - kHeight) / 2);
}

void NativeProgressPanel::SetText(const std::string& text) { text_->setText(QString::fromStdString(text)); }

void NativeProgressPanel::closeEvent(QCloseEvent* event) { event->ignore(); }

NativeProgressView::NativeProgressView() = default;

// Members are destroyed in reverse order of declaration, so the panel goes before the application
// it depends on.
NativeProgressView::~NativeProgressView() = default;

void NativeProgressView::ShowProgress(const std::string& text) {
    // Made at the first text, inside the supervisor's failure record.
    if (!panel_ && bridge_ui::HasDisplay()) {
        if (QApplication::instance() == nullptr) {
            application_ = std::make_unique<QApplication>(argumentCount, arguments);
            bridge_ui::StartAccessibility();
            // On Unix, creating the application adopts the locale of the environment; this
            // restores the decimal point for C number functions.
            std::setlocale(LC_NUMERIC, "C");
        }
        panel_ = std::make_unique<NativeProgressPanel>();
    }
    if (!panel_) return;
    panel_->SetText(text);
    panel_->show();
    Pump();
}

void NativeProgressView::Pump() {
    if (panel_) QApplication::processEvents();
}

void NativeProgressView::WarnAboutHandoff(const std::string& text) {
    bridge_ui::ShowMessage(bridge_ui::MessageIcon::Warning, kTitle, text);
}

}  // namespace cadstar
