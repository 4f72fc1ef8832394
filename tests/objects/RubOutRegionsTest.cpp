/*
 * Drags rectangles over two copies of a board lying side by side, and checks how many layers gain
 * a rub-out region and where its edges land. The setup measures each board twice, on the desk and
 * in its own frame; drags are built from the desk boxes, and the stored regions are compared with
 * the own-frame ones.
 */
#include <gtest/gtest.h>

#include "app/objects/RubOutRegions.h"
#include "tests/objects/ObjectsFixture.h"

namespace {

using objects_test::ObjectsTest;
using objects_test::SmallBoard;

class RubOutRegionsTest : public ObjectsTest {
protected:
    // Two boards side by side, the second 2 inches to the right of the first.
    void SetUp() override {
        ObjectsTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            CNCObj* item = AddItem();
            LoadGeneration.fetch_add(1);
            ASSERT_TRUE(item->LoadGerber(SmallBoard(), 0, 0, 0, 0, 0, false, LayerKind::kCopper));
            item->SetKind(LayerKind::kCopper);
            item->SetPosition(false, 0, i * 2000.0);
            item->UpdateView(nullptr);
            boards_[i] = item;
            // The board's extent on the desk, and the region box of its own frame.
            double minX, minY, maxX, maxY;
            ASSERT_TRUE(item->ComputeExtent(minX, minY, maxX, maxY, false));
            // ComputeExtent() gives thousandths of an inch while regions are in inches, and it
            // needs the position set above.
            box_[i] = {minX / 1000, minY / 1000, maxX / 1000, maxY / 1000};
            own_[i] = item->Layer()->WholeLayerRegion();
        }
        ASSERT_GT(box_[1].left, box_[0].right) << "the boards lie apart";
    }
    CNCObj* boards_[2] = {};
    CNCObject::RubOutRegion box_[2] = {};
    CNCObject::RubOutRegion own_[2] = {};
};

TEST_F(RubOutRegionsTest, DragOverTwoBoardsAddsARegionToEachAndCtrlOnlyToTheOneUnderTheCursor) {
    // Runs from 0.1 inch inside the first board's left edge to 0.1 inch inside the second's,
    // across the gap.
    const CNCObject::RubOutRegion over{box_[0].left + 0.1, box_[0].top + 0.05, box_[1].left + 0.1,
                                       box_[1].bottom - 0.05};
    EXPECT_EQ(AddRuboutRegionFromDrag(over, false, nullptr, 0.1, false), 2);
    for (CNCObj* board : boards_) EXPECT_EQ(board->GetRuboutRegionCount(), 1);
    // Clamped to the board widened by the margin.
    CNCObject::RubOutRegion first{};
    ASSERT_TRUE(boards_[0]->GetRuboutRegion(0, first));
    // The drag goes on far past the first board, so its right edge is cut to the board's plus the
    // 0.1 margin; the left edge lies inside and keeps its offset of 0.1.
    EXPECT_NEAR(first.right, own_[0].right + 0.1, 1e-9);
    EXPECT_NEAR(first.left, own_[0].left + (over.left - box_[0].left), 1e-9);
    CNCObject::RubOutRegion second{};
    ASSERT_TRUE(boards_[1]->GetRuboutRegion(0, second));
    EXPECT_NEAR(second.left, own_[1].left - 0.1, 1e-9) << "in the second board's own coordinates";
    EXPECT_NEAR(second.right, own_[1].left + (over.right - box_[1].left), 1e-9);

    EXPECT_EQ(AddRuboutRegionFromDrag(over, true, boards_[1], 0.1, false), 1);
    EXPECT_EQ(boards_[0]->GetRuboutRegionCount(), 1);
    EXPECT_EQ(boards_[1]->GetRuboutRegionCount(), 2);
    // Reversed corners are the same rectangle.
    EXPECT_EQ(AddRuboutRegionFromDrag({over.right, over.bottom, over.left, over.top}, false, nullptr, 0.1, false), 2);
    EXPECT_TRUE(AnyRuboutRegions());
}

TEST_F(RubOutRegionsTest, TooSmallOrBesideTheBoardsAddsNothing) {
    const double x = box_[0].left + 0.1, y = box_[0].top + 0.1;
    for (const CNCObject::RubOutRegion& rect :
         {CNCObject::RubOutRegion{x, y, x + 0.0049, y + 0.1}, CNCObject::RubOutRegion{x, y, x + 0.1, y + 0.004},
          CNCObject::RubOutRegion{box_[1].right + 0.5, y, box_[1].right + 0.9, y + 0.1}}) {
        EXPECT_EQ(AddRuboutRegionFromDrag(rect, false, nullptr, 0.1, false), 0);
    }
    // Sides of 0.005 inch are just enough; 0.0049 above was not.
    EXPECT_EQ(AddRuboutRegionFromDrag({x, y, x + 0.005, y + 0.005}, false, nullptr, 0.1, false), 1);
    // A stencil layer never gets one.
    boards_[1]->Layer()->StencilFlag = 1;
    // This drag covers the second board only, so 0 means the stencil layer refused it.
    EXPECT_EQ(
        AddRuboutRegionFromDrag({box_[1].left, box_[1].top, box_[1].right, box_[1].bottom}, false, nullptr, 0.1, false),
        0);
    boards_[1]->Layer()->StencilFlag = 0;
    // The margin is nine tenths of 0.3; the negative argument gives that same margin.
    EXPECT_DOUBLE_EQ(RegionMarginInch(0.3), 0.27);
    EXPECT_DOUBLE_EQ(RegionMarginInch(-1), 0.27);
}

}  // namespace
