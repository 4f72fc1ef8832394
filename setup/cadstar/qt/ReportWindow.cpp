/*
 * Shows the report in a modal window and asks the Manage question. ShowReportWindow tries its
 * outlets in order: the log file of the test seam, then the window, then standard error if no
 * application object could be made. ReportWindow only arranges its two child widgets, which Qt
 * deletes along with it.
 */
#include "setup/cadstar/qt/ReportWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "bridgecommon/qt/BridgeMessageBox.h"
#include "platform/TestSeams.h"

namespace cadstar_setup {

namespace {

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 460;
constexpr int kMargin = 12;

const char* const kManageQuestion =
    "Manage the Bridge for all detected CADSTAR instances?\r\nYes: Install / Update\r\nNo: Remove\r\n"
    "Cancel: No changes\r\n\r\nClose CADSTAR first. Mivra/Sarnel may remain open.";

}  // namespace

ReportWindow::ReportWindow(const std::string& report) {
    setWindowTitle("CADSTAR Lonvex");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::StyledPanel);
    text_->setFrameShadow(QFrame::Sunken);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    // Reports use CR LF line ends; the text area needs LF alone. The log file and standard error
    // get the text unchanged.
    text_->setPlainText(QString::fromStdString(report).replace("\r\n", "\n"));
    text_->setGeometry(kMargin, kMargin, 750, 360);
    close_ = new QPushButton("Close", this);
    close_->setDefault(true);
    close_->setGeometry(660, 370, 100, 30);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(text_, close_);
    const QScreen* screen = QApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, kWindowWidth, kWindowHeight);
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. For a work area of
    // 1920 by 1040 at the origin the window lands at 560, 290.
    setGeometry((area.right() + 1 - kWindowWidth) / 2, (area.bottom() + 1 - kWindowHeight) / 2, kWindowWidth,
                kWindowHeight);
    text_->setFocus();
}

void ReportWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    // At 800 by 460 the text area is 776 by 396 and ends at y 408; the button starts at 688, 418
    // and ends at 788, 448, which leaves 12 pixels to each edge.
    text_->setGeometry(kMargin, kMargin, w - 2 * kMargin, h - 64);
    close_->setGeometry(w - 112, h - 42, 100, 30);
}

void ShowReportWindow(const std::string& report) {
    // Tested before any Qt object is made, so a logged run needs no display. An empty variable
    // counts as unset.
    if (const char* sink = mivra::platform::TestSeamValue("MIVRA_CADSTAR_REPORT_LOG"); sink && *sink) {
        std::ofstream(sink, std::ios::app | std::ios::binary) << report << "=== report window closed ===\n";
        return;
    }
    // app must be declared before window: locals are destroyed in reverse order, and a widget must
    // not outlive its application.
    std::unique_ptr<QApplication> app = bridge_ui::EnsureApplication();
    if (!QApplication::instance()) {
        // No display: the toolkit cannot start, the report goes to the error
        // stream.
        std::fputs(report.c_str(), stderr);
        return;
    }
    ReportWindow window(report);
    window.exec();
}

char AskManageQuestion() {
    // The box breaks lines at LF alone.
    std::string question = kManageQuestion;
    // The stored question uses CR LF, so removing the CRs leaves single line breaks.
    std::erase(question, '\r');
    switch (bridge_ui::AskYesNoCancel("CADSTAR Lonvex", question)) {
        case bridge_ui::Answer::Yes:
            return 'Y';
        case bridge_ui::Answer::No:
            return 'N';
        case bridge_ui::Answer::Cancel:
            break;
    }
    return 'C';
}

}  // namespace cadstar_setup
