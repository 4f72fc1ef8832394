// The cut-out areas of a job: the selected contours of a mechanical item,
// placed as the top side's cut program places them, united and grown by half
// the cut-out tool.  The areas are compared with the cut program itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <polyclipping/clipper.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/ToolKey.h"
#include "app/objects/CutoutPaths.h"
#include "app/objects/MillingPrograms.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"
#include "tests/objects/ObjectsFixture.h"

namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

// The writer settings, tool stores and machine profile are global, so they are reset before each
// test. The stores and the profile are reset again afterwards, and the G-code buffer is cleared.
class CutoutPathsTest : public objects_test::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        ResetWriterGlobals();
        ResetToolStores();
        ResetMachineProfile();
        // The cut program takes its tool from this record, whereas GatherCutoutPaths gets the
        // diameter as an argument. A test that compares the two has to pass 0.0625 as well.
        ToolRecord& cut = GetToolStores().job.tools.cutTool;
        cut.Type = kToolTypeEndMill;
        cut.ToolID = 10;
        cut.Diameter = 0.0625;
        SetJobLayerSettings(JobLayerSettings{});
    }
    void TearDown() override {
        ClearGcodeBuffer();
        ResetToolStores();
        ResetMachineProfile();
        ObjectsTest::TearDown();
    }
    // An 80 x 60 mm board outline as a mechanical item of the top side.
    CNCObj* AddOutline() {
        CNCObj* item = AddItem();
        // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(item->LoadGerber(mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string(), 0, 0, 0, 0, 0,
                                     false, LayerKind::kMechanical));
        item->SetKind(LayerKind::kMechanical);
        item->SetLayer(0);
        return item;
    }
};

// A failed build returns an empty program, which yields no feed moves and so stops the test at its
// count of moves.
std::string CutProgram() {
    MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
    if (!builders.BuildCutProgram(0)) return {};
    return std::string(GcodeBuffer.text ? GcodeBuffer.text : "", static_cast<size_t>(GetGcodeBufferLength()));
}

struct Point {
    double x, y;
};
struct Segment {
    Point a, b;
};

// The point is projected onto the line and t is clamped to the segment's ends. For (0,0) to (10,0)
// and the point (13,4), t is 1.3, clamped to 1, and the distance is 5. A segment of zero length
// keeps t at 0 and measures to its start, which avoids a division by zero.
double Distance(Point p, const Segment& s) {
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (s.a.x + t * dx), p.y - (s.a.y + t * dy));
}

// Without segments the result is 1e300, so the upper bounds in the tests fail instead of passing.
double Distance(Point p, const std::vector<Segment>& segments) {
    double best = 1e300;
    for (const Segment& s : segments) best = std::min(best, Distance(p, s));
    return best;
}

// The feed moves of a program in history units (inches x 25,400); arcs are
// not expected from these straight contours.
std::vector<Segment> FeedMoves(const std::string& program) {
    std::vector<Segment> moves;
    std::istringstream lines(program);
    std::string line;
    // The motion code and the position outlast a line, as G-code is modal: a line with only X or Y
    // repeats the last motion and keeps the other coordinate.
    int motion = 0;
    bool known = false;
    Point at{0, 0};
    const std::regex word(R"(([GXY])(-?[0-9.]+))");
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '(') continue;
        Point next = at;
        bool moved = false;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it) {
            const char letter = (*it)[1].str()[0];
            const double value = std::stod((*it)[2].str());
            // Codes above 3 set modes, not motions. In "G90 G1 X1" the 90 is passed over, the
            // motion becomes 1 and x becomes 25400.
            if (letter == 'G' && value <= 3) motion = static_cast<int>(value);
            if (letter == 'X') next.x = value * 25400, moved = true;
            if (letter == 'Y') next.y = value * 25400, moved = true;
        }
        EXPECT_TRUE(motion < 2 || !moved) << "an arc: " << line;
        // The first position only sets the start, since where the tool came from is unknown. Rapid
        // moves shift the position without adding a segment.
        if (moved && motion == 1 && known) moves.push_back({at, next});
        if (moved) at = next, known = true;
    }
    return moves;
}

// The index wraps round, so the last vertex joins the first and a path of four points gives four
// segments.
std::vector<Segment> Boundary(const Paths& paths) {
    std::vector<Segment> segments;
    for (const Path& p : paths)
        for (size_t i = 0; i < p.size(); ++i)
            segments.push_back({{double(p[i].X), double(p[i].Y)},
                                {double(p[(i + 1) % p.size()].X), double(p[(i + 1) % p.size()].Y)}});
    return segments;
}

