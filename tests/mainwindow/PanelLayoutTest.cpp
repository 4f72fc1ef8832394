// Where a panel's cells and frame go before anything is made: the copies
// step right and down, the other way only where that alone keeps the
// panel on the desk; the frame of marks and holes lies round the cells; a
// shifted plan moves as a whole; a pitch shorter than the selection is an
// overlap.

#include <gtest/gtest.h>

#include "app/mainwindow/PanelLayout.h"

namespace {

PanelSetup LayoutGrid(int a, int b, double pitch, double gap) {
    PanelSetup s;
    s.countA = a, s.countB = b;
    s.pitchA = s.pitchB = pitch;
    s.gapA = s.gapB = gap;
    return s;
}

TEST(PanelLayout, CopiesStepTheOtherWayOnlyWhereThatKeepsThePanelOnTheDesk) {
    const PanelDesk desk{10, 8};
    struct Case {
        const char* what;
        PanelBox source;
        double stepA, stepB;
    } cases[] = {
        {"room right and below", {1, 5, 3, 7}, 2.5, -2.5},
        {"at the right edge", {7, 5, 9, 7}, -2.5, -2.5},
        {"at the bottom edge", {1, 1, 3, 3}, 2.5, 2.5},
        {"no room either way stays forward", {0.5, 1, 9.5, 3}, 2.5, 2.5},
    };
    for (const Case& c : cases) {
        PanelSetup s = LayoutGrid(3, 2, 2.5, 0.5);
        if (c.source.x1 - c.source.x0 > 2.5) s.pitchA = c.source.x1 - c.source.x0 + 0.5;
        const PanelPlan plan = PlanPanel(s, c.source, desk);
        EXPECT_DOUBLE_EQ(plan.stepA, c.stepA == 2.5 ? s.pitchA : c.stepA) << c.what;
        EXPECT_DOUBLE_EQ(plan.stepB, c.stepB) << c.what;
    }
}

TEST(PanelLayout, TheFrameLiesRoundTheCellsWhicheverWayTheyGo) {
    const PanelDesk desk{10, 8};
    for (const PanelBox source : {PanelBox{1, 5, 3, 7}, PanelBox{7, 1, 9, 3}}) {
        PanelSetup s = LayoutGrid(3, 2, 2.5, 0.5);
        s.options = kPanelMarks | kPanelHoles;
        s.markMarginA = s.markMarginB = 0.1;
        s.holeMarginA = s.holeMarginB = 0.2;
        s.holeDiameter = 0.04;
        const PanelPlan plan = PlanPanel(s, source, desk);
        // The cells: the source and its copies a step apart.
        const double x0 = std::min(source.x0, source.x0 + 2 * plan.stepA);
        const double y0 = std::min(source.y0, source.y0 + plan.stepB);
        EXPECT_DOUBLE_EQ(plan.grid.x0, x0);
        EXPECT_DOUBLE_EQ(plan.grid.x1, x0 + 2 * 2.5 + 2);
        EXPECT_DOUBLE_EQ(plan.grid.y0, y0);
        EXPECT_DOUBLE_EQ(plan.grid.y1, y0 + 2.5 + 2);
        // Left middle, right middle, then the corners, the margin outside.
        EXPECT_DOUBLE_EQ(plan.holes[0].first, x0 - 0.2);
        EXPECT_DOUBLE_EQ(plan.holes[0].second, y0 + (4.5 / 2));
        EXPECT_DOUBLE_EQ(plan.holes[5].first, x0 + 7 + 0.2);
        EXPECT_DOUBLE_EQ(plan.holes[5].second, y0 + 4.5 + 0.2);
        EXPECT_DOUBLE_EQ(plan.marks[2].first, x0 - 0.1);
        EXPECT_DOUBLE_EQ(plan.marks[2].second, y0 - 0.1);
        // What the panel covers reaches the holes' edges.
        EXPECT_DOUBLE_EQ(plan.extent.x0, x0 - 0.2 - 0.02);
        EXPECT_DOUBLE_EQ(plan.extent.y1, y0 + 4.5 + 0.2 + 0.02);

        PanelPlan shifted = plan;
        ShiftPanelPlan(shifted, 1, -0.5);
        EXPECT_DOUBLE_EQ(shifted.grid.x0, plan.grid.x0 + 1);
        EXPECT_DOUBLE_EQ(shifted.extent.y0, plan.extent.y0 - 0.5);
        EXPECT_DOUBLE_EQ(shifted.marks[3].second, plan.marks[3].second - 0.5);
        EXPECT_DOUBLE_EQ(shifted.holes[1].first, plan.holes[1].first + 1);
    }
}

TEST(PanelLayout, FitsOverlapsAndTheRefusalText) {
    const PanelDesk desk{10, 8};
    EXPECT_TRUE(PanelFitsDesk({0, 0, 10, 8}, desk));
    EXPECT_FALSE(PanelFitsDesk({-0.01, 0, 9, 7}, desk));
    EXPECT_FALSE(PanelFitsDesk({0, 0, 9, 8.01}, desk));
    EXPECT_FALSE(PanelCopiesOverlap(LayoutGrid(2, 2, 2.5, 0.5), {0, 0, 2, 2}));
    EXPECT_TRUE(PanelCopiesOverlap(LayoutGrid(2, 1, 1.5, 0.5), {0, 0, 2, 2}));
    EXPECT_FALSE(PanelCopiesOverlap(LayoutGrid(1, 1, 1.5, 0.5), {0, 0, 2, 2})) << "a single copy overlaps nothing";
    EXPECT_EQ(PanelBeyondDeskText({1, -2, 11, 4}, desk, true, false),
              "The panel (254.0 x 152.4 mm, at X 25.4 .. 279.4, Y -50.8 .. 101.6 mm) reaches beyond the desk (254.0 x "
              "203.2 mm).\nFewer copies, a smaller gap, \"Center panel\" or a larger desk in Setup make it fit.");
    EXPECT_EQ(PanelBeyondDeskText({-0.5, 1, 10.5, 7}, desk, false, true),
              "The panel (11.000 x 6.000 in, at X -0.500 .. 10.500, Y 1.000 .. 7.000 in) reaches beyond the desk "
              "(10.000 x 8.000 in).\nFewer copies, a smaller gap or a larger desk in Setup make it fit.");
}

}  // namespace
