/*
 * Drives the splash form through its life: fade in, hide on a click, free, and the links on its
 * labels. The fixture swaps in a refresh hook that records requests, and TearDown undoes the
 * global state that the tests share. Where fading matters, the tests stop the form's timer and
 * call its tick method themselves, so the result does not depend on real time.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <memory>

#include "app/core/ColorMap.h"
#include "app/core/qt/DesktopOpen.h"
#include "app/core/qt/TFormLogo.h"

namespace {

class Splash : public ::testing::Test {
protected:
    void SetUp() override {
        ResetColorMap();
        SetSplashRefreshHook([this](bool panel) { refreshes_.push_back(panel); });
    }
    // The splash goes first, while the hook is still set. The hook captures this fixture, so it
    // must be cleared before the fixture is destroyed.
    void TearDown() override {
        ResetSplashForTesting();
        SetSplashRefreshHook(nullptr);
        SetDesktopOpenerForTesting(nullptr);
        ResetColorMap();
    }
    std::vector<bool> refreshes_;
};

TEST_F(Splash, FadesInToOpaqueIn16TicksAndShowsOnce) {
    ASSERT_TRUE(ShowSplash());
    EXPECT_FALSE(ShowSplash());
    ASSERT_NE(SplashForm(), nullptr);
    EXPECT_TRUE(SplashForm()->isVisible());
    // The ticks are driven here, not by the form's own timer.
    auto form = std::make_unique<TFormLogo>(nullptr);
    form->Timer1->stop();
    EXPECT_EQ(form->size(), QSize(597, 203));
    EXPECT_EQ(form->Blend(), 0);
    EXPECT_DOUBLE_EQ(form->windowOpacity(), 0.0);
    // Fifteen ticks must give 240, or 16 a tick. A sixteenth full step would make 256, so the
    // value has to stop at 255, which also ends the fade.
    for (int tick = 1; tick <= 15; ++tick) form->Timer1Timer();
    EXPECT_EQ(form->Blend(), 240);
    EXPECT_TRUE(form->FadingIn());
    form->Timer1Timer();
    EXPECT_EQ(form->Blend(), 255);
    EXPECT_FALSE(form->FadingIn());
    EXPECT_DOUBLE_EQ(form->windowOpacity(), 1.0);
    EXPECT_TRUE(form->LabelVersion->text().startsWith("Mivra VRKE Pro v"));
    EXPECT_TRUE(form->LabelRelease->text().startsWith("Last Release: "));
    // The test does not show this form, so isVisible() would tell nothing about its labels.
    // isVisibleTo() asks whether a label would appear if the form did.
    EXPECT_FALSE(form->LabelDemo->isVisibleTo(form.get()));
    EXPECT_TRUE(form->ImagePro->isVisibleTo(form.get()));
}

TEST_F(Splash, AClickHidesItWithin16TicksAndCloseSplashFreesIt) {
    ASSERT_TRUE(ShowSplash());
    QPointer<TFormLogo> form = SplashForm();
    form->Timer1->stop();
    for (int tick = 0; tick < 4; ++tick) form->Timer1Timer();
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(300, 100));
    EXPECT_TRUE(form->FadingOut());
    int ticks = 0;
    // The bound of 40 makes a form that never hides fail the check below instead of looping
    // forever.
    while (form->isVisible() && ticks < 40) {
        form->Timer1Timer();
        ++ticks;
    }
    EXPECT_LE(ticks, 16);
    EXPECT_TRUE(form->Closed());
    EXPECT_FALSE(form.isNull());  // hidden, not freed
    EXPECT_TRUE(CloseSplash());
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(SplashForm(), nullptr);
    EXPECT_FALSE(SplashShown());
    EXPECT_EQ(refreshes_, (std::vector<bool>{true, false}));  // destroy, then close's own request
    EXPECT_FALSE(DestroySplash());
}

TEST_F(Splash, TimerCloseFreesAtOnceAndTextIsTheInvertedDesktopColour) {
    ColorMap[kColorDesktop].color = 0x000000;
    // Each channel is 0xFF minus the desktop's: 0x10, 0x20, 0x30 give 0xEF, 0xDF, 0xCF. Black is
    // the exception, as 0xFEFEFE is expected and not full white.
    EXPECT_EQ(LogoTextColour(0x000000), 0xFEFEFEu);
    EXPECT_EQ(LogoTextColour(0x102030), 0xEFDFCFu);
    ASSERT_TRUE(ShowSplash());
    EXPECT_TRUE(SplashForm()->LabelVersion->styleSheet().contains("#fefefe"));
    EXPECT_TRUE(SplashForm()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(CloseSplash());
    EXPECT_EQ(SplashForm(), nullptr);
}

TEST_F(Splash, WebAddressAndMachineOpenTheHomePage) {
    std::vector<QUrl> opened;
    SetDesktopOpenerForTesting([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_TRUE(ShowSplash());
    QTest::mouseClick(SplashForm()->LabelWebPage, Qt::LeftButton);
    QTest::mouseClick(SplashForm()->ImageMachine, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2u);
    // A click on either link is used up there and does not start the fade-out that a click on the
    // form itself does.
    EXPECT_FALSE(SplashForm()->FadingOut());
}

}  // namespace
