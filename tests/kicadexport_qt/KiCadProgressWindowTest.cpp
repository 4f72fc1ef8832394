/*
 * Checks the export progress window: its look and place on the screen, its refusal to close, and
 * the delivery of statuses and the result posted from a worker thread. Posts are made on the
 * worker, while RunUntilDone handles them on the test's own thread.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <cstdlib>
#include <thread>

#include "exporters/kicad/qt/KiCadProgressWindow.h"

namespace kicadprogresswindow_test {

using kicad_export::ExportResult;
using kicad_export::KiCadProgressWindow;

TEST(KiCadProgressWindow, ShowsCentredOnTopAndCannotBeClosed) {
    KiCadProgressWindow window;
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(window.windowTitle(), "KiCad Lonvex");
    EXPECT_EQ(window.objectName(), "KiCadLonVexProgressWindow");
    EXPECT_EQ(window.size(), QSize(380, 145));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(window.Status(), "Preparing PCB...");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Integer division drops the odd half pixel: a screen 1080 high puts the window at (1080 -
    // 145) / 2 = 467.
    EXPECT_EQ(window.x(), screen.x() + (screen.width() - 380) / 2);
    EXPECT_EQ(window.y(), screen.y() + (screen.height() - 145) / 2);
    window.close();
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible()) << "closing from outside does nothing";
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        window.grab().save(QString(folder) + "/kicad_progress_window.png");
    }
}

TEST(KiCadProgressWindow, PostedStatusesArriveInOrderBeforeTheResult) {
    KiCadProgressWindow window;
    ASSERT_TRUE(window.Create());
    std::thread worker([&window] {
        for (int i = 0; i < 200; ++i) KiCadProgressWindow::PostStatus(&window, "status " + std::to_string(i));
        ExportResult result;
        result.ExitCode = 7;
        result.Message = "done";
        KiCadProgressWindow::PostDone(&window, result);
        KiCadProgressWindow::PostStatus(&window, "after the result");
    });
    const auto result = window.RunUntilDone();
    // The join comes before the assertions, because a failed ASSERT returns at once and destroying
    // a joinable std::thread ends the program.
    worker.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->ExitCode, 7);
    EXPECT_EQ(result->Message, "done");
    // Status 199 is the last one posted before the result; the later post must not replace it.
    EXPECT_EQ(window.Status(), "status 199");
    // A late status that is still queued is handled here, while the window exists.
    QApplication::processEvents();
}

}  // namespace kicadprogresswindow_test
