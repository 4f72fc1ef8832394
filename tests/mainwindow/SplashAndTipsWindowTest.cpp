/*
 * Opens a real TFormCNC in each test and checks what becomes of the info tips and the splash form
 * as the window closes or its main timer ticks. The closing flag, the splash and the tick source
 * are shared by the whole process, so each test clears the flag at both ends and the splash tests
 * reset the splash before they show it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <atomic>
#include <ctime>

#include "app/core/ProgramClock.h"
#include "app/core/ProgramClosing.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/TFormLogo.h"
#include "app/core/qt/TXInfoTip.h"
#include "app/mainwindow/TFormCNC.h"
#include "platform/SystemTicks.h"
#include "tests/mainwindow/PrivateProgram.h"

namespace {

std::vector<TXInfoTip*> OpenTipWindows() {
    std::vector<TXInfoTip*> tips;
    // Qt lists hidden top-level widgets too, so an empty result means the tips are destroyed, not
    // merely hidden.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tip = dynamic_cast<TXInfoTip*>(w)) tips.push_back(tip);
    return tips;
}

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(SplashAndTipsWindow, TipsStackOverTheWindowAndClosingTheWindowClosesThemAll) {
    mivra::test::PrivateProgram program;
    SetProgramClosing(false);
    {
        TFormCNC window;
        window.show();
        // The result matches the length of the text, 5 for "first" and 6 for "second"; the refused
        // tip further down gives 0.
        EXPECT_EQ(ShowInfoTip(13001, 0, "first"), 5);
        EXPECT_EQ(ShowInfoTip(13000, 0, "second"), 6);
        // The screen-rotation command says where the screen now points.
        window.findChild<QAction*>("RotateScreen1")->trigger();
        auto tips = OpenTipWindows();
        ASSERT_EQ(tips.size(), 3u);
        bool rotationTip = false;
        for (TXInfoTip* tip : tips) rotationTip |= tip->Text() == QString::fromUtf8(" Screen Orientation:  90\u00b0 ");
        EXPECT_TRUE(rotationTip);
        EXPECT_EQ(RegisteredTipCount(), 3);
        window.close();
        Settle();
        EXPECT_TRUE(OpenTipWindows().empty());
        EXPECT_EQ(TXInfoTip::OpenTips(), 0);
        // Closing: no new tips.
        EXPECT_EQ(ShowInfoTip(13001, 0, "late"), 0);
    }
    SetProgramClosing(false);
}

TEST(SplashAndTipsWindow, TheMainTimerClosesTheSplashAfter5500Ms) {
    mivra::test::PrivateProgram program;
    SetProgramClosing(false);
    ResetSplashForTesting();
    ASSERT_TRUE(ShowSplash());
    // QPointer turns null when the form is destroyed, so the checks below tell a freed splash from
    // a hidden one.
    QPointer<TFormLogo> splash = SplashForm();
    // The clock keeps running; the test moves it 5,600 ms ahead.
    static std::atomic<uint32_t> ahead{0};
    // A static keeps its value when the test is repeated in one process, so the offset starts from
    // zero here.
    ahead = 0;
    mivra::platform::SetTickSourceForTesting([] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000) + ahead.load();
    });
    {
        TFormCNC window;
        window.show();
        QTest::qWait(150);  // the 50 ms main timer ticks
        EXPECT_FALSE(splash.isNull());
        // The first wait of 150 ms stays well below 5500; with 5600 added, the next tick of the
        // timer is past the limit without a real wait.
        ahead = 5600;
        QTest::qWait(150);
        EXPECT_TRUE(splash.isNull());
        EXPECT_FALSE(SplashShown());
        window.close();
    }
    // Without this, later tests would go on reading a clock that is 5600 ms ahead.
    mivra::platform::SetTickSourceForTesting(nullptr);
    SetProgramClosing(false);
}

TEST(SplashAndTipsWindow, ClosingTheMainWindowFreesASplashStillShown) {
    mivra::test::PrivateProgram program;
    SetProgramClosing(false);
    ResetSplashForTesting();
    ASSERT_TRUE(ShowSplash());
    QPointer<TFormLogo> splash = SplashForm();
    {
        TFormCNC window;
        window.show();
        window.close();
    }
    // No event loop runs after the close, so the splash has to be freed by the close or the
    // window's destruction, not by a later deferred delete.
    EXPECT_TRUE(splash.isNull());
    EXPECT_FALSE(SplashShown());
    SetProgramClosing(false);
}

}  // namespace