TEST_F(CutoutPathsTest, AreasAreTheCutContourGrownByHalfTheCutOutTool) {
    CNCObj* item = AddOutline();
    CNCVector* outline = item->Layer()->GetToolLayer(0);
    ASSERT_TRUE(outline && outline->ContourList);
    // The dummy path shows that a call that finds nothing also empties the list it was given.
    Paths out = {Path{IntPoint(1, 1)}};
    EXPECT_FALSE(GatherCutoutPaths(out, 0.0625)) << "no contour selected";
    EXPECT_TRUE(out.empty());

    outline->SelectContours(false, true);
    const double cutTool = 0.0625;
    ASSERT_TRUE(GatherCutoutPaths(out, cutTool));
    ASSERT_EQ(out.size(), 1u) << "one used area";
    EXPECT_GT(MvVCalcBIB::PathArea(out[0]), 0);

    const std::vector<Segment> cut = FeedMoves(CutProgram());
    ASSERT_GT(cut.size(), 20u);
    // Half of 0.0625 inch is 793.75 units.
    const double radius = cutTool / 2 * 25400;
    // Tolerances: the contour is cleaned at 100 units before it is grown,
    // a round join's chords sag by at most a quarter of the radius, and the
    // program's coordinates are rounded to 0.00001 inch.
    const double cleaned = 101, sag = radius / 4, rounding = 3;
    // First direction: no vertex of the area may lie nearer to the cut than 692.75 units or
    // farther than 796.75. This catches growth that is too small or too large.
    for (const IntPoint& v : out[0]) {
        const double d = Distance({double(v.X), double(v.Y)}, cut);
        EXPECT_GE(d, radius - cleaned) << v.X << "," << v.Y;
        EXPECT_LE(d, radius + rounding) << v.X << "," << v.Y;
    }
    const std::vector<Segment> boundary = Boundary(out);
    // Second direction: every end point of the cut must lie inside the area, 491.3 to 897.75 units
    // from its border. Without it, an area that covered only part of the contour could pass, since
    // its own vertices would still lie at the right distance.
    for (const Segment& s : cut) {
        const IntPoint p(static_cast<int32_t>(s.b.x), static_cast<int32_t>(s.b.y));
        EXPECT_EQ(MvVCalcBIB::PointInPolygon(p, out[0]), 1) << p.X << "," << p.Y;
        const double d = Distance(s.b, boundary);
        EXPECT_GE(d, radius - sag - cleaned - rounding) << p.X << "," << p.Y;
        EXPECT_LE(d, radius + cleaned + rounding) << p.X << "," << p.Y;
    }
}

// The growth by half the cut-out tool (round joins, arc deviation 31,750
// units) against Clipper 6.4.2's offset of the same united and cleaned
// areas (the areas gathered without growth).
TEST_F(CutoutPathsTest, TheGrowthAgreesWithClipper) {
    CNCObj* item = AddOutline();
    item->Layer()->GetToolLayer(0)->SelectContours(false, true);
    Paths united, grown;
    ASSERT_TRUE(GatherCutoutPaths(united, 0));
    // Clipper limits the arc tolerance to a quarter of the offset distance. Even the widest tool
    // here offsets by 3175 units, so 793.75 applies there instead of 31,750.
    ClipperLib::ClipperOffset offset(2.0, 0.25 * 127000);
    double cleanedArea = 0;
    for (const Path& path : united) {
        ClipperLib::Path p;
        for (const IntPoint& q : path) p.emplace_back(q.X, q.Y);
        cleanedArea += ClipperLib::Area(p);
        offset.AddPath(p, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    }
    for (const double tool : {0.0625, 0.125, 0.25}) {
        SCOPED_TRACE(tool);
        ASSERT_TRUE(GatherCutoutPaths(grown, tool));
        ClipperLib::Paths reference;
        // The paths are added once and the same object is run for each tool; 0.125 inch gives an
        // offset of 1587.5 units.
        offset.Execute(reference, tool / 2 * 25400);
        double ours = 0, theirs = 0;
        for (const Path& p : grown) ours += MvVCalcBIB::PathArea(p);
        // Clipper's areas are signed by orientation, so a hole in the result would be subtracted
        // from the sum.
        for (const auto& p : reference) theirs += ClipperLib::Area(p);
        EXPECT_GT(ours, cleanedArea);
        // The areas may differ by 0.1 percent, which leaves room for rounding and for arcs divided
        // at other points.
        EXPECT_NEAR(ours / theirs, 1.0, 0.001) << ours << " against " << theirs;
    }
}

// Both items hold the same outline. The copper one is selected first and alone, so the failing
// call can be due only to its kind; selecting the mechanical one then makes the same call succeed.
TEST_F(CutoutPathsTest, OnlySelectedContoursOfMechanicalItemsCount) {
    CNCObj* outlineItem = AddOutline();
    CNCObj* copper = AddOutline();
    copper->SetKind(LayerKind::kCopper);
    copper->Layer()->GetToolLayer(0)->SelectContours(false, true);
    Paths out;
    EXPECT_FALSE(GatherCutoutPaths(out, 0.0625)) << "a copper item is not cut out";
    outlineItem->Layer()->GetToolLayer(0)->SelectContours(false, true);
    ASSERT_TRUE(GatherCutoutPaths(out, 0.0625));
    // The area is saved before the next call replaces the contents of out.
    const double grown = MvVCalcBIB::PathArea(out[0]);
    ASSERT_TRUE(GatherCutoutPaths(out, 0.25));
    EXPECT_GT(MvVCalcBIB::PathArea(out[0]), grown) << "a wider cut-out tool uses more";
}

}  // namespace
