// Breakout tab marks: a red cross per tab, arms of two thirds of the smaller
// of the cutter and the tab width.

#include <gtest/gtest.h>

#include "app/geometry/CNCVector.h"
#include "app/writers/WriterGlobals.h"
#include "tests/boarddraw/RecordingCanvas.h"

namespace mivra::test {
namespace {

TEST(BreakoutTabDrawing, RedCrossAtEveryTab) {
    CanvasFixtureState state;
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    layer.View.ViewScaleX = layer.View.ViewScaleY = 1;
    layer.CutToolWidth = 78.74;
    EXPECT_FALSE(layer.DrawBreakoutTabs(-1));
    WriterGlobals.Programs.BreakoutTabSize = 0;  // 0.02 inch
    layer.AddBreakoutTab(0, 500, 100, 0, 0, 0, 0);
    layer.AddBreakoutTab(0, 200, 300, 0, 0, 0, 0);
    EXPECT_TRUE(layer.DrawBreakoutTabs(0));
    EXPECT_EQ(state.canvas.Count(CanvasCall::Polyline), 0);
    EXPECT_TRUE(layer.DrawBreakoutTabs(-1));
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 4u);
    // Half size min(w_c, w_t) x 0.5 x 0.6666 = 6.666 dots, truncated.
    EXPECT_EQ(lines[0].points, (std::vector<CanvasPoint>{{506, 106}, {493, 93}}));
    EXPECT_EQ(lines[1].points, (std::vector<CanvasPoint>{{506, 93}, {493, 106}}));
    EXPECT_EQ(lines[2].points.front(), (CanvasPoint{206, 306}));
    for (const CanvasCall& line : lines) {
        EXPECT_EQ(line.penColor, 0x0000FFu);
        EXPECT_EQ(line.penWidth, 2);
    }
}

}  // namespace
}  // namespace mivra::test
