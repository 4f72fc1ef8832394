// The work-area regions: rectangles united into outlines, undo and redo of
// the drawn rectangles, the mechanical contours as regions and cut-outs,
// and the outlines and point test against Clipper 6.4.2.

#include <gtest/gtest.h>

#include <cmath>
#include <polyclipping/clipper.hpp>
#include <random>

#include "app/writers/WorkAreaSelection.h"

namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;

// The areas are added before an absolute value is taken, and both callers take it, so the
// direction in which the rings run does not enter their comparisons.
double TotalArea(const MvVCalcBIB::Paths& paths) {
    double area = 0;
    for (const Path& p : paths) area += MvVCalcBIB::PathArea(p);
    return area;
}

TEST(WorkAreaSelection, RectangleTable) {
    struct Rect {
        double x1, y1, x2, y2;
    };
    struct Probe {
        double x, y;
        bool inside;
    };
    // The probes are tested against the united outline, not the single rectangles: (2, 2) lies in
    // none of the four bars of the frame, yet counts as inside because the hole they enclose is
    // filled.
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        size_t outlines;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"frame of four: one outline, its middle filled",
         {{0, 0, 4, 1}, {0, 3, 4, 4}, {0, 0, 1, 4}, {3, 0, 4, 4}},
         1,
         {{2, 2, true}, {0.5, 0.5, true}, {4.5, 2, false}}},
        {"two overlapping", {{0, 0, 2, 2}, {1, 1, 3, 3}}, 1, {{1.5, 1.5, true}, {2.5, 0.5, false}, {2.5, 2.5, true}}},
        {"reversed drag", {{3, 2, 1, 0.5}}, 1, {{2, 1, true}, {0.9, 1, false}, {2, 2.1, false}}},
        {"apart", {{0, 0, 1, 1}, {2, 0, 3, 1}}, 2, {{0.5, 0.5, true}, {1.5, 0.5, false}, {2.5, 0.5, true}}},
        {"on the border: outside", {{0, 0, 1, 1}}, 1, {{0, 0.5, false}, {1, 0.5, false}, {0.5, 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCNCSelect select;
        for (const Rect& r : c.rects) ASSERT_TRUE(select.AddRect(r.x1, r.y1, r.x2, r.y2));
        EXPECT_EQ(select.Included().size(), c.outlines);
        for (const Probe& p : c.probes) EXPECT_EQ(select.Contains(p.x, p.y), p.inside) << p.x << ", " << p.y;
        // RectAt gives the corners in ascending order whichever way the rectangle was dragged; the
        // reversed case, from (3, 2) to (1, 0.5), must come back with x0 = 1 and y0 = 0.5.
        for (int i = 0; i < select.Count(); ++i) {
            EXPECT_LE(select.RectAt(i).x0, select.RectAt(i).x1);
            EXPECT_LE(select.RectAt(i).y0, select.RectAt(i).y1);
        }
    }
    // The reversed drag is the same rectangle.
    TCNCSelect a, b;
    a.AddRect(3, 2, 1, 0.5);
    b.AddRect(1, 0.5, 3, 2);
    // Equality of the point lists, so the two outlines must agree in their first point and
    // direction as well as in their area.
    EXPECT_EQ(a.Included(), b.Included());
}

TEST(WorkAreaSelection, UndoRedoAndLimits) {
    TCNCSelect select;
    // On an empty selection each of these calls has to report false and change nothing.
    EXPECT_FALSE(select.Undo()) << "nothing active";
    EXPECT_FALSE(select.Redo());
    EXPECT_FALSE(select.RebuildOutline());
    EXPECT_FALSE(select.IsActive());
    EXPECT_FALSE(select.Contains(0, 0));

    select.AddRect(0, 0, 1, 1);
    select.AddRect(2, 0, 3, 1);
    select.AddRect(4, 0, 5, 1);
    ASSERT_TRUE(select.Undo());
    ASSERT_TRUE(select.Undo());
    ASSERT_TRUE(select.Redo());
    EXPECT_EQ(select.Count(), 2) << "3 added, 2 undone, 1 redone";
    // The redo brings back the second rectangle, the one undone last, and the third stays undone.
    EXPECT_TRUE(select.Contains(2.5, 0.5));
    EXPECT_FALSE(select.Contains(4.5, 0.5));

    // A new rectangle ends the redo: the undone one never comes back.
    ASSERT_TRUE(select.Undo());
    ASSERT_TRUE(select.AddRect(6, 0, 7, 1));
    // One rectangle is left after the undo and the new one makes two. The limit drops to that
    // count, so there is nothing beyond it to redo.
    EXPECT_EQ(select.RedoLimit(), 2);
    EXPECT_FALSE(select.Redo());
    EXPECT_FALSE(select.Contains(2.5, 0.5));
    EXPECT_TRUE(select.Contains(6.5, 0.5));

    // Undo down to none empties the outlines.
    while (select.Undo()) {
    }
    EXPECT_EQ(select.Count(), 0);
    EXPECT_TRUE(select.Included().empty());
    EXPECT_FALSE(select.IsActive());

    TCNCSelect full;
    // Rectangles half an inch wide at steps of one inch never touch, so each of them stays an
    // outline of its own up to the limit.
    for (int i = 0; i < TCNCSelect::kMaxRectangles; ++i) ASSERT_TRUE(full.AddRect(i, 0, i + 0.5, 1));
    EXPECT_FALSE(full.AddRect(200, 0, 201, 1)) << "the 129th";
    EXPECT_EQ(full.Count(), 128);
    // A refused rectangle must leave the count and the outlines as they were.
    EXPECT_FALSE(full.Contains(200.5, 0.5));
}

TEST(WorkAreaSelection, MechanicalContoursAsRegionsAndCutouts) {
    // Integer units to the inch: the contours are given in these units, while Contains takes
    // inches.
    const double s = 25400;
    auto square = [s](double x0, double y0, double x1, double y1, bool clockwise) {
        // The corners run counter-clockwise with Y up, and reversing the path gives the clockwise
        // form. The direction is the only thing that makes a contour a region or a cut-out.
        Path p{IntPoint(int32_t(x0 * s), int32_t(y0 * s)), IntPoint(int32_t(x1 * s), int32_t(y0 * s)),
               IntPoint(int32_t(x1 * s), int32_t(y1 * s)), IntPoint(int32_t(x0 * s), int32_t(y1 * s))};
        if (clockwise) MvVCalcBIB::ReversePath(p);
        return p;
    };
    TCNCSelect select;
    // The selection fetches the contours through this callback. The second value of each is the
    // tool radius in the same units, 0.05 x 25400 = 1270.
    select.Mechanical = [&] {
        // A clockwise outline is a region, a counter-clockwise one a cut-out.
        return std::vector<TCNCSelect::MechanicalContour>{{square(0, 0, 4, 4, true), 0.05 * s},
                                                          {square(1, 1, 2, 2, false), 0.05 * s}};
    };
    EXPECT_FALSE(select.RebuildOutline()) << "options off";
    select.UseMechanicalLayersAsRegions = true;
    ASSERT_TRUE(select.RebuildOutline());
    ASSERT_EQ(select.Included().size(), 1u);
    ASSERT_EQ(select.Excluded().size(), 1u);
    EXPECT_TRUE(select.IsActive());
    EXPECT_TRUE(select.Contains(3, 3));
    EXPECT_TRUE(select.Contains(1.5, 1.5)) << "cut-outs count while their option is off";
    select.UseMechanicalLayerCutouts = true;
    // No rebuild comes between setting the option and this call, so Contains must look at the
    // option itself each time.
    EXPECT_FALSE(select.Contains(1.5, 1.5));
    // Shrunk by 0.05 the cut-out spans 1.05 to 1.95, so 1.02 lies in the original square but no
    // longer in the cut-out.
    EXPECT_TRUE(select.Contains(1.02, 1.5)) << "the cut-out shrinks by the tool radius";
    // The region grows by the tool radius: 4.1 in a side.
    EXPECT_NEAR(std::fabs(TotalArea(select.Included())), 4.1 * 4.1 * s * s, 0.002 * 4.1 * 4.1 * s * s);
}

// Clipper 6.4.2's union of the same integer rectangles, holes filled: the
// area of its outer rings.
ClipperLib::Paths ClipperUnion(const TCNCSelect& select) {
    ClipperLib::Clipper clipper;
    const double s = select.Scale();
    for (int i = 0; i < select.Count(); ++i) {
        const TCNCSelect::Rect& r = select.RectAt(i);
        // Truncating towards zero puts the reference on the integer grid it shares with the
        // selection. With another rounding the exact comparison of areas below would fail.
        const auto x0 = static_cast<ClipperLib::cInt>(std::trunc(r.x0 * s));
        const auto y0 = static_cast<ClipperLib::cInt>(std::trunc(r.y0 * s));
        const auto x1 = static_cast<ClipperLib::cInt>(std::trunc(r.x1 * s));
        const auto y1 = static_cast<ClipperLib::cInt>(std::trunc(r.y1 * s));
        clipper.AddPath({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, ClipperLib::ptSubject, true);
    }
    ClipperLib::Paths out, outer;
    // Non-zero filling counts a spot covered by several rectangles once; even-odd filling would
    // turn each double overlap into a hole.
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    for (auto& p : out)
        if (ClipperLib::Orientation(p)) outer.push_back(p);
    // Orientation is true for the outer rings of a Clipper result and false for its holes, so
    // dropping the latter fills them.
    return outer;
}

TEST(WorkAreaSelection, UnionAreasAndPointsAgreeWithClipper) {
    // A fixed seed, so a failing set can be met again by its number on the next run.
    std::mt19937 random(76);
    std::uniform_real_distribution<double> place(-3, 3), size(0.01, 2);
    std::uniform_int_distribution<int> count(1, 24);
    int compared = 0;
    // Sets 0 to 199 are random with 1 to 24 rectangles, and set 200 is the frame, whose hole must
    // be filled: 201 in all.
    for (int set = 0; set <= 200; ++set) {
        TCNCSelect select;
        if (set == 200) {  // the frame
            select.AddRect(0, 0, 4, 1);
            select.AddRect(0, 3, 4, 4);
            select.AddRect(0, 0, 1, 4);
            select.AddRect(3, 0, 4, 4);
        } else {
            for (int i = count(random); i > 0; --i) {
                const double x = place(random), y = place(random);
                select.AddRect(x, y, x + size(random), y + size(random));
            }
        }
        const ClipperLib::Paths reference = ClipperUnion(select);
        double referenceArea = 0;
        for (const auto& p : reference) referenceArea += ClipperLib::Area(p);
        // No tolerance: both sides add up rings with integer corners. The ring count that follows
        // catches outlines split or joined differently with the same total.
        ASSERT_EQ(std::fabs(TotalArea(select.Included())), referenceArea) << "set " << set;
        ASSERT_EQ(select.Included().size(), reference.size()) << "set " << set;
        ++compared;
    }
    EXPECT_EQ(compared, 201);

    // Points off the boundary: inside exactly where Clipper's union holds them.
    TCNCSelect select;
    for (int i = 0; i < 40; ++i) {
        const double x = place(random), y = place(random);
        select.AddRect(x, y, x + size(random), y + size(random));
    }
    const ClipperLib::Paths reference = ClipperUnion(select);
    // The rectangles reach from -3 to at most 3 + 2 = 5, so this range leaves an inch around them
    // and yields points on both sides.
    std::uniform_real_distribution<double> anywhere(-4, 6);
    int tested = 0, inside = 0;
    for (int i = 0; i < 100000; ++i) {
        const double x = anywhere(random), y = anywhere(random);
        const ClipperLib::IntPoint p(static_cast<ClipperLib::cInt>(std::floor(x * select.Scale() + 0.5)),
                                     static_cast<ClipperLib::cInt>(std::floor(y * select.Scale() + 0.5)));
        bool in = false, boundary = false;
        for (const auto& ring : reference) {
            // Clipper returns 1 inside, 0 outside and -1 on the edge. Edge points are skipped,
            // since rounding the probe to the grid can put it there.
            const int r = ClipperLib::PointInPolygon(p, ring);
            boundary = boundary || r < 0;
            in = in || r > 0;
        }
        if (boundary) continue;
        ++tested;
        inside += in;
        ASSERT_EQ(select.Contains(x, y), in) << x << ", " << y;
    }
    // Both limits keep the loop from passing idly: few points may be skipped, and enough must fall
    // inside.
    EXPECT_GT(tested, 99000);
    EXPECT_GT(inside, 1000);
}

TEST(WorkAreaSelection, RubberBandRectanglesCountTheirBorder) {
    TRectSelect rectangles;
    // The corners come in descending order. Unlike the outlines of TCNCSelect, where a point on
    // the border is outside, (1, 2) on the edge counts as inside here.
    ASSERT_TRUE(rectangles.AddRect({2, 2}, {1, 1}));
    EXPECT_TRUE(rectangles.Contains({1, 2}));
    EXPECT_TRUE(rectangles.Contains({1.5, 1.5}));
    EXPECT_FALSE(rectangles.Contains({2.01, 1.5}));
    // Starts at 1 because one rectangle is already stored, so the loop fills the list exactly and
    // the next one is refused.
    for (size_t i = 1; i < TRectSelect::kMaxRectangles; ++i) ASSERT_TRUE(rectangles.AddRect({0, 0}, {1, 1}));
    EXPECT_FALSE(rectangles.AddRect({5, 5}, {6, 6}));
}

}  // namespace
