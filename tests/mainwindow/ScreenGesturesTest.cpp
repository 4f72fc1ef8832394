// Screen rotation and touch gestures: the gesture records' rules without a
// window, then the orientation command, the jog buttons, a pinch and the
// arrow keys on the window.

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/ScreenGestures.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

using mivra::test::ShownWindow;

// The record holds x and y before distance and angle, unlike the parameters here, which let a zoom
// or rotate test leave the position out.
GestureRecord Record(int kind, bool begin, double distance = 0, double angle = 0, int x = 0, int y = 0) {
    return {kind, begin, x, y, distance, angle};
}

TEST(ScreenGestures, PinchZoomsByTheDistanceRatio) {
    GestureState s;
    GestureContext c;
    // A begin record only sets the reference distance: 100 here, so the following 150 gives 150 /
    // 100 = 150 %.
    EXPECT_FALSE(ProcessGesture(s, Record(kGestureZoom, true, 100), c).zoom);
    GestureActions a = ProcessGesture(s, Record(kGestureZoom, false, 150), c);
    EXPECT_TRUE(a.zoom);
    EXPECT_DOUBLE_EQ(a.zoomPercent, 150);
    // The reference has moved on to 150 by now; measured from 100 this record would zoom again. A
    // ratio this close to 1 counts as no change, and a distance of 0 is ignored.
    EXPECT_FALSE(ProcessGesture(s, Record(kGestureZoom, false, 150 * (1 + 1e-12)), c).zoom);
    EXPECT_FALSE(ProcessGesture(s, Record(kGestureZoom, false, 0), c).zoom);
    for (int kind : {kGestureBegin, kGestureEnd, kGestureTwoFingerTap, kGesturePressAndTap}) {
        const GestureActions none = ProcessGesture(s, Record(kind, false), c);
        EXPECT_FALSE(none.zoom || none.scroll || none.moveItems || none.recordUndo || none.orientation >= 0);
    }
}

TEST(ScreenGestures, RotateStepsThresholdsAndScreenTurns) {
    struct Case {
        const char* name;
        bool selection;
        bool step;
        int orientation;
        double angle;
        bool undo;
        double turnedDegrees;  // items
        int newOrientation;    // screen, -1 none
    };
    // The step is 15 degrees, so three quarters of it is 11.25: 10 waits and 12 passes. The screen
    // turns by whole quarters counted in one direction: -60 equals 300, and 300 / 90 = 3.33 gives
    // orientation 3, while +60 holds no whole quarter.
    const Case cases[] = {
        {"10 below three quarters of the step", true, true, 0, 10, false, 0, -1},
        {"12 snaps to 15", true, true, 0, 12, true, 15, -1},
        {"-12 snaps to -15", true, true, 0, -12, true, -15, -1},
        {"100 turns the screen once", false, true, 0, 100, true, 0, 1},
        {"50 snaps to 60: stays", false, true, 0, 50, true, 0, -1},
        {"-50 snaps to -60: three quarters", false, true, 0, -50, true, 0, 3},
        {"100 from orientation 1", false, true, 1, 100, true, 0, 2},
        {"0.6 without a step", true, false, 0, 0.6, true, 0.6, -1},
    };
    // Each case starts from a fresh state, and its begin record has angle 0, so k.angle is the
    // whole turn. An undo can be recorded although the orientation stays, as the case of 50 shows.
    for (const Case& k : cases) {
        GestureState s;
        GestureContext c;
        c.hasSelection = k.selection;
        c.angularStep = k.step;
        c.orientation = k.orientation;
        ProcessGesture(s, Record(kGestureRotate, true), c);
        const GestureActions a = ProcessGesture(s, Record(kGestureRotate, false, 0, k.angle), c);
        EXPECT_EQ(a.recordUndo, k.undo) << k.name;
        EXPECT_EQ(a.rotateItems, k.turnedDegrees != 0) << k.name;
        EXPECT_NEAR(a.rotateRadians * 180 / 3.14159265358979323846, k.turnedDegrees, 1e-9) << k.name;
        EXPECT_EQ(a.orientation, k.newOrientation) << k.name;
    }
    // Without the step, 0.4 degrees waits and adds up with the next turn.
    GestureState s;
    GestureContext c;
    c.hasSelection = true;
    c.angularStep = false;
    ProcessGesture(s, Record(kGestureRotate, true), c);
    EXPECT_FALSE(ProcessGesture(s, Record(kGestureRotate, false, 0, 0.4), c).rotateItems);
    // Angles count from the start of the gesture. The 0.4 that waited left the reference at 0, so
    // the result is 0.8; had it moved the reference, only 0.4 would remain.
    const GestureActions a = ProcessGesture(s, Record(kGestureRotate, false, 0, 0.8), c);
    EXPECT_TRUE(a.rotateItems);
    EXPECT_NEAR(a.rotateRadians * 180 / 3.14159265358979323846, 0.8, 1e-9);
    EXPECT_NE(a.log.find("ProcessRotate("), std::string::npos);
}

