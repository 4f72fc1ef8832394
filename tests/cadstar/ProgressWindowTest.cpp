// The supervisor's progress window as the supervisor makes it, offscreen:
// its size, place, texts and flags, and that closing it does nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <cstdlib>
#include <filesystem>

#include "exporters/cadstar/program/NativeProgressWindow.h"
#include "tests/support/TestEnvironment.h"

namespace progress_window_test {

// Looks the window up by object name among Qt's top-level widgets, so the test inspects the real
// panel; null when no widget has that name.
QWidget* FindPanel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "CADSTAR.Native.Progress") return widget;
    return nullptr;
}

TEST(CadstarProgressWindow, CentredCaptionOnlyPanelThatCannotBeClosed) {
    mivra::test::TestEnvironment env;
    // Qt picks its platform plugin when the application object is constructed, so this comes ahead
    // of the view.
    env.SetVariable("QT_QPA_PLATFORM", "offscreen");
    cadstar::NativeProgressView view;
    view.ShowProgress(cadstar::kProgressSaving);
    QWidget* panel = FindPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), "CADSTAR Lonvex");
    EXPECT_EQ(panel->size(), QSize(490, 130));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The work area's own left and top count too. For a 1920 by 1080 area at the origin this gives
    // (715, 475).
    EXPECT_EQ(panel->pos(), QPoint(work.left() + (work.width() - 490) / 2, work.top() + (work.height() - 130) / 2));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QLabel* text = panel->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->geometry(), QRect(18, 26, 450, 50));
    EXPECT_EQ(text->text(), "Saving PCB and exporting native ODB++...");

    // The panel has to refuse the close event itself, since a missing close button does not stop a
    // programmatic close.
    panel->close();
    view.Pump();
    EXPECT_TRUE(panel->isVisible()) << "closing is ignored";
    // The label pointer found earlier is read again, so a new caption must change the existing
    // label, not rebuild the panel.
    view.ShowProgress(cadstar::kProgressHandoff);
    EXPECT_EQ(text->text(), "Passing ODB++ folder to Mivra/Sarnel...");
    if (const char* shots = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        panel->grab().save(QString::fromStdString((std::filesystem::path(shots) / "cadstar-progress-offscreen.png").string()));
    }
}

}  // namespace progress_window_test
