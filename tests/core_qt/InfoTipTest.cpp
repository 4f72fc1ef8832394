/*
 * Tests the info tips in two layers: first the pure geometry, from text size, icon size, shape and
 * anchor to body, tail and window position, then the living tips with their registry. Live tips
 * share a count of open tips and a stacking height, which moves each new tip further down until
 * all are closed. The fixture supplies the host window and the progress-form flag, and clears the
 * shared state after each test so that the next one starts at the base position.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <vector>

#include "app/core/ProgramClosing.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/TXInfoTip.h"

namespace {

TEST(InfoTipLayout, BodyTailAndAnchorByShape) {
    const QPoint anchor(500, 400);
    // Text 100 x 13: W = 112, H = 23.
    const InfoTipLayout plain = ComputeInfoTipLayout(QSize(100, 13), QSize(), 4, anchor);
    // The body adds 12 to the text's width and 10 to its height. The window is another 25 higher,
    // room for a tail that is kept even by this shape, which has none: 23 + 25 = 48.
    EXPECT_EQ(plain.width, 112);
    EXPECT_EQ(plain.height, 23);
    EXPECT_EQ(plain.windowHeight, 48);
    EXPECT_EQ(plain.textY, 0);
    // Shape 4: no tail; the anchor lies 12 left of the right edge and 15
    // below the body's bottom.
    EXPECT_EQ(plain.tail.boundingRect().size(), QSize(1, 1));
    EXPECT_EQ(plain.topLeft.x() + plain.width - 12, anchor.x());
    EXPECT_EQ(plain.topLeft.y() + plain.bodyBottom + 15, anchor.y());

    // Two lines are twice as high as one.
    const InfoTipLayout twoLines = ComputeInfoTipLayout(QSize(100, 26), QSize(), 4, anchor);
    EXPECT_EQ(twoLines.height - plain.height, 13);

    // A 32 x 32 icon beside 13-pixel text: the text is centred on it, the
    // icon raised by 5, the body icon high + 4, wider by icon + 5.
    const InfoTipLayout tall = ComputeInfoTipLayout(QSize(100, 13), QSize(32, 32), 4, anchor);
    // (32 - 13) / 2 is 9 in whole numbers.
    EXPECT_EQ(tall.textY, 9);
    EXPECT_EQ(tall.iconOffset, -5);
    EXPECT_EQ(tall.height, 32 + 4 + 10);
    EXPECT_EQ(tall.width, 112 + 37);

    const InfoTipLayout above = ComputeInfoTipLayout(QSize(100, 13), QSize(), 2, anchor);
    // Shape 2 has its tail above, so the body and the text move down by 20 and the window grows by
    // the same amount.
    EXPECT_EQ(above.bodyTop, 20);
    EXPECT_EQ(above.windowHeight, 23 + 20 + 25);
    EXPECT_EQ(above.textY, 20);
    EXPECT_EQ(above.tail, QPolygon({QPoint(36, 0), QPoint(36, 25), QPoint(11, 20)}));
    const InfoTipLayout belowRight = ComputeInfoTipLayout(QSize(100, 13), QSize(), 0, anchor);
    // The tail's point lies at 112 - 12 = 100 across and 38 down, 15 below a body 23 high. Its
    // base starts at 13, inside the body, so that the two outlines overlap.
    EXPECT_EQ(belowRight.tail, QPolygon({QPoint(100, 13), QPoint(100, 38), QPoint(75, 13)}));
}

TEST(InfoTipLayout, TwoLineTextMeasuresTwoLinesAndTheLongestWidth) {
    QWidget owner;
    const QPoint anchor(400, 300);
    TXInfoTip one(&owner, 4, "short", 0, &anchor, false, QIcon());
    TXInfoTip two(&owner, 4, "short\na much longer second line", 0, &anchor, false, QIcon());
    TXInfoTip longest(&owner, 4, "a much longer second line", 0, &anchor, false, QIcon());
    // Widths and heights depend on the font in use, so the tips are compared with each other and
    // with the font's line height instead of fixed numbers.
    EXPECT_EQ(two.Layout().height - one.Layout().height, one.fontMetrics().height());
    EXPECT_EQ(two.Layout().width, longest.Layout().width);
}

TEST(InfoTipLayout, ATipIsMovedOnlyAsFarAsItTakesToLieOnTheScreen) {
    // The expected corners follow from this area: a tip 300 wide may start at 1024 - 300 = 724 at
    // most, one 60 high at 768 - 60 = 708. When a tip is wider than the area both sides cannot
    // fit, and the left one wins so that the start of the text can be read.
    const QRect area(0, 0, 1024, 768);
    struct Case {
        const char* name;
        QRect tip;
        QPoint expected;
    } cases[] = {
        {"inside: unmoved", QRect(100, 100, 300, 60), QPoint(100, 100)},
        {"past the left edge", QRect(-250, 100, 700, 60), QPoint(0, 100)},
        {"past the right edge", QRect(900, 100, 300, 60), QPoint(724, 100)},
        {"above the top", QRect(100, -30, 300, 60), QPoint(100, 0)},
        {"below the bottom", QRect(100, 740, 300, 60), QPoint(100, 708)},
        {"wider than the screen: its left edge on the screen's", QRect(-500, 100, 1500, 60), QPoint(0, 100)},
    };
    for (const Case& c : cases) EXPECT_EQ(KeepTipOnScreen(c.tip, area), c.expected) << c.name;
    // A second screen to the right of the first.
    EXPECT_EQ(KeepTipOnScreen(QRect(900, 100, 300, 60), QRect(1024, 0, 1280, 1024)), QPoint(1024, 100));
}

TEST(InfoTipLayout, ALongMessageNearTheLeftOfTheScreenIsShownWhole) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) GTEST_SKIP() << "no screen";
    const QRect area = screen->availableGeometry();
    QWidget owner;
    // Shape 4 puts the right edge 12 past the anchor, so a tip 400 wide would start at 200 + 12 -
    // 400 = -188 from the screen's left edge if it were not moved.
    const QPoint anchor(area.left() + 200, area.top() + 300);
    const QString text = QString("Close the design tool and wait for its export to finish, then retry.");
    TXInfoTip tip(&owner, 4, text, 0, &anchor, false, QIcon());
    ASSERT_GT(tip.Layout().width, 200) << "the message must be wider than the room left of the anchor";
    if (tip.Layout().width > area.width()) GTEST_SKIP() << "the screen is narrower than the message";
    EXPECT_TRUE(area.contains(tip.geometry())) << "tip " << tip.x() << "," << tip.y() << " " << tip.width() << "x"
                                               << tip.height();
    // A picture is saved only when the variable names a folder. The rounds of events before it
    // give the tip time to be painted.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString(folder) + "/info_tip_on_screen.png");
    }
}

// Fixture with a visible host window and a fresh registry for each test. Tips are top-level
// widgets of the application, so the helpers find them there and not among the window's children.
class InfoTips : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(800, 600);
        window_.move(100, 50);
        window_.show();
        CreateTipRegistry();
        // The flag is read through the lambda at the time of the call, so a test can change it
        // after the host has been set.
        SetInfoTipHost([this] { return &window_; }, [this] { return processFormVisible_; });
    }
    // The registry goes first, while the host is still set. The host lambdas capture this fixture
    // and must not outlive it, and the closing flag is cleared because it would stop the tips of
    // later tests.
    void TearDown() override {
        DestroyTipRegistry();
        SetInfoTipHost(nullptr, nullptr);
        // The list is a copy, so deleting widgets while walking it does not disturb the loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "XInfoTip_Class") delete w;
        SetProgramClosing(false);
    }
    // Qt gives top-level widgets in no particular order, so a test with several tips has to look
    // them up by text and not by position.
    static std::vector<TXInfoTip*> Tips() {
        std::vector<TXInfoTip*> tips;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* tip = dynamic_cast<TXInfoTip*>(w)) tips.push_back(tip);
        return tips;
    }
    static TXInfoTip* TipWithText(const QString& text) {
        for (TXInfoTip* tip : Tips())
            if (tip->Text() == text) return tip;
        return nullptr;
    }
    // Closing a tip takes effect through the event loop, so counts and pointers are checked only
    // after these rounds.
    static void Settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QWidget window_;
    bool processFormVisible_ = false;
};

TEST_F(InfoTips, ThreeTipsStackDownwardAndTheNextAfterAllClosedOpensAtTheBase) {
    std::vector<int> tops;
    for (int i = 0; i < 3; ++i) {
        // The result is the length of the formatted text, 5 for "Tip 1".
        EXPECT_EQ(ShowInfoTip(13001, 0, "Tip %i", i + 1), 5);
        tops.push_back(TipWithText(QString("Tip %1").arg(i + 1))->y());
    }
    ASSERT_EQ(Tips().size(), 3u);
    EXPECT_EQ(TXInfoTip::OpenTips(), 3);
    TXInfoTip* first = TipWithText("Tip 1");
    // Neighbouring windows overlap by 20, so the step is smaller than the window's height; a
    // window 48 high gives a step of 28.
    const int step = first->Layout().windowHeight - 20;
    EXPECT_EQ(tops[1] - tops[0], step);
    EXPECT_EQ(tops[2] - tops[1], step);
    // Anchored over the window: right of its middle, a third of the way down.
    const QPoint anchor = window_.mapToGlobal(QPoint((800 + 288) / 2, (600 - 80) / 3));
    EXPECT_EQ(first->x() + first->width() - 12, anchor.x());
    EXPECT_EQ(first->y() + first->Layout().bodyBottom + 15, anchor.y());
    for (TXInfoTip* tip : Tips()) tip->close();
    Settle();
    EXPECT_EQ(TXInfoTip::OpenTips(), 0);
    EXPECT_EQ(TXInfoTip::StackingHeight(), 0);
    EXPECT_EQ(RegisteredTipCount(), 0);
    ShowInfoTip(13001, 0, "again");
    // With the stacking height back at 0, the new tip has the same top as the very first one.
    EXPECT_EQ(TipWithText("again")->y(), tops[0]);
}

TEST_F(InfoTips, ClickKeyAndTimerCloseATip) {
    ShowInfoTip(13000, 0, "click");
    // The QPointer becomes null when the tip is deleted, so the check below proves deletion and
    // not mere hiding. Taking the last tip is unambiguous because no other is open at this point.
    QPointer<TXInfoTip> clicked = Tips().back();
    QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(10, 10));
    Settle();
    EXPECT_TRUE(clicked.isNull());
    ShowInfoTip(13000, 0, "key");
    QPointer<TXInfoTip> keyed = Tips().back();
    QTest::keyClick(keyed, Qt::Key_A);
    Settle();
    EXPECT_TRUE(keyed.isNull());
    // The 50 makes this tip close by itself, while the two before it, given 0, waited for input.
    // The loop below allows up to 2 seconds, so a slow machine does not fail the test.
    ShowInfoTip(13000, 50, "timer");
    QPointer<TXInfoTip> timed = Tips().back();
    QElapsedTimer clock;
    clock.start();
    while (timed && clock.elapsed() < 2000) QTest::qWait(10);
    EXPECT_TRUE(timed.isNull());
    EXPECT_EQ(TXInfoTip::OpenTips(), 0);
}

TEST_F(InfoTips, DestroyingTheRegistryClosesEveryTipAndClosingStopsNewOnes) {
    // The three ways of showing a tip, including the one without a window, all enter the same
    // registry, so destroying it once has to close them all.
    ShowInfoTip(13001, 0, "one");
    ShowInfoTipAt(&window_, 13001, 0, "two");
    ShowInfoTipAtOffset(nullptr, 13002, 0, 30, 180, "three");
    EXPECT_EQ(RegisteredTipCount(), 3);
    SetProgramClosing(true);
    EXPECT_EQ(ShowInfoTip(13001, 0, "late"), 0);
    // TearDown destroys the registry again, so a second call must do no harm.
    DestroyTipRegistry();
    Settle();
    EXPECT_TRUE(Tips().empty());
    EXPECT_EQ(TXInfoTip::OpenTips(), 0);
}

TEST_F(InfoTips, NothingWhileTheProgressFormIsShownExceptAtAWindow) {
    processFormVisible_ = true;
    EXPECT_EQ(ShowInfoTip(13001, 0, "hidden"), 0);
    EXPECT_TRUE(Tips().empty());
    // A tip aimed at a given window ignores the progress form; only the calls that use the host
    // are held back by it.
    EXPECT_EQ(ShowInfoTipAt(&window_, 13001, 0, "%s", "shown"), 5);
    EXPECT_EQ(Tips().size(), 1u);
    SetInfoTipHost(nullptr, nullptr);
    // "no window 7" has 11 characters. The length comes back although there is no host to show the
    // tip over, unlike the 0 for a tip held back above.
    EXPECT_EQ(ShowInfoTip(13001, 0, "no window %i", 7), 11);  // counted, not shown
    EXPECT_EQ(Tips().size(), 1u);
}

TEST_F(InfoTips, ATipWhoseWindowCannotBeMadeIsFreedAndNotCounted) {
    ShowInfoTip(13001, 0, "first");
    // The height already includes the first tip. If the failed one added its own step, the next
    // tip would open below an empty gap.
    const int before = TXInfoTip::StackingHeight();
    // The failure is armed after the first tip is up, so it hits the second one.
    TXInfoTip::FailNextWindowForTesting();
    ShowInfoTip(13001, 0, "lost");
    Settle();
    EXPECT_EQ(TXInfoTip::OpenTips(), 1);
    EXPECT_EQ(TXInfoTip::StackingHeight(), before);
    EXPECT_EQ(Tips().size(), 1u);
    EXPECT_EQ(RegisteredTipCount(), 1);
}

}  // namespace
