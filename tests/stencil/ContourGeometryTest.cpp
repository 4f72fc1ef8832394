// Outline normalisation and the geometry of the evaluation, with Clipper
// 6.4.2 for areas, Boost.Geometry for hulls and centroids and a rotation
// scan for the minimum-area rectangle as references.

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <functional>
#include <polyclipping/clipper.hpp>
#include <random>

#include "app/stencil/ContourGeometry.h"
#include "tests/stencil/StencilTestSupport.h"

namespace {

using namespace StencilReport;
using namespace mivra::test;

// Expected for input that encloses no area (collinear), crosses itself (bow-tie) or falls into two
// parts at a shared corner. The text is compared whole, so a change of its wording fails those
// cases.
const char* const kSpans = "Contour does not describe one simple aperture.";
// The trailing space belongs to the text, because the notes are compared exactly.
const char* const kContactNote =
    "Native Clean/Simplify normalizes a sub-tolerance boundary contact; original input retained. ";

// A row with a diagnostic is a rejection: its vertices, area and notes are placeholders, since the
// loop goes on to the next case before it reads them.
struct NormalizeCase {
    const char* name;
    Path input;
    const char* diagnostic;  // nullptr: accepted
    size_t vertices;         // of the accepted path
    double area;             // mm² at scale 1000
    const char* notes;
};

TEST(NormalizeContour, CasesOfTheInputGiveTheirOutlineOrDiagnostic) {
    const Path square = PathOf({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});
    // A spike out of the right edge and back along the same line.
    auto spiked = [](int length) {
        // The spike encloses nothing, so an accepted outline still has area 1.0, and it has four
        // vertices because the spike's foot on the right edge goes with the tip.
        return PathOf({{0, 0}, {1000, 0}, {1000, 500}, {1000 + length, 500}, {1000, 500}, {1000, 1000}, {0, 1000}});
    };
    const NormalizeCase cases[] = {
        {"closing repeat", PathOf({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}), nullptr, 4, 1.0, ""},
        {"clockwise", PathOf({{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}), nullptr, 4, 1.0, ""},
        {"repeats inside", PathOf({{0, 0}, {0, 0}, {1000, 0}, {1000, 1000}, {1000, 1000}, {0, 1000}}), nullptr, 4, 1.0,
         ""},
        {"empty", Path{}, "Empty contour.", 0, 0, ""},
        {"one point five times", PathOf({{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}}),
         "Fewer than three distinct vertices.", 0, 0, ""},
        {"two points", PathOf({{0, 0}, {1000, 0}, {0, 0}}), "Fewer than three distinct vertices.", 0, 0, ""},
        {"collinear", PathOf({{0, 0}, {500, 0}, {1000, 0}}), kSpans, 0, 0, ""},
        {"bow-tie", PathOf({{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}), kSpans, 0, 0, ""},
        {"two squares touching at a corner",
         PathOf({{0, 0}, {1000, 0}, {1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}, {1000, 1000}, {0, 1000}}),
         kSpans, 0, 0, ""},
        {"spike within tolerance", spiked(5), nullptr, 4, 1.0, kContactNote},
        {"spike beyond tolerance", spiked(200), "Self-intersection/contact exceeds the native normalization tolerance.",
         0, 0, ""},
        {"3 x 1 rectangle", Rectangle(0, 0, 3000, 1000), nullptr, 4, 3.0, ""},
    };
    Settings settings = TestSettings(1000);
    // At 1000 units per mm, the spike of 5 units (0.005 mm) lies within this tolerance and the one
    // of 200 units (0.2 mm) beyond it.
    settings.normTolerance = 0.01;  // 10 units
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Contour contour = ContourOf(c.input);
        std::string diagnostic;
        const bool accepted = NormalizeContour(contour, settings, diagnostic);
        EXPECT_EQ(accepted, c.diagnostic == nullptr);
        // An accepted contour must leave the diagnostic empty, so a message cannot accompany
        // success.
        EXPECT_EQ(diagnostic, c.diagnostic ? c.diagnostic : "");
        // Checked ahead of the skip below, so the input has to survive unchanged in rejected cases
        // too.
        EXPECT_EQ(contour.inputPath, c.input);
        if (!accepted) continue;
        EXPECT_EQ(contour.path.size(), c.vertices);
        EXPECT_NEAR(contour.area, c.area, 1e-12);
        // The clockwise case lists its corners the opposite way round from the other squares, yet
        // must pass here as well: accepted paths share one orientation whatever the input had.
        EXPECT_TRUE(MvVCalcBIB::Orientation(contour.path));
        EXPECT_EQ(contour.notes, c.notes);
    }
    EXPECT_EQ(square.size(), 4u);
}

TEST(NormalizeContour, UnitSquareMeasures) {
    Contour contour = ContourOf(PathOf({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}));
    std::string diagnostic;
    ASSERT_TRUE(NormalizeContour(contour, TestSettings(1000), diagnostic));
    EXPECT_DOUBLE_EQ(contour.area, 1);
    EXPECT_DOUBLE_EQ(contour.perimeter, 4);
    EXPECT_DOUBLE_EQ(contour.centroid.X, 0.5);
    EXPECT_DOUBLE_EQ(contour.centroid.Y, 0.5);
    // The radius runs from the centroid to the farthest vertex, here half the diagonal: sqrt(0.5²
    // + 0.5²).
    EXPECT_DOUBLE_EQ(contour.maxRadius, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(contour.minWidth, 1);
    EXPECT_DOUBLE_EQ(contour.rectLength, 1);
    EXPECT_DOUBLE_EQ(contour.rectWidth, 1);
    // The two minima come first, then the two maxima, in mm.
    const double bounds[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(contour.bounds[i], bounds[i]);
}

TEST(FitMinimumAreaRectangle, RectangleCircleAndTies) {
    Contour rect = ContourOf({});
    // The path is set directly, without NormalizeContour, so the fit alone produces the measures
    // checked here.
    rect.path = Rectangle(0, 0, 3000, 1000);
    FitMinimumAreaRectangle(rect, 1000, false);
    EXPECT_DOUBLE_EQ(rect.rectLength, 3);
    EXPECT_DOUBLE_EQ(rect.rectWidth, 1);
    EXPECT_DOUBLE_EQ(rect.minWidth, 1);

    Contour circle;
    circle.path = Circle(0, 0, 100000, 720);
    FitMinimumAreaRectangle(circle, 1000, false);
    // 720 is divisible by four, so a box flush with one side of the polygon is flush on all four
    // sides. The ratio leaves 1 only through the rounding of the vertices, which is far below 1e-4
    // at a radius of 100000 units.
    EXPECT_NEAR(circle.rectLength / circle.rectWidth, 1, 1e-4);

    // A turned square: every hull edge gives the same rectangle up to
    // rounding; the tolerant comparison keeps the first edge's, a plain one
    // takes any later one that rounds smaller.
    Contour tolerant;
    tolerant.path = Rectangle(0, 0, 10000, 10000, 0.3);
    // Copied before either fit runs, so both start from the same vertices.
    Contour plain = tolerant;
    FitMinimumAreaRectangle(tolerant, 1000, false);
    FitMinimumAreaRectangle(plain, 1000, true);
    // Equality is allowed, because the plain comparison may also end on the first edge.
    EXPECT_LE(plain.rectLength * plain.rectWidth, tolerant.rectLength * tolerant.rectWidth);
    // 10000 units at 1000 per mm make 10 mm; the allowance of 1e-3 mm is one unit of the integer
    // grid the turned corners are rounded to.
    EXPECT_NEAR(tolerant.rectLength, 10, 1e-3);
}

TEST(FitMinimumAreaRectangle, EqualsARotationScanWithinItsStep) {
    // The fixed seed makes a failing trial number repeatable.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> size(200, 5000), turn(0, M_PI);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        Path outline = trial % 2 ? Rectangle(1000, -2000, size(random), size(random), turn(random))
                                 : Circle(0, 0, size(random), 5 + trial, turn(random));
        // Replaces the circle of every fourth trial. The forty trials are thus twenty turned
        // rectangles, ten polygons of 7 to 43 vertices and ten rounded rectangles.
        if (trial % 4 == 0) outline = RoundedRectangle(size(random) + 400, size(random) + 400, 200, 6);
        Contour contour = ContourOf(outline);
        std::string diagnostic;
        ASSERT_TRUE(NormalizeContour(contour, TestSettings(1000), diagnostic)) << diagnostic;
        // The scan: the box of the points turned in steps of 0.01 degrees.
        double bestArea = 1e300, bestW = 0, bestL = 0;
        // 18000 steps of 0.01 degrees make a half turn, which covers every direction a side can
        // take.
        for (int step = 0; step < 18000; ++step) {
            const double a = step * M_PI / 18000;
            double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
            for (const IntPoint& p : contour.path) {
                const double x = (p.X * std::cos(a) - p.Y * std::sin(a)) / 1000;
                const double y = (p.X * std::sin(a) + p.Y * std::cos(a)) / 1000;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
            const double w = maxX - minX, h = maxY - minY;
            // The sides are sorted because the box can lie either way round at its best angle,
            // while rectLength is the longer side and rectWidth the shorter.
            if (w * h < bestArea) bestArea = w * h, bestW = std::min(w, h), bestL = std::max(w, h);
        }
        // A step of 0.01 degrees moves a box side by at most length × step.
        const double slack = contour.rectLength * (0.01 * M_PI / 180) * 1.01;
        // One-sided on purpose: the scan sees only its sampled angles, so the true minimum may be
        // smaller than its best box but not larger, apart from rounding.
        EXPECT_LE(contour.rectLength * contour.rectWidth, bestArea * (1 + 1e-12));
        EXPECT_NEAR(contour.rectWidth, bestW, slack);
        EXPECT_NEAR(contour.rectLength, bestL, slack);
        // The rectangle at rectAngle holds every point.
        const double c = std::cos(contour.rectAngle), s = std::sin(contour.rectAngle);
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (const IntPoint& p : contour.path) {
            const double x = (p.X * c - p.Y * s) / 1000, y = (p.X * s + p.Y * c) / 1000;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        EXPECT_NEAR(maxX - minX, contour.rectLength, 1e-9);
        EXPECT_NEAR(maxY - minY, contour.rectWidth, 1e-9);
    }
}

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint, false>;  // counter-clockwise

// Boost's polygon is closed by default, so the first point is appended again at the end. The path
// must not be empty, as path[0] is read unchecked.
BgPolygon ToBoost(const Path& path, double scale) {
    BgPolygon polygon;
    for (const IntPoint& p : path) bg::append(polygon.outer(), BgPoint(p.X / scale, p.Y / scale));
    bg::append(polygon.outer(), BgPoint(path[0].X / scale, path[0].Y / scale));
    return polygon;
}

// Coordinates stay in integer units, so areas computed from the result are in square units and
// need dividing by the scale twice.
ClipperLib::Path ToClipper(const Path& path) {
    ClipperLib::Path out;
    for (const IntPoint& p : path) out.emplace_back(p.X, p.Y);
    return out;
}

// Random star-shaped outlines with repeats and collinear points, at large
// coordinates: area as Clipper's, centroid and hull as Boost.Geometry's.
TEST(NormalizeContour, MeasuresEqualClipperAndBoostGeometry) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> count(3, 200);
    std::uniform_real_distribution<double> radius(0.2, 1.0), jitter(-0.3, 0.3);
    const double scale = 1e6;
    int compared = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int n = count(random);
        // At 1e6 units per mm the centre lies up to 300 mm from the origin on each axis, while the
        // radius is only 0.4 to 2 mm. Area and centroid sums taken about the origin would lose
        // digits here; the coordinates still fit an int.
        const double cx = 1e9 * jitter(random), cy = 1e9 * jitter(random), r = 2e6 * radius(random);
        Path input;
        for (int i = 0; i < n; ++i) {
            // Each vertex stays between 0.2 and 0.8 of its own sector, so the angles rise strictly
            // and the outline goes round the centre once.
            const double a = 2 * M_PI * (i + 0.5 + jitter(random)) / n;
            const double ri = r * radius(random);
            input.emplace_back(static_cast<int>(cx + ri * std::cos(a)), static_cast<int>(cy + ri * std::sin(a)));
            // Repeats the vertices with i = 3, 20, 37 and so on, which normalisation has to cope
            // with.
            if (i % 17 == 3) input.push_back(input.back());
        }
        Contour contour = ContourOf(input);
        Settings settings = TestSettings(scale);
        std::string diagnostic;
        // A random outline may be rejected, for instance when rounding makes edges meet. Such
        // trials are skipped, and the count after the loop keeps the skips from emptying the test.
        if (!NormalizeContour(contour, settings, diagnostic)) continue;
        ++compared;
        SCOPED_TRACE(trial);
        // The sign of Clipper's area depends on the orientation, which does not matter here.
        const double clipperArea = std::fabs(ClipperLib::Area(ToClipper(contour.path))) / scale / scale;
        EXPECT_NEAR(contour.area, clipperArea, 1e-9 * clipperArea);
        // Clipper's own simplification of the input gives the same area.
        ClipperLib::Paths simple;
        ClipperLib::SimplifyPolygon(ToClipper(input), simple, ClipperLib::pftNonZero);
        double simpleArea = 0;
        // Signed areas are added, so a hole, which Clipper orients the other way, is subtracted.
        for (const auto& p : simple) simpleArea += ClipperLib::Area(p);
        EXPECT_NEAR(contour.area, std::fabs(simpleArea) / scale / scale, 1e-9 * clipperArea);

        const BgPolygon polygon = ToBoost(contour.path, scale);
        BgPoint centroid(0, 0);
        bg::centroid(polygon, centroid);
        // The absolute term is needed because a centroid coordinate can lie close to zero, where a
        // purely relative tolerance would vanish.
        EXPECT_NEAR(contour.centroid.X, centroid.x(), 1e-9 * std::fabs(centroid.x()) + 1e-9);
        EXPECT_NEAR(contour.centroid.Y, centroid.y(), 1e-9 * std::fabs(centroid.y()) + 1e-9);
        BgPolygon hull;
        bg::convex_hull(polygon, hull);
        // The least caliper width of the hull, edge by edge in Boost's hull.
        const auto& ring = hull.outer();
        // The least width of a convex polygon occurs with one caliper jaw flush on an edge. It is
        // enough to take the farthest vertex from each edge and keep the smallest of these
        // distances.
        double width = 1e300;
        // The ring repeats its first point at the end, so these pairs include the closing edge.
        for (size_t i = 0; i + 1 < ring.size(); ++i) {
            const double ex = ring[i + 1].x() - ring[i].x(), ey = ring[i + 1].y() - ring[i].y();
            const double length = std::hypot(ex, ey);
            if (length == 0) continue;
            double far = 0;
            for (const BgPoint& q : ring)
                far = std::max(far, std::fabs((q.x() - ring[i].x()) * ey - (q.y() - ring[i].y()) * ex) / length);
            width = std::min(width, far);
        }
        EXPECT_NEAR(contour.minWidth, width, 1e-9 * width);
    }
    EXPECT_GT(compared, 150);
}

TEST(StencilGeometry, DistancesAndTouches) {
    const Point a{1, 1};
    // A segment of no length counts as a point: (4, 5) is 3 and 4 away from (1, 1), so the
    // distance is 5.
    EXPECT_DOUBLE_EQ(DistanceToSegment({4, 5}, a, a), 5);
    Point foot;
    EXPECT_DOUBLE_EQ(DistanceToSegment({2, 3}, {0, 0}, {4, 0}, &foot), 3);
    EXPECT_DOUBLE_EQ(foot.X, 2);
    // The projection falls before the segment's start, so the distance is taken to the end (0, 0),
    // again 3-4-5.
    EXPECT_DOUBLE_EQ(DistanceToSegment({-3, 4}, {0, 0}, {4, 0}), 5);

    struct TouchCase {
        Point p1, p2, q1, q2;
        double tol;
        bool touch;
    };
    // The tolerance is inclusive: parallel segments 0.1 apart touch at a tolerance of 0.1 but not
    // at 0.
    const TouchCase touches[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, 0, true},       // crossing
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, 0, true},       // collinear overlap
        {{0, 0}, {2, 0}, {2, 0}, {2, 5}, 0, true},       // shared end
        {{0, 0}, {2, 0}, {0, 0.1}, {2, 0.1}, 0, false},  // parallel apart
        {{0, 0}, {2, 0}, {0, 0.1}, {2, 0.1}, 0.1, true}, {{0, 0}, {1, 0}, {5, 5}, {6, 6}, 1, false},  // boxes apart
    };
    for (const TouchCase& t : touches) EXPECT_EQ(SegmentsTouch(t.p1, t.p2, t.q1, t.q2, t.tol), t.touch);

    const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The bottom edge is 0.2 away, the left and right edges 0.5 and the top 0.8, so the foot lies
    // straight below.
    const Point c = ClosestBoundaryPoint({0.5, 0.2}, square);
    EXPECT_DOUBLE_EQ(c.X, 0.5);
    EXPECT_DOUBLE_EQ(c.Y, 0);
    EXPECT_TRUE(BoundaryWithin(square, square, 0));
    const std::vector<Point> bigger{{0, 0}, {1.1, 0}, {1.1, 1}, {0, 1}};
    EXPECT_FALSE(BoundaryWithin(bigger, square, 0.05));
    // The corners at x = 1.1 lie 0.1 outside the square, but 1.1 - 1 in double is slightly more
    // than 0.1; without the added 1e-12 the check could fail on rounding.
    EXPECT_TRUE(BoundaryWithin(bigger, square, 0.1 + 1e-12));

    const std::vector<Point> line{{0, 0}, {1, 0}, {1, -1}, {0, -1}};
    EXPECT_TRUE(SegmentFollowsBoundary({0, 0}, {1, 0}, line, 0, 0));
    // The far end lies 0.5 above the boundary, well beyond the tolerance of 0.01.
    EXPECT_FALSE(SegmentFollowsBoundary({0, 0}, {1, 0.5}, line, 0.01, 0));
    // A segment on a boundary of edges halving toward its start: each
    // halving meets a piece no single edge holds until the pieces are as
    // small as the edges; 15 halvings settle, 22 are more than 20.
    auto halving = [](int levels) {
        std::vector<Point> boundary{{0, 0}};
        // For levels = 2 the vertices are 0, 0.25, 0.5 and 1. Powers of two are exact in double,
        // so they lie on the segment even at tolerance 0.
        for (int k = levels; k >= 0; --k) boundary.push_back({std::ldexp(1.0, -k), 0});
        // Closes the outline away from the x axis, so that only the halving edges can hold the
        // segment.
        boundary.push_back({0.5, -1});
        return boundary;
    };
    EXPECT_TRUE(SegmentFollowsBoundary({0, 0}, {1, 0}, halving(15), 0, 0));
    EXPECT_FALSE(SegmentFollowsBoundary({0, 0}, {1, 0}, halving(22), 0, 0));
}

TEST(StencilGeometry, ContoursTouchAndCoincide) {
    Settings settings = TestSettings(1000);
    // Takes the settings by reference, but the contours below are all made before nestingTolerance
    // is raised, so only the touch test sees the new value.
    auto normalised = [&](const Path& path) {
        Contour c = ContourOf(path);
        std::string d;
        EXPECT_TRUE(NormalizeContour(c, settings, d)) << d;
        return c;
    };
    const Contour left = normalised(Rectangle(0, 0, 1000, 1000));
    // Shares the line x = 1000 with the left square; the next contour starts at 1100, which leaves
    // a gap of 0.1 mm.
    const Contour touching = normalised(Rectangle(1000, 200, 500, 500));
    const Contour apart = normalised(Rectangle(1100, 200, 500, 500));
    EXPECT_TRUE(ContoursTouch(left, touching, settings));
    EXPECT_FALSE(ContoursTouch(left, apart, settings));
    // 0.15 mm is more than the gap of 0.1 mm, so the same pair now counts as touching.
    settings.nestingTolerance = 0.15;
    EXPECT_TRUE(ContoursTouch(left, apart, settings));
    EXPECT_TRUE(ContoursCoincide(left.path, left.path, 1000, 0));
    EXPECT_FALSE(ContoursCoincide(left.path, touching.path, 1000, 0.01));
    // Both boxes end at x = 2, so containment has to accept a shared side.
    const double outer[4] = {0, 0, 2, 2}, inner[4] = {0.5, 0.5, 2, 1};
    EXPECT_TRUE(BoxContains(outer, inner));
    EXPECT_FALSE(BoxContains(inner, outer));
}

TEST(NormalizeContour, NormalisesFiftyThousandVerticesWithoutAContact) {
    Contour contour = ContourOf(Circle(0, 0, 5e8, 50000));
    std::string diagnostic;
    ASSERT_TRUE(NormalizeContour(contour, TestSettings(1e6), diagnostic)) << diagnostic;
    EXPECT_EQ(contour.notes, "");
    // A radius of 5e8 units at 1e6 per mm is 500 mm, hence the width of 1000 mm in every
    // direction.
    EXPECT_NEAR(contour.rectLength, 1000, 1e-3);
    EXPECT_NEAR(contour.rectWidth, 1000, 1e-3);
}

// Stop raised at the third poll leaves each operation from inside its loop.
TEST(StencilGeometryStop, EveryLongLoopStopsAtTheFlag) {
    const Settings settings = TestSettings(1e6);
    const Path big = Circle(0, 0, 5e8, 1000);
    std::vector<Point> points;
    PathToPoints(big, 1e6, points);
    // The radii are 500 and 490 mm, so the outlines stay about 10 mm apart and no early contact
    // cuts the search in ContoursTouch short.
    Contour first = ContourOf(big), second = ContourOf(Circle(0, 0, 4.9e8, 1000));
    std::string diagnostic;
    // Normalised before any StopAtPoll exists, so these calls are neither counted nor stopped.
    ASSERT_TRUE(NormalizeContour(first, settings, diagnostic));
    ASSERT_TRUE(NormalizeContour(second, settings, diagnostic));
    struct StopCase {
        const char* name;
        // Called twice for each case, once to count and once to stop, so the cases that write to a
        // contour build a fresh one inside the call.
        std::function<void()> run;
    };
    const StopCase cases[] = {
        {"NormalizeContour",
         [&] {
             Contour c = ContourOf(big);
             std::string d;
             NormalizeContour(c, settings, d);
         }},
        {"FitMinimumAreaRectangle",
         [&] {
             Contour c;
             c.path = big;
             FitMinimumAreaRectangle(c, 1e6, false);
         }},
        {"ClosestBoundaryPoint",
         [&] {
             ClosestBoundaryPoint({0, 0}, points);
         }},
        {"BoundaryWithin", [&] { BoundaryWithin(points, points, 1e-3); }},
        {"SegmentFollowsBoundary", [&] { SegmentFollowsBoundary(points[0], points[10], points, 1, 0); }},
        {"ContoursTouch", [&] { ContoursTouch(first, second, settings); }},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        long total = 0;
        {
            // With 0 the polls are counted and nothing is stopped; the inner scope ends this
            // counter before the stopping one is made.
            StopAtPoll count(0);
            EXPECT_NO_THROW(c.run());
            total = StopAtPoll::polls;
        }
        // More than three polls in a full run prove that the third is not the last, so the
        // exception below really cuts the work short.
        EXPECT_GT(total, 3);
        StopAtPoll stop(3);
        EXPECT_THROW(c.run(), Cancelled);
    }
}

}  // namespace
