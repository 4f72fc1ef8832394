// Layer paths on the board: the outline of the work-area selection and the
// cut-out polygon, truncated, flipped and placed per side.

#include <gtest/gtest.h>

#include "app/geometry/CNCVector.h"
#include "app/writers/BoardPolygons.h"
#include "app/writers/WriterGlobals.h"

namespace mivra::test {
namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;

constexpr int32_t kUnit = 25400;

struct BoardPolygonsTest : testing::Test {
    void SetUp() override { ResetWriterGlobals(); }
    CNCVector layer{0, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0};
};

TEST_F(BoardPolygonsTest, CutoutPolygonTruncatesAndRestoresTheSide) {
    layer.Resolution = 1000;
    layer.LayerHeight = 3;
    layer.BottomSide = 0;
    BoardPlacement placement;
    // 1000.04 dots: 1.00004 inch on the bottom side (Y not flipped).
    const Path square = {IntPoint(0, 0), IntPoint(1000 * kUnit + 1016, 0),
                         IntPoint(1000 * kUnit + 1016, 1000 * kUnit + 1016), IntPoint(0, 1000 * kUnit + 1016)};
    Path out;
    ASSERT_TRUE(MakeCutoutPolygon(layer, placement, square, out, 1));
    EXPECT_EQ(layer.BottomSide, 0) << "the side is put back";
    ASSERT_EQ(out.size(), 4u);
    bool found = false;
    for (const IntPoint& p : out) found = found || (p.X == 25401 && p.Y == 25401);
    EXPECT_TRUE(found) << "1.00004 inch becomes 25401, truncated";

    // The top side turns Y over about the layer height.
    ASSERT_TRUE(MakeCutoutPolygon(layer, placement, square, out, 0));
    for (const IntPoint& p : out) EXPECT_TRUE(p.Y == 3 * kUnit || p.Y == 2 * kUnit - 2) << p.Y;

    Path untouched = {IntPoint(5, 5)};
    layer.BottomSide = 1;
    EXPECT_FALSE(MakeCutoutPolygon(layer, placement, {}, untouched, 0));
    EXPECT_EQ(untouched, (Path{IntPoint(5, 5)}));
    EXPECT_EQ(layer.BottomSide, 1);
}

}  // namespace
}  // namespace mivra::test
