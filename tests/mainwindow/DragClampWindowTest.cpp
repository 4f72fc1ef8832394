// A dragged selection stays on the desk the view shows, in the real window:
// generated selections (one item or two, turned, near each edge of the
// desk, on desks with and without an extended height) dragged by the mouse
// move exactly as far as the desk lets them, against a model of the allowed
// rectangle made from the settings alone; and a board pushed against each
// edge is still drawn whole on the canvas.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/geometry/DeskMargins.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/SelectionMoves.h"
#include "tests/mainwindow/BoardOnDesk.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

// A desk as the settings give it: the travel ("DeskWidth[in]" x
// "DeskHeight[in]"), the extended strips at the sides and the extended
// height above the desk.
struct DragDeskSettings {
    double travelWidth, travelHeight, extendedX, extendedHeight;

    std::string Text() const {
        char text[256];
        std::snprintf(text, sizeof text,
                      "[SettingsVRKE]\r\nDeskWidth[in]=%g\r\nDeskHeight[in]=%g\r\nExtendedDesk[in]=%g\r\n"
                      "ExtendedDeskHeight[in]=%g\r\n",
                      travelWidth, travelHeight, extendedX, extendedHeight);
        return text;
    }
};

// Board inches, Y up from the travel's lower edge.
struct BoardBox {
    double left, bottom, right, top;
};

// The model: where the edges of a selection's extent may lie (strictly
// inside), in board inches.  The shown desk is the travel with its margins
// (1.5 in left, 0.5 in right, 0.75 in below and above), the extended strips
// at both sides and the extended height on top; the selection keeps the
// board border b inside it in Y and at the right (a quarter of it), and may
// come to 0.5 in - b of its left edge.
BoardBox AllowedEdges(const DragDeskSettings& desk, double b) {
    const double shownLeft = -(desk.extendedX + 1.5), shownRight = desk.travelWidth + desk.extendedX + 0.5;
    const double shownBottom = -0.75, shownTop = desk.travelHeight + 0.75 + desk.extendedHeight;
    return {shownLeft + 0.5 - b, shownBottom + b, shownRight - 0.25 * b, shownTop - b};
}

// The selected items' extent in board inches, from their dots (1000 per
// inch, Y down from the desk's top, which lies the two 0.75 in margins
// above the travel's top).
BoardBox SelectionBox(TFormCNC& w, const DragDeskSettings& desk) {
    w.RefreshCurrentViewRecord();
    double e[4] = {0, 0, 0, 0};
    bool any = false;
    for (int i = 0; i < ObjectCount; ++i) {
        double b[4];
        if (ObjectTable[i]->selected && ObjectTable[i]->ComputeExtent(b[0], b[1], b[2], b[3], false))
            UniteExtent(e, b, any);
    }
    EXPECT_TRUE(any);
    const double deskTop = desk.travelHeight + 1.5;
    return {e[0] / 1000, deskTop - e[3] / 1000, e[2] / 1000, deskTop - e[1] / 1000};
}

constexpr DragDeskSettings kDesks[] = {{12, 8, 0, 0}, {12, 8, 4, 3}, {9, 6, 2, 5.5}, {16, 10, 0, 1.5}};

void ResetDeskGlobals() {
    SetDeskMargins(4, 0);
    ExtendedDeskHeight = 0;
}