TEST(ScreenGestures, PanMovesTheSelectionInBoardAxesOrScrollsBack) {
    GestureContext c;
    c.pixelsPerInch = 100;
    c.hasSelection = true;
    c.orientation = 1;
    GestureState s;
    ProcessGesture(s, Record(kGesturePan, true, 0, 0, 10, 10), c);
    GestureActions a = ProcessGesture(s, Record(kGesturePan, false, 0, 0, 60, 10), c);
    // The finger went from (10,10) to (60,10), a screen delta of (50,0). The expected move is that
    // delta turned back for orientation 1 and divided by 100 pixels per inch, with y negated
    // because screen rows count downward. The log keeps the delta as it was on the screen.
    double vx = 50, vy = 0;
    UnrotateBoardDelta(1, vx, vy);
    EXPECT_TRUE(a.moveItems);
    EXPECT_DOUBLE_EQ(a.moveX, vx / 100);
    EXPECT_DOUBLE_EQ(a.moveY, -vy / 100);
    EXPECT_EQ(a.log, "ProcessMove(50,0)\r\n");
    // The same gesture goes on from (60,10), so (70,30) is a delta of (10,20), and the scroll is
    // its opposite. Repeating the position leaves a delta of zero and no scroll.
    c.hasSelection = false;
    a = ProcessGesture(s, Record(kGesturePan, false, 0, 0, 70, 30), c);
    EXPECT_TRUE(a.scroll);
    EXPECT_EQ(a.scrollX, -10);
    EXPECT_EQ(a.scrollY, -20);
    EXPECT_FALSE(ProcessGesture(s, Record(kGesturePan, false, 0, 0, 70, 30), c).scroll);
    // Each orientation's turn back undoes the view's turn of a delta.
    for (int q = 0; q < 4; ++q) {
        // A quarter turn keeps the length: 3² + 7² = 58 in each orientation.
        double dx = 3, dy = 7;
        UnrotateBoardDelta(q, dx, dy);
        EXPECT_DOUBLE_EQ(dx * dx + dy * dy, 58.0) << q;
    }
}

TEST(ScreenRotation, FourTurnsRestoreOrientationAndJogButtonsAndTheArrowsScroll16) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    EXPECT_EQ(w.View().rotation, 0);
    auto place = [&](int b) {
        // The index is looked up at each call, since a button taken out of its layout and added
        // again can get another one.
        return w.TntSpeedButtonJog[b]->parentWidget()->layout()->indexOf(w.TntSpeedButtonJog[b]);
    };
    auto cellOf = [&](int b) {
        int row, column, rs, cs;
        static_cast<QGridLayout*>(w.TntSpeedButtonJog[b]->parentWidget()->layout())
            ->getItemPosition(place(b), &row, &column, &rs, &cs);
        return std::make_pair(row, column);
    };
    // The cells are noted before the first turn, as both the swapped places and the restored ones
    // are compared with them.
    std::pair<int, int> homeCell[4];
    for (int b = 0; b < 4; ++b) homeCell[b] = cellOf(b);
    w.RotateScreen1Click();
    EXPECT_EQ(w.View().rotation, 1);
    // Orientation 1: X- at Y-'s place, X+ at Y+'s, Y- at X+'s, Y+ at X-'s.
    EXPECT_EQ(cellOf(0), homeCell[2]);
    EXPECT_EQ(cellOf(1), homeCell[3]);
    EXPECT_EQ(cellOf(2), homeCell[1]);
    EXPECT_EQ(cellOf(3), homeCell[0]);
    for (int i = 0; i < 3; ++i) w.RotateScreen1Click();
    EXPECT_EQ(w.View().rotation, 0);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(cellOf(b), homeCell[b]) << b;

    // A pinch of 1.5 at 100 %.
    w.SetZoom(true, 100);
    ASSERT_NEAR(GetZoomPercent(w.View()), 100, 1e-6);
    // The same begin and update pair as above, now through the window: 300 / 200 = 1.5, applied to
    // 100 %.
    w.ProcessGesture({kGestureZoom, true, 100, 100, 200, 0});
    w.ProcessGesture({kGestureZoom, false, 100, 100, 300, 0});
    EXPECT_NEAR(GetZoomPercent(w.View()), 150, 1e-6);

    // The arrows scroll 16 pixels in every orientation.
    w.SetZoom(true, 800);
    // Four turns have brought the rotation back to 0, so q is the orientation under test as long
    // as each pass ends with one turn.
    for (int q = 0; q < 4; ++q) {
        QScrollBar* bar = w.ScrollBarHorz;
        // Starting from the middle leaves room for the step; at the maximum the bar would clamp
        // the value and the difference would be 0.
        bar->setValue((bar->minimum() + bar->maximum()) / 2);
        const int before = bar->value();
        QTest::keyClick(w.CanvasForm(), Qt::Key_Right);
        EXPECT_EQ(bar->value() - before, 16) << q;
        w.RotateScreen1Click();
    }
}

}  // namespace
