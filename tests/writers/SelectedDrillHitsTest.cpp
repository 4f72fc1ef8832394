// Rubber-band selection of drill holes and the edits of the selection.

#include <gtest/gtest.h>

#include <vector>

#include "app/core/Tarray.h"
#include "app/writers/DrillHits.h"
#include "app/writers/SelectedDrillHits.h"
#include "tests/writers/WriterFixture.h"

namespace {

class SelectedDrillHitsTest : public mivra::test::WriterTest {
protected:
    SelectedDrillHitsTest() {
        // Board inches are file inches: one dot an inch, no layer height.
        layer.Resolution = 1;
        layer.LayerHeight = 0;
        AddTool(1, 0.030);
        AddTool(2, 0.040);
        AddTool(3, 0.050);
        AddHole(1, 1, 0.030, 1);
        AddHole(2, 1, 0.040, 2);
        AddHole(3, 1, 0.040, 2);
        AddHole(8, 1, 0.050, 3, 4, 2);  // a slot ending at (4, 2)
    }

    void AddTool(int32_t index, double diameter) {
        DrillToolEntry entry{};
        entry.ToolIndex = index;
        entry.HoleDiameter = diameter;
        unsigned char bytes[kDrillToolEntrySize];
        StoreDrillToolEntry(entry, bytes);
        drill.Tools()->Put(bytes, static_cast<uint64_t>(index) + 1);
    }
    // A hole at board (x, y), Y kept negated as the reader keeps it.
    void AddHole(double x, double y, double diameter, int32_t tool, double endX = -1, double endY = -1) {
        DrillHole hole{};
        hole.Diameter = diameter;
        hole.ToolIndex = tool;
        hole.X = hole.EndX = x;
        hole.Y = hole.EndY = -y;
        if (endX >= 0) {
            hole.Slot = 1;
            hole.EndX = endX;
            hole.EndY = -endY;
        }
        drill.Holes()->Put(&hole, static_cast<uint64_t>(drill.Holes()->Count()) + 1);
    }
    static TRectSelect Rect(double x0, double y0, double x1, double y1) {
        TRectSelect select;
        select.Rectangles.push_back({{x0, y0}, {x1, y1}});
        return select;
    }
    std::vector<DrillHole> Holes() {
        std::vector<DrillHole> holes(static_cast<size_t>(drill.Holes()->Count()));
        for (size_t i = 0; i < holes.size(); ++i) drill.Holes()->GetAt(static_cast<int>(i), &holes[i]);
        return holes;
    }
    // (index, diameter) of the tools in list order.
    std::vector<std::pair<int32_t, double>> Tools() {
        std::vector<std::pair<int32_t, double>> tools;
        unsigned char bytes[kDrillToolEntrySize];
        for (int i = 0; i < drill.Tools()->Count(); ++i) {
            drill.Tools()->GetAt(i, bytes);
            const DrillToolEntry entry = LoadDrillToolEntry(bytes);
            tools.emplace_back(entry.ToolIndex, entry.HoleDiameter);
        }
        return tools;
    }

    TDrill drill;
};

TEST_F(SelectedDrillHitsTest, SelectionsAccumulateAndSlotsCountByTheirEnd) {
    EXPECT_EQ(MarkSelectedHoles(layer, &drill, Rect(0.5, 0.5, 2.5, 1.5)), 2);
    // The second rectangle counts what lies in it, marked before or not.
    EXPECT_EQ(MarkSelectedHoles(layer, &drill, Rect(1.5, 0.5, 4.5, 2.5)), 3);  // the slot by its end
    std::map<int64_t, SelectedHoleSize> sizes;
    EXPECT_EQ(CollectSelectedHoleSizes(layer, &drill, &sizes), 4);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[DrillToolKey(0.040)].count, 2);
    EXPECT_TRUE(ClearHoleMarks(&drill));
    EXPECT_FALSE(ClearHoleMarks(&drill));
    EXPECT_EQ(CollectSelectedHoleSizes(layer, &drill, nullptr), 0);
    EXPECT_EQ(MarkSelectedHoles(layer, nullptr, Rect(0, 0, 9, 9)), 0);
}

TEST_F(SelectedDrillHitsTest, ChangingSizesMakesAndDropsTools) {
    // To an existing size: no new tool; the 0.030 tool lost its only hole.
    MarkSelectedHoles(layer, &drill, Rect(0.5, 0.5, 1.5, 1.5));
    EXPECT_EQ(ChangeSelectedHoles(&drill, 0.04004), 1);
    EXPECT_EQ(Tools(), (std::vector<std::pair<int32_t, double>>{{2, 0.040}, {3, 0.050}}));
    EXPECT_EQ(Holes()[0].ToolIndex, 2);
    ClearHoleMarks(&drill);
    // To a new size: a tool one above the largest index; the others stay.
    MarkSelectedHoles(layer, &drill, Rect(2.5, 0.5, 3.5, 1.5));
    EXPECT_EQ(ChangeSelectedHoles(&drill, 0.07), 1);
    EXPECT_EQ(Tools(), (std::vector<std::pair<int32_t, double>>{{2, 0.040}, {3, 0.050}, {4, 0.07}}));
    EXPECT_EQ(Holes()[2].Diameter, 0.07);
}

TEST_F(SelectedDrillHitsTest, DeletingRenumbersTheToolsByDiameter) {
    EXPECT_EQ(DeleteSelectedHoles(&drill), 0);
    EXPECT_EQ(Tools(), (std::vector<std::pair<int32_t, double>>{{1, 0.030}, {2, 0.040}, {3, 0.050}}));
    MarkSelectedHoles(layer, &drill, Rect(0.5, 0.5, 1.5, 1.5));
    EXPECT_EQ(DeleteSelectedHoles(&drill), 1);
    EXPECT_EQ(Holes().size(), 3u);
    EXPECT_EQ(Tools(), (std::vector<std::pair<int32_t, double>>{{1, 0.040}, {2, 0.050}}));
    EXPECT_EQ(Holes()[0].ToolIndex, 1);
    EXPECT_EQ(Holes()[2].ToolIndex, 2);
}

}  // namespace
