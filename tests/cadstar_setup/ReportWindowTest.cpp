// The report window as a person meets it, offscreen: its place and size, the
// margins kept on a resize, read-only text that scrolls, and the Close
// button ending the wait.  With MIVRA_SCREENSHOT_DIR set the picture is kept
// there ("cadstar-setup-report.png").

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include "setup/cadstar/qt/ReportWindow.h"
#include "tests/cadstar_setup/CadstarHostFixture.h"

namespace cadstar_setup_test {

namespace {

// 1 + 40 * 3 + 2 = 123 lines, more than the window's text area can show at once.
std::string ManyInstancesReport() {
    std::string report = "Manager: 0.1.1\r\n";
    for (int i = 0; i < 40; ++i)
        report += "Executable: /opt/cadstar" + std::to_string(i) + "/Programs/desedit.exe\r\nVersion: 2021.0.0.0\r\n"
                  "Status: 10\r\n";
    return report + "FAILED: Cannot publish new result\r\nCompleted earlier instances are retained; remaining "
                    "instances were not modified.\r\n";
}

}  // namespace

TEST(ReportWindowTest, PlaceMarginsAndText) {
    cadstar_setup::ReportWindow window(ManyInstancesReport());
    window.show();
    // QRect::right() is the last pixel inside the area, hence the + 1 below: an area 1280 wide
    // from 0 has right() 1279 and puts the window at x = 240.
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window.size(), QSize(800, 460));
    EXPECT_EQ(window.geometry().topLeft(), QPoint((area.right() + 1 - 800) / 2, (area.bottom() + 1 - 460) / 2));
    EXPECT_EQ(window.windowTitle(), "CADSTAR Lonvex");
    EXPECT_TRUE(window.TextArea()->isReadOnly());
    // The report's CRLF pairs must come out as single line breaks, not as blank lines or stray
    // characters.
    EXPECT_TRUE(window.TextArea()->toPlainText().startsWith("Manager: 0.1.1\nExecutable: /opt/cadstar0"));
    EXPECT_GT(window.TextArea()->verticalScrollBar()->maximum(), 0) << "a long report scrolls";
    // At 800 x 460 the text is 776 x 396 and ends at y = 408. The button starts at 418 and ends at
    // 448, which leaves 12 below it.
    for (const QSize size : {QSize(800, 460), QSize(1000, 600), QSize(420, 300)}) {
        window.resize(size);
        // Lets pending layout work run before the geometry is read.
        QApplication::processEvents();
        const QRect text = window.TextArea()->geometry();
        const QRect button = window.CloseButton()->geometry();
        EXPECT_EQ(text.topLeft(), QPoint(12, 12));
        EXPECT_EQ(text.size(), QSize(size.width() - 24, size.height() - 64));
        EXPECT_EQ(button, QRect(size.width() - 112, size.height() - 42, 100, 30));
        EXPECT_EQ(size.width() - (button.x() + button.width()), 12);
    }
    // Back to the opening size, so the kept picture shows the window as it first appears.
    window.resize(800, 460);
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) window.grab().save(QString::fromUtf8(folder) + "/cadstar-setup-report.png");
}

TEST(ReportWindowTest, CloseButtonEndsTheWait) {
    qunsetenv("MIVRA_CADSTAR_REPORT_LOG");
    bool clicked = false;
    // Queued before the call below because that call blocks until the window closes: the timer can
    // fire only inside its event loop. It fires once, so the window has to be visible by then.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<cadstar_setup::ReportWindow*>(widget);
            if (window && window->isVisible()) {
                window->CloseButton()->click();
                clicked = true;
            }
        }
    });
    cadstar_setup::ShowReportWindow("Manager: 0.1.1\r\n");
    EXPECT_TRUE(clicked);
}

}  // namespace cadstar_setup_test
