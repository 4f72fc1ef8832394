/*
 * Checks the board view's arithmetic on plain structs and numbers, with no window open. A view
 * state gets its desk size in inches and then its zoom, from which the scale, pixel sizes and
 * origin follow; the mapping and panorama tests build on those values. The zoom tests cut the
 * table at a limit and step through what remains, while the rotation and scroll bar tests run
 * tables of worked cases. Lengths come in inches, in dots at 1000 to the inch, and in pixels at 96
 * to the inch at 100 %.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/mainwindow/BoardViewGeometry.h"

namespace {

// The last offered index is inclusive while an iterator range stops before its end, hence the + 1:
// for 4000 the index is 19 and the vector gets 20 entries.
std::vector<double> Offered(double maxZoom) {
    return {ZoomTable.begin(), ZoomTable.begin() + LastOfferedZoomIndex(maxZoom) + 1};
}

// The desk size must be set before the zoom, because SetScaleFromZoom also works out the desk's
// size in pixels from it.
BoardViewState Desk(double zoom) {
    BoardViewState view;
    view.deskWidthIn = 13.3;
    view.deskHeightIn = 11.4;
    SetScaleFromZoom(view, zoom);
    return view;
}

TEST(BoardViewGeometry, ZoomBoxOffersTheTableUpToMaxZoom) {
    EXPECT_EQ(LastOfferedZoomIndex(4000), 19);  // 12 % .. 4000 %: 20 entries
    EXPECT_EQ(ZoomTable[LastOfferedZoomIndex(4000)], 4000);
    EXPECT_EQ(LastOfferedZoomIndex(20000), 29);
    // A limit between two entries falls back to the lower one, so 4999 still ends the list at
    // 4000.
    EXPECT_EQ(LastOfferedZoomIndex(4999), 19);
    EXPECT_EQ(FormatZoomText(12), "   12%");
    EXPECT_EQ(FormatZoomText(20000), "20000%");
    // The number is rounded, not cut, and padded to five places before the percent sign.
    EXPECT_EQ(FormatZoomText(149.6), "  150%");
}

TEST(BoardViewGeometry, ZoomBoxTextReadsItsLeadingNumber) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"  250%", 250}, {"250", 250}, {"1.5e2%", 150}, {"abc", 0}, {"", 0}, {"  12 %", 12}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ReadZoomNumber(c.text), c.value) << c.text;
    EXPECT_FALSE(ZoomTextDiffers("  100%", "  100%"));
    // Text after the complete expected string is ignored, but the missing percent sign in the next
    // case counts as a difference.
    EXPECT_FALSE(ZoomTextDiffers("  100%X", "  100%"));
    EXPECT_TRUE(ZoomTextDiffers("  100", "  100%"));
    EXPECT_TRUE(ZoomTextDiffers("  150%", "  100%"));
}

TEST(BoardViewGeometry, ZoomButtonsStopAtBothEnds) {
    const std::vector<double> all = Offered(20000);
    struct Case {
        double current;
        std::optional<double> in, out;
    } cases[] = {
        {20000, std::nullopt, 17000}, {12, 25, std::nullopt}, {250, 300, 200}, {100, 150, 75}, {11, 12, std::nullopt},
    };
    // The current zoom need not be an entry: 11 lies under the table, so zooming in gives 12 and
    // zooming out gives nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(ZoomInTarget(all, c.current), c.in) << c.current;
        EXPECT_EQ(ZoomOutTarget(all, c.current), c.out) << c.current;
    }
    EXPECT_EQ(ZoomInTarget(Offered(4000), 4000), std::nullopt);
}

TEST(BoardViewGeometry, WheelZoomStepsByOneAndAHalfAboveTheThreshold) {
    struct Case {
        int delta;
        double zoom;
        std::optional<double> next;
    } cases[] = {
        {10, 100, std::nullopt},
        {-10, 100, std::nullopt},
        {120, 100, 150},
        {16, 100, 150},
        {-120, 150, 100},
        {120, 18000, 20000},
        {120, 20000, std::nullopt},
        {-120, 15, 12},
        {-120, 12, std::nullopt},
        {0xFF88, 150, 100},  // -120 as an unsigned 16-bit word
    };
    // A delta that reaches the threshold multiplies or divides by 1.5, and the result is held
    // between 12 and the maximum: 18000 * 1.5 = 27000 becomes 20000, and 15 / 1.5 = 10 becomes 12.
    // If that leaves the zoom as it was, there is no target.
    for (const Case& c : cases)
        EXPECT_EQ(WheelZoomTarget(c.delta, 16, c.zoom, 20000), c.next) << c.delta << " " << c.zoom;
    EXPECT_EQ(WheelZoomTarget(1, 0, 100, 20000), 150);  // the threshold is at least 1
    EXPECT_EQ(WheelZoomTarget(10, -8, 100, 20000), 150);
}

TEST(BoardViewGeometry, ScaleFollowsTheZoomAndCountsChanges) {
    BoardViewState view = Desk(100);
    // The scale is in dots per pixel, about 10.42 here, so it falls as the zoom rises.
    EXPECT_DOUBLE_EQ(view.scale, 1000.0 / 96);
    EXPECT_DOUBLE_EQ(GetZoomPercent(view), 100);
    EXPECT_EQ(view.deskWidthPixels, 1277);  // 13.3 in at 96 px/in
    EXPECT_DOUBLE_EQ(view.originX, 1.5 * 96);
    EXPECT_DOUBLE_EQ(view.originY, -0.75 * 96);
    const int before = view.changeCounter;
    SetScaleFromZoom(view, 50);
    EXPECT_EQ(view.changeCounter, before + 1);
    int px, py;
    BoardToView(view, 1.0, view.deskHeightIn, px, py);
    // At 50 % an inch is 48 pixels, so x is 48 plus the origin's 1.5 * 48 = 72. Board y grows
    // upwards: the desk's full height lands on the origin's y, -0.75 * 48.
    EXPECT_EQ(px, 48 + 72);
    EXPECT_EQ(py, -36);
    double x, y;
    ViewToBoard(view, px, py, x, y);
    EXPECT_NEAR(x, 1.0, 1e-9);
    EXPECT_NEAR(y, view.deskHeightIn, 1e-9);
}

TEST(BoardViewGeometry, ZoomToFitUsesTheTurnedRoom) {
    // Each side gives its own zoom and the smaller one wins: 960 / (10 * 96) is 100 %, 960 / (5 *
    // 96) is 200 %.
    EXPECT_NEAR(*ZoomToFitPercent(10, 5, 960, 960, 96, 0), 100, 1e-9);
    // Turned a quarter, the desk width lies along the canvas height.
    EXPECT_NEAR(*ZoomToFitPercent(10, 5, 480, 960, 96, 1), 100, 1e-9);
    EXPECT_NEAR(*ZoomToFitPercent(10, 5, 480, 960, 96, 0), 50, 1e-9);
    EXPECT_EQ(ZoomToFitPercent(10, 5, 0, 960, 96, 0), std::nullopt);
}

TEST(BoardViewGeometry, RotationTransformsFollowTheTable) {
    struct Case {
        int rotation;
        int vx, vy;     // RotateViewPoint of (10, 20) with A, B from a 800 × 600 canvas
        // This turns the opposite way to RotateViewPoint: for rotation 1 a delta (dx, dy) becomes
        // (dy, -dx), whereas the point's own move is (-dy, dx). UnrotateScreenPoint undoes it.
        int sdx, sdy;   // RotateScreenDelta of (3, 5)
        int udx, udy;   // UnrotateScreenPoint of (3, 5)
        double bx, by;  // UnrotateBoardDelta of (3, 5)
    } cases[] = {
        {0, 10, 20, 3, 5, 3, 5, 3, 5},
        {1, 580, 10, 5, -3, -5, 3, -5, 3},
        {2, 790, 580, -3, -5, -3, -5, -3, -5},
        {3, 20, 790, -5, 3, 5, -3, 5, -3},
    };
    for (const Case& c : cases) {
        BoardViewState view;
        view.rotation = c.rotation;
        // The extents must follow the rotation and canvas size before a point is turned: rotation
        // 1 takes (10, 20) to (600 - 20, 10).
        SetRotationExtents(view, 800, 600);
        int x = 10, y = 20;
        RotateViewPoint(view, x, y);
        EXPECT_EQ(x, c.vx) << c.rotation;
        EXPECT_EQ(y, c.vy) << c.rotation;
        // And back to the canvas point.
        ViewToCanvasPoint(view, x, y);
        EXPECT_EQ(x, 10) << c.rotation;
        EXPECT_EQ(y, 20) << c.rotation;
        int dx = 3, dy = 5;
        RotateScreenDelta(c.rotation, dx, dy);
        EXPECT_EQ(dx, c.sdx) << c.rotation;
        EXPECT_EQ(dy, c.sdy) << c.rotation;
        dx = 3, dy = 5;
        UnrotateScreenPoint(c.rotation, dx, dy);
        EXPECT_EQ(dx, c.udx) << c.rotation;
        EXPECT_EQ(dy, c.udy) << c.rotation;
        double bx = 3, by = 5;
        UnrotateBoardDelta(c.rotation, bx, by);
        EXPECT_EQ(bx, c.bx) << c.rotation;
        EXPECT_EQ(by, c.by) << c.rotation;
    }
}

TEST(BoardViewGeometry, ScrollStepsShrinkNearTheEnds) {
    struct Case {
        int position, max, page;
        int small, large;
    } cases[] = {
        {3, 100, 40, 2, 19},  {50, 100, 40, 16, 19}, {0, 100, 40, 1, 19}, {99, 100, 40, 1, 1},
        {95, 100, 40, 4, 19}, {50, 100, 2, 16, 16},  {1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        ScrollBarNumbers bar;
        bar.position = c.position, bar.max = c.max, bar.pageSize = c.page;
        // The small step is the distance to the nearer end less one, held within 1 to 16: position
        // 3 gives 2, 95 of 100 gives 4, 50 gives 16.
        AdjustScrollSteps(bar);
        EXPECT_EQ(bar.smallChange, c.small) << c.position;
        EXPECT_EQ(bar.largeChange, c.large) << c.position;
    }
    ScrollBarNumbers bar;
    bar.pageSize = 500;
    // An empty range still leaves a maximum of 1, and the old page of 500 is cut down to it.
    SetScrollBarRange(bar, 0, 0, 0);
    EXPECT_EQ(bar.max, 1);
    EXPECT_EQ(bar.pageSize, 1);
}

TEST(BoardViewGeometry, ScrollPanelsShowOnlyWhereTheContentDoesNotFit) {
    struct Case {
        int cw, ch;
        bool horz, vert;
        int vw, vh, left, top;
    } cases[] = {
        {400, 300, false, false, 400, 300, 200, 150},  // fits: centred, no bars
        {1000, 300, true, false, 800, 300, 0, 140},
        {400, 900, false, true, 400, 600, 195, 0},
        {1000, 900, true, true, 790, 580, 0, 0},
        {795, 900, true, true, 790, 580, 0, 0},  // the vertical bar takes the room the width needed
    };
    for (const Case& c : cases) {
        // The last two numbers are the vertical bar's width and the horizontal bar's height.
        // Centring uses the room left beside a bar: (600 - 20 - 300) / 2 = 140.
        ScrollLayout layout = LayoutScrollBars({c.cw, c.ch, 800, 600, 10, 20});
        EXPECT_EQ(layout.showHorz, c.horz) << c.cw << "x" << c.ch;
        EXPECT_EQ(layout.showVert, c.vert) << c.cw << "x" << c.ch;
        EXPECT_EQ(layout.visibleWidth, c.vw) << c.cw << "x" << c.ch;
        EXPECT_EQ(layout.visibleHeight, c.vh) << c.cw << "x" << c.ch;
        EXPECT_EQ(layout.canvasLeft, c.left) << c.cw << "x" << c.ch;
        EXPECT_EQ(layout.canvasTop, c.top) << c.cw << "x" << c.ch;
    }
}

TEST(BoardViewGeometry, PanoramaCornersScrollToTheDeskEnds) {
    BoardViewState view = Desk(400);  // the desk is far larger than the canvas
    const PanoramaClick bottomRight{200, 150, 200, 150, 800, 600};
    int dx, dy;
    // The shift is relative to the present offset, so it has to be added to the view before the
    // next click is worked out.
    PanoramaClickShift(view, bottomRight, dx, dy);
    view.offsetX += dx, view.offsetY += dy;
    EXPECT_EQ(view.offsetX, 800 - view.deskWidthPixels);
    EXPECT_EQ(view.offsetY, 600 - view.deskHeightPixels);
    PanoramaClickShift(view, {-5, -5, 200, 150, 800, 600}, dx, dy);  // clamped to the top-left corner
    view.offsetX += dx, view.offsetY += dy;
    EXPECT_EQ(view.offsetX, 0);
    EXPECT_EQ(view.offsetY, 0);
}

// A 12 x 10 inch desk with margins 1.5 (X) and 0.75 (Y): the usable desk
// is 9 x 8.5 inches, 9000 x 8500 dots.
TEST(BoardViewGeometry, FitToDeskCentresBelowTheYMarginsAndNeverGoesNegative) {
    BoardViewState view;
    view.deskWidthIn = 12;
    view.deskHeightIn = 10;
    struct Case {
        double w, h, x, y;
    } const cases[] = {
        {1000, 500, 4000, 4000 + 1500},
        {9000, 8500, 0, 1500},
        {20000, 20000, 0, 0},  // larger than the desk: clamped, not negative
    };
    // For 20000 the halved free room is (9000 - 20000) / 2 = -5500 across and (8500 - 20000) / 2 +
    // 1500 = -4250 down, so both become 0.
    for (const Case& c : cases) {
        double x = -1, y = -1;
        FitToDesk(view, c.w, c.h, x, y);
        EXPECT_EQ(x, c.x) << c.w;
        EXPECT_EQ(y, c.y) << c.h;
    }
    double x = -3, y = 2;
    ClampToNonNegative(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 2);
    // The desk top: half the usable height less the central-line offset.
    EXPECT_EQ(GetDeskTop(view, 0), 4.25);
    EXPECT_EQ(GetDeskTop(view, 0.25), 4.0);
}

}  // namespace
