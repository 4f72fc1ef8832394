#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>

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

TEST(SplashAndTipsWindow, TheMainTimerClosesTheSplashAfter5500MsAndTheCloseFreesIt) {
    mivra::test::PrivateProgram program;
    SetProgramClosing(false);
    ResetSplashForTesting();
    ASSERT_TRUE(ShowSplash());
    QPointer<TFormLogo> splash = SplashForm();
    const uint32_t base = mivra::platform::SystemTickCount();
    mivra::platform::SetTickSourceForTesting([base] { return base; });
    {
        TFormCNC window;
        window.show();
        QTest::qWait(150);              // the 50 ms main timer ticks
        EXPECT_FALSE(splash.isNull());  // far from 5,500 ms
        // Once the program clock passes the constructor's start + 2,750
        // units, the next tick frees it.
        mivra::platform::SetTickSourceForTesting([base] { return base + 5400; });
        QTest::qWait(150);  // the 50 ms main timer ticks
        EXPECT_FALSE(splash.isNull());
        mivra::platform::SetTickSourceForTesting([base] { return base + 5600; });
        QTest::qWait(150);  // the 50 ms main timer ticks
        mivra::platform::SetTickSourceForTesting(nullptr);
        EXPECT_TRUE(splash.isNull());
        EXPECT_FALSE(SplashShown());
        ResetSplashForTesting();
        ASSERT_TRUE(ShowSplash());
        splash = SplashForm();
        window.close();
    }
    EXPECT_TRUE(splash.isNull());
    SetProgramClosing(false);
}

}  // namespace