// Each generated case: a selection placed a random distance inside one edge
// of the allowed rectangle, dragged toward that edge by a random amount
// (short of it or past it) and sideways.  Each axis moves by exactly the
// drag when its new edges stay inside, and not at all otherwise.
TEST(DragClamp, ADraggedSelectionMovesExactlyAsFarAsTheShownDeskLetsIt) {
    for (const DragDeskSettings& desk : kDesks) {
        SCOPED_TRACE(desk.Text());
        ShownWindow shown(desk.Text());
        TFormCNC& w = *shown.window;
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        ASSERT_EQ(ObjectCount, 2);
        w.ZoomToFit();
        QCoreApplication::processEvents();
        w.SetSelectMode(true);
        const double scale = w.View().scale;  // dots per pixel
        const BoardBox allowed = AllowedEdges(desk, BoardBorderInch);
        std::mt19937 random(static_cast<unsigned>(desk.travelWidth * 100 + desk.extendedHeight * 10));
        auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
        int compared = 0, movedX = 0, heldX = 0, movedY = 0, heldY = 0;
        for (int k = 0; k < 48; ++k) {
            const int which = k % 3;  // the first item, the second, both
            for (int i = 0; i < 2; ++i) ObjectTable[i]->selected = which == 2 || which == i;
            // Both: the second item beside the first, a wider selection.
            if (which == 2) ObjectTable[1]->SetPosition(false, ObjectTable[0]->y + 400, ObjectTable[0]->x + 900);
            const double turns[] = {0, std::numbers::pi / 2, std::numbers::pi / 6, uniform(0, 2 * std::numbers::pi)};
            if (k % 4) {
                ASSERT_TRUE(w.RotateSelection(turns[k % 4]));
            }

            // Put the selection a random distance inside one edge, anywhere
            // along it.
            const int edge = (k / 3) % 4;  // left, right, bottom, top
            BoardBox box = SelectionBox(w, desk);
            const double width = box.right - box.left, height = box.top - box.bottom;
            const double inside = uniform(0.02, 0.5);
            double toLeft = uniform(allowed.left + 0.01, allowed.right - width - 0.01);
            double toBottom = uniform(allowed.bottom + 0.01, allowed.top - height - 0.01);
            if (edge == 0) toLeft = allowed.left + inside;
            if (edge == 1) toLeft = allowed.right - width - inside;
            if (edge == 2) toBottom = allowed.bottom + inside;
            if (edge == 3) toBottom = allowed.top - height - inside;
            ASSERT_TRUE(w.MoveSelectedItems(BoardOffset{toLeft - box.left, box.bottom - toBottom}));
            box = SelectionBox(w, desk);

            // A drag toward the edge, short of it or past it by up to
            // 0.4 in, and a sideways one; in canvas pixels, press minus
            // cursor, so the board moves by -d x scale dots (Y down).
            const double toward = inside + uniform(-0.4, 0.4);
            const int along = static_cast<int>(std::lround(toward * 1000 / scale));
            const int sideways = static_cast<int>(std::lround(uniform(-0.3, 0.3) * 1000 / scale));
            int dx = 0, dy = 0;
            if (edge == 0) dx = along, dy = sideways;
            if (edge == 1) dx = -along, dy = sideways;
            if (edge == 2) dy = -along, dx = sideways;
            if (edge == 3) dy = along, dx = sideways;
            const double moveX = -dx * scale / 1000, moveY = dy * scale / 1000;  // board inches, Y up
            // Within three dots of a limit the limit's rounding decides:
            // such a case tells nothing.
            auto near = [](double a, double b) { return std::fabs(a - b) < 0.003; };
            if (near(box.left + moveX, allowed.left) || near(box.right + moveX, allowed.right) ||
                near(box.bottom + moveY, allowed.bottom) || near(box.top + moveY, allowed.top))
                continue;
            const bool xStays = box.left + moveX > allowed.left && box.right + moveX < allowed.right;
            const bool yStays = box.bottom + moveY > allowed.bottom && box.top + moveY < allowed.top;
            CNCObj* pressed = ObjectTable[which == 1 ? 1 : 0];
            w.DragSelection(pressed, dx, dy);
            const BoardBox after = SelectionBox(w, desk);
            const double wantX = xStays ? moveX : 0, wantY = yStays ? moveY : 0;
            EXPECT_NEAR(after.left - box.left, wantX, 0.0005)
                << "case " << k << " edge " << edge << " drag " << dx << "," << dy << " from X " << box.left << ".."
                << box.right << " allowed " << allowed.left << ".." << allowed.right;
            EXPECT_NEAR(after.bottom - box.bottom, wantY, 0.0005)
                << "case " << k << " edge " << edge << " drag " << dx << "," << dy << " from Y " << box.bottom << ".."
                << box.top << " allowed " << allowed.bottom << ".." << allowed.top;
            ++compared;
            (xStays ? movedX : heldX) += dx != 0;
            (yStays ? movedY : heldY) += dy != 0;
        }
        // The generator reached both outcomes on both axes.
        EXPECT_GT(compared, 36);
        EXPECT_GT(movedX, 0);
        EXPECT_GT(heldX, 0);
        EXPECT_GT(movedY, 0);
        EXPECT_GT(heldY, 0);
    }
    ResetDeskGlobals();
}

// What a user sees: a board dragged against each edge of the desk, in steps
// of 20 pixels, comes to rest inside the canvas, drawn whole, within a step
// and the border of that edge.
TEST(DragClamp, ABoardPushedAgainstEachEdgeIsDrawnWholeOnTheCanvas) {
    for (const DragDeskSettings& desk : {kDesks[0], kDesks[2]}) {
        ShownWindow shown(desk.Text());
        TFormCNC& w = *shown.window;
        ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        w.ZoomToFit();
        QCoreApplication::processEvents();
        w.SetSelectMode(true);
        w.RepaintAll();
        QCoreApplication::processEvents();
        const QRect whole = mivra::test::DrawnExtent(w);
        ASSERT_FALSE(whole.isEmpty());
        const QRect canvas = w.CanvasForm()->rect();
        const double pixelsPerInch = w.View().dotsPerInch / w.View().scale;
        const struct {
            const char* name;
            int dx, dy;
        } pushes[] = {{"bottom", 0, -20}, {"left", 20, 0}, {"top", 0, 20}, {"right", -20, 0}};
        for (const auto& push : pushes) {
            SCOPED_TRACE(desk.Text() + "pushed to the " + push.name);
            ObjectTable[0]->selected = 1;
            for (int step = 0; step < 80; ++step) w.DragSelection(ObjectTable[0], push.dx, push.dy);
            w.DeselectAll(false);
            w.RepaintAll();
            QCoreApplication::processEvents();
            const QRect drawn = mivra::test::DrawnExtent(w);
            EXPECT_TRUE(canvas.adjusted(1, 1, -1, -1).contains(drawn))
                << "drawn " << drawn.left() << "," << drawn.top() << ".." << drawn.right() << "," << drawn.bottom()
                << " on a canvas of " << canvas.width() << " x " << canvas.height();
            EXPECT_NEAR(drawn.width(), whole.width(), 2);
            EXPECT_NEAR(drawn.height(), whole.height(), 2);
            // It reached the edge: no farther from it than a step, the
            // border, the left edge's allowance and the pick margins.
            const int gap = push.dy < 0   ? canvas.bottom() - drawn.bottom()
                            : push.dx > 0 ? drawn.left() - canvas.left()
                            : push.dy > 0 ? drawn.top() - canvas.top()
                                          : canvas.right() - drawn.right();
            EXPECT_LT(gap, 20 + (2 * BoardBorderInch + 0.5) * pixelsPerInch + 8);
        }
    }
    ResetDeskGlobals();
}

}  // namespace
