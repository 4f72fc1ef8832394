// The forced-insulation paths on a recording canvas: the tool-width pass in
// the side's tool-path colour with the merge operation, the centre lines as
// thin lines, olive for a selection, paths drawn from the last to the first.

#include <gtest/gtest.h>

#include <memory>

#include "app/geometry/CNCVector.h"
#include "tests/boarddraw/RecordingCanvas.h"

namespace mivra::test {
namespace {

class ForcedInsulationDrawing : public ::testing::Test {
protected:
    ForcedInsulationDrawing() : layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0) {
        layer.View.ViewScaleX = layer.View.ViewScaleY = 2;
        layer.PathToolWidth = 8;
        layer.ForcedInsulationPaths = std::make_unique<std::vector<ForcedInsulationPath>>();
        layer.ForcedInsulationPaths->push_back({{{10, 10}, {20, 10}}});
        layer.ForcedInsulationPaths->push_back({{{30, 5}, {30, 25}, {40, 25}}});
    }
    CanvasFixtureState state;
    CNCVector layer;
};

TEST_F(ForcedInsulationDrawing, ToolWidthAndCentreLinePasses) {
    layer.View.ViewFlags = kViewToolOutline | kViewCentreLines;
    EXPECT_TRUE(layer.DrawForcedInsulation(nullptr));
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 4u);
    // The last path first, mapped by the view scale.
    EXPECT_EQ(lines[0].points, (std::vector<CanvasPoint>{{60, 10}, {60, 50}, {80, 50}}));
    EXPECT_EQ(lines[1].points, (std::vector<CanvasPoint>{{20, 20}, {40, 20}}));
    EXPECT_EQ(lines[0].penWidth, 16);
    EXPECT_EQ(lines[0].rop, CanvasRop::Merge);
    EXPECT_EQ(lines[0].penColor, MapColor(kColorToolPathTop));
    EXPECT_EQ(lines[2].penWidth, 0);
    EXPECT_EQ(lines[2].rop, CanvasRop::Copy);
    EXPECT_EQ(lines[2].penColor, MapColor(kColorToolPath4));
}

TEST_F(ForcedInsulationDrawing, SelectionIsOliveAndPassesFollowTheFlags) {
    struct Case {
        uint32_t flags;
        int lines;
    } cases[] = {{0, 0}, {kViewCentreLines, 2}, {kViewToolOutline | kViewSelection, 2}};
    for (const Case& c : cases) {
        state.canvas.calls.clear();
        layer.View.ViewFlags = c.flags;
        layer.DrawForcedInsulation(nullptr);
        const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
        ASSERT_EQ(static_cast<int>(lines.size()), c.lines) << c.flags;
        if (c.flags & kViewSelection) {
            EXPECT_EQ(lines[0].penColor, 0x008080u);
            EXPECT_EQ(lines[0].penWidth, 16);
        }
    }
    // No table: nothing, but the drawing still answers true.
    layer.ForcedInsulationPaths.reset();
    state.canvas.calls.clear();
    layer.View.ViewFlags = kViewToolOutline | kViewCentreLines;
    EXPECT_TRUE(layer.DrawForcedInsulation(nullptr));
    EXPECT_EQ(state.canvas.Count(CanvasCall::Polyline), 0);
}

}  // namespace
}  // namespace mivra::test
