// The shape-match test and the candidate search, with Clipper 6.4.2's
// symmetric difference as the reference of the clip.

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <polyclipping/clipper.hpp>
#include <random>
#include <thread>

#include "app/stencil/ContourGeometry.h"
#include "app/stencil/ShapeMatching.h"
#include "tests/stencil/StencilTestSupport.h"

namespace {

using namespace StencilReport;
using namespace mivra::test;

// Builds a test contour from input units (1000 per mm at the scale used here), so later reads such
// as area and centroid are in mm. A failed normalisation is reported but does not stop the test.
// The result is set to ResultPass because CollectGroupCandidates gives no candidates for a contour
// marked ResultNotEvaluated.
Contour Normalised(const Path& path, const Settings& settings) {
    Contour c = ContourOf(path);
    std::string diagnostic;
    EXPECT_TRUE(NormalizeContour(c, settings, diagnostic)) << diagnostic;
    c.result = ResultPass;
    return c;
}

Analysis AnalysisAt(double scale) {
    Analysis analysis;
    analysis.settings = TestSettings(scale);
    return analysis;
}

TEST(MatchShape, CopyOfItselfMatchesAtZeroThroughTheExactShortcut) {
    Analysis analysis = AnalysisAt(1000);
    const Contour a = Normalised(RoundedRectangle(1200, 800, 200, 8), analysis.settings);
    ShapeMatchScratch scratch;
    // The outputs start at -1 so that the zeros checked below must have been written by the call.
    double angle = -1, tx = -1, ty = -1;
    ASSERT_TRUE(MatchShape(a, a, analysis, angle, tx, ty, scratch));
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(tx, 0);
    EXPECT_EQ(ty, 0);
    EXPECT_TRUE(scratch.difference.empty());  // the clip never ran
}

TEST(MatchShape, RectangleTurnedAQuarterAndMovedMatches) {
    Analysis analysis = AnalysisAt(1000);
    analysis.settings.absAreaTolerance = 0.01;
    const Contour a = Normalised(Rectangle(0, 0, 1000, 500), analysis.settings);
    const Contour b = Normalised(Rectangle(7000, -3000, 1000, 500, M_PI / 2), analysis.settings);
    ShapeMatchScratch scratch;
    double angle, tx, ty;
    ASSERT_TRUE(MatchShape(a, b, analysis, angle, tx, ty, scratch));
    // A rectangle falls on itself after half a turn, so 90 and 270 degrees are equally good
    // answers, and which one comes back depends on the order in which candidates are tried.
    const bool quarter = std::fabs(angle - M_PI / 2) < 1e-9 || std::fabs(angle - 3 * M_PI / 2) < 1e-9;
    EXPECT_TRUE(quarter) << angle;
    // The shift that goes with the match differs between the two angles, so the test checks where
    // the centroid of a lands instead of tx and ty themselves.
    const Point c = RotateTranslate(a.centroid.X, a.centroid.Y, angle, tx, ty);
    EXPECT_NEAR(c.X, b.centroid.X, 1e-9);
    EXPECT_NEAR(c.Y, b.centroid.Y, 1e-9);
    // The quarter turn leaves the centre in place: 7000 + 1000 / 2 = 7500 units, or 7.5 mm at 1000
    // units per mm.
    EXPECT_NEAR(b.centroid.X, 7.5, 1e-9);
}

TEST(MatchShape, PrefilterAndShapeRefusals) {
    Analysis analysis = AnalysisAt(1000);
    const double tol = analysis.settings.absLengthTolerance;  // 0.02 mm
    const Contour a = Normalised(Rectangle(0, 0, 1000, 500), analysis.settings);
    ShapeMatchScratch scratch;
    double angle, tx, ty;
    // maxRadius apart by more than 4 × tol: longer by 0.2 mm.
    const Contour longer = Normalised(Rectangle(0, 0, 1200, 500), analysis.settings);
    // Guards the test's own numbers: the half diagonals are about 0.559 and 0.650 mm, 0.091 apart
    // against a limit of 4 × 0.02 = 0.08.
    EXPECT_GT(std::fabs(a.maxRadius - longer.maxRadius), 4 * tol);
    EXPECT_FALSE(MatchShape(a, longer, analysis, angle, tx, ty, scratch));
    // Relies on a scratch that no earlier call has filled, so the two prefilter cases have to stay
    // ahead of the rounded one.
    EXPECT_TRUE(scratch.pointsA.empty());  // refused before any conversion
    // minWidth apart by more than 2 × tol + 2 / scale, radius close.
    Contour narrower = a;
    // The outline is still that of a, so nothing but the width can cause the refusal. The
    // difference is 0.04 + 0.003 = 0.043 mm, just over the limit of 0.042.
    narrower.minWidth = a.minWidth + 2 * tol + 3 / analysis.settings.scale;
    EXPECT_FALSE(MatchShape(a, narrower, analysis, angle, tx, ty, scratch));
    EXPECT_TRUE(scratch.pointsA.empty());
    // Same area, radius and width, another shape: a rectangle against the
    // rounded rectangle of the same box.
    const Contour rounded = Normalised(RoundedRectangle(1000, 500, 60, 6), analysis.settings);
    EXPECT_FALSE(MatchShape(a, rounded, analysis, angle, tx, ty, scratch));
}

TEST(AddCandidateAngle, NormalisesDropsNearRepeatsAndCaps) {
    std::vector<double> angles;
    AddCandidateAngle(angles, -0.1);
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_DOUBLE_EQ(angles[0], 2 * M_PI - 0.1);
    // Both calls must leave the list alone: the first angle is 5e-7 from the stored one, and the
    // second is the stored angle plus a full turn.
    AddCandidateAngle(angles, 2 * M_PI - 0.1 + 5e-7);
    AddCandidateAngle(angles, 4 * M_PI - 0.1);
    EXPECT_EQ(angles.size(), 1u);
    // Three whole turns come off 7 pi, leaving pi, which is far enough from 2 pi - 0.1 to be kept.
    AddCandidateAngle(angles, 7 * M_PI);
    EXPECT_DOUBLE_EQ(angles[1], M_PI);
    // Fills the list from 2 to 256 entries with 0.0005, 0.0015 and so on up to 0.2535. The step of
    // 0.001 is wide enough not to be dropped as a repeat; the loop ends on the size, so a dropped
    // value would just cost another turn.
    for (int i = 0; angles.size() < 256; ++i) AddCandidateAngle(angles, 0.001 * i + 0.0005);
    AddCandidateAngle(angles, 6);
    EXPECT_EQ(angles.size(), 256u);
    // 6 is well away from the angles already held, so its absence comes from the cap and not from
    // the repeat check.
    EXPECT_NE(angles.back(), 6);
    AddCandidateAngle(angles, std::nan(""));
    AddCandidateAngle(angles, INFINITY);
    EXPECT_EQ(angles.size(), 256u);
}

TEST(TryShapeTransform, OutOfRangeOrNonFiniteTrialFailsThatTrialOnly) {
    Analysis analysis = AnalysisAt(1000);
    const Contour a = Normalised(Rectangle(0, 0, 1000, 500), analysis.settings);
    ShapeMatchScratch scratch;
    std::vector<Point> pa, pb;
    PathToPoints(a.path, 1000, pa);
    PathToPoints(a.path, 1000, pb);
    EXPECT_TRUE(TryShapeTransform(pa, pb, a, analysis, 0, 0, 0, scratch));
    // 3e6 mm at 1000 units per mm is 3e9 units, while 2^31 is about 2.147e9.
    EXPECT_FALSE(TryShapeTransform(pa, pb, a, analysis, 0, 3e6, 0, scratch));  // beyond 2^31 units
    EXPECT_FALSE(TryShapeTransform(pa, pb, a, analysis, 0, 0, -3e6, scratch));
    EXPECT_FALSE(TryShapeTransform(pa, pb, a, analysis, 0, std::nan(""), 0, scratch));
    EXPECT_FALSE(TryShapeTransform(pa, pb, a, analysis, INFINITY, 0, 0, scratch));
    // Works on a copy because pa is needed intact for the last trial. Here the transform is finite
    // and the bad value sits in the outline itself.
    std::vector<Point> poisoned = pa;
    poisoned[2].X = std::nan("");
    EXPECT_FALSE(TryShapeTransform(poisoned, pb, a, analysis, 0, 0, 0, scratch));
    // After failed trials the next one still works.
    EXPECT_TRUE(TryShapeTransform(pa, pb, a, analysis, 0, 0, 0, scratch));
}

TEST(ResampleOutline, SquareCornersAndMidpoints) {
    const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ShapeMatchScratch scratch;
    // Samples are spaced evenly along the closed outline from its first vertex. The perimeter is
    // 4, so 4 samples lie 1 apart, on the corners, and 8 lie 0.5 apart; the last of those, (0,
    // 0.5), is on the closing edge.
    ResampleOutline(square, 4, scratch);
    ASSERT_EQ(scratch.samples.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(scratch.samples[i].X, square[i].X);
        EXPECT_DOUBLE_EQ(scratch.samples[i].Y, square[i].Y);
    }
    ResampleOutline(square, 8, scratch);
    const std::vector<Point> eight{{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}};
    ASSERT_EQ(scratch.samples.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(scratch.samples[i].X, eight[i].X);
        EXPECT_DOUBLE_EQ(scratch.samples[i].Y, eight[i].Y);
    }
    // The scratch still holds 8 samples here, so a count of zero has to clear them.
    ResampleOutline(square, 0, scratch);
    EXPECT_TRUE(scratch.samples.empty());
}

TEST(RefineTransform, SettledTransformStopsAfterOneIterationOrTwoAboveHalfATurn) {
    // An asymmetric outline and its copy turned and moved.
    const std::vector<Point> a{{0, 0}, {3, 0}, {3, 1}, {1, 2}, {0, 1}};
    const double turn = 2.5, tx = 4, ty = -1;
    std::vector<Point> b;
    for (const Point& p : a) b.push_back(RotateTranslate(p.X, p.Y, turn, tx, ty));
    // Each iteration polls once, and once in each sample's boundary search.
    auto iterations = [&](double start) {
        // With 0 the guard counts polls without stopping the work.
        StopAtPoll count(0);
        std::vector<Point> matches;
        double angle = start, x = tx, y = ty;
        RefineTransform(a, b, angle, x, y, matches);
        EXPECT_NEAR(angle, turn, 1e-12);
        EXPECT_EQ(matches.size(), a.size());
        // With 5 points an iteration makes 6 polls, so 6 polls read as one iteration and 12 as
        // two.
        return StopAtPoll::polls / static_cast<long>(1 + a.size());
    };
    EXPECT_EQ(iterations(turn), 1);
    // Starting at 2.5 - 2 pi, about -3.783, already lays a onto b, yet the angle must come back as
    // 2.5. That is a change of a full turn, so a second iteration is needed to find it settled.
    EXPECT_EQ(iterations(turn - 2 * M_PI), 2);  // the same turn below -pi
    EXPECT_EQ(iterations(turn + 2 * M_PI), 2);  // and above pi
}

TEST(ClipPaths, SymmetricDifferenceAreaEqualsClippers) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> size(1e5, 3e6), shift(-2e5, 2e5), turn(0, 2 * M_PI);
    for (int trial = 0; trial < 100; ++trial) {
        // Alternates rectangles with polygons; on the even trials 3 + trial % 60 runs through the
        // odd numbers from 3 to 61.
        const Path a = trial % 2 ? Rectangle(0, 0, size(random), size(random), turn(random))
                                 : Circle(0, 0, size(random), 3 + trial % 60, turn(random));
        const Path b = Rectangle(shift(random), shift(random), size(random), size(random), turn(random));
        MvVCalcBIB::Paths ours;
        ASSERT_TRUE(ClipPaths(a, b, MvVCalcBIB::ClipXor, ours));
        ClipperLib::Clipper clipper;
        ClipperLib::Path ca, cb;
        for (const IntPoint& p : a) ca.emplace_back(p.X, p.Y);
        for (const IntPoint& p : b) cb.emplace_back(p.X, p.Y);
        clipper.AddPath(ca, ClipperLib::ptSubject, true);
        clipper.AddPath(cb, ClipperLib::ptClip, true);
        clipper.StrictlySimple(true);
        ClipperLib::Paths theirs;
        clipper.Execute(ClipperLib::ctXor, theirs, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        double reference = 0;
        // Clipper gives holes the opposite orientation to outer outlines, so adding signed areas
        // subtracts the holes.
        for (const auto& p : theirs) reference += ClipperLib::Area(p);
        reference = std::fabs(reference);
        EXPECT_NEAR(static_cast<double>(PathsArea(ours)), reference, 1e-9 * reference) << trial;
    }
    EXPECT_EQ(PathsArea({}), 0);
}

TEST(CollectGroupCandidates, WindowOfAreaPerimeterShapeKeyAndGroupRange) {
    Analysis analysis = AnalysisAt(1000);
    const Settings& s = analysis.settings;
    // Adds a contour and a group that it represents. The contour goes in first because the group
    // takes its index from the new size.
    auto add = [&](const Path& path, uint32_t key) {
        analysis.contours.push_back(Normalised(path, s));
        analysis.contours.back().shapeKey = key;
        analysis.groups.push_back({static_cast<uint32_t>(analysis.contours.size() - 1), {}, 0, 0, 0, ""});
    };
    add(Rectangle(0, 0, 1000, 500), 0);   // group 0
    add(Rectangle(0, 0, 1000, 500), 1);   // group 1: another shape key
    add(Rectangle(0, 0, 2000, 250), 0);   // group 2: same area, longer outline
    add(Rectangle(0, 0, 1000, 1000), 0);  // group 3: other area
    add(Rectangle(0, 0, 1002, 500), 0);   // group 4: inside the window
    AreaIndex index;
    // Groups 0, 1 and 2 all have an area of 0.5 mm², so the area index cannot tell them apart and
    // the other checks must.
    for (uint32_t g = 0; g < analysis.groups.size(); ++g)
        index.emplace(analysis.contours[analysis.groups[g].representative].area, g);
    // Added after the index is built and given no group, so the contour cannot turn up as its own
    // candidate.
    analysis.contours.push_back(Normalised(Rectangle(50, 50, 1000, 500), s));
    MatchJob job;
    job.contour = static_cast<uint32_t>(analysis.contours.size() - 1);
    // One past the last group, which leaves the whole range open; MatchGroupCandidates lowers it
    // to the group that matches.
    job.bestGroup = 5;
    CollectGroupCandidates(analysis, index, 0, job);
    // Group 2 has a perimeter of 4.5 mm against 3, and group 3 an area of 1 mm² against 0.5. Group
    // 4 differs by just 0.001 mm² and 0.004 mm.
    EXPECT_EQ(job.candidates, (std::vector<uint32_t>{0, 4}));
    MatchJob limited = job;
    limited.candidates.clear();
    // Starting at group 1 leaves out group 0, and the bound of 4 is exclusive, so both earlier
    // candidates fall outside the range.
    limited.bestGroup = 4;
    CollectGroupCandidates(analysis, index, 1, limited);
    EXPECT_TRUE(limited.candidates.empty());

    ShapeMatchScratch scratch;
    MatchGroupCandidates(analysis, job, scratch);
    EXPECT_EQ(job.bestGroup, 0u);
    EXPECT_EQ(job.tested, 1u);  // group 4 is not below the match
    analysis.contours.back().result = ResultNotEvaluated;
    MatchJob skipped;
    skipped.contour = job.contour;
    skipped.bestGroup = 5;
    CollectGroupCandidates(analysis, index, 0, skipped);
    EXPECT_TRUE(skipped.candidates.empty());
}

TEST(WorkerSlotIndex, CallingThreadHasASlotOfItsOwn) {
    // Keeps the worker alive while its id is in use, since the id of a finished thread may be
    // given to another one.
    std::latch done(1);
    std::thread worker([&] { done.wait(); });
    WorkerTable table;
    // Not listed while a worker holds slot 0: slot 0 as well (the fault the
    // driver avoids by listing the calling thread).
    table.slots[0].thread = worker.get_id();
    table.used = 1;
    EXPECT_EQ(WorkerSlotIndex(table), 0u);
    // The driver's table: the calling thread in slot 0, its workers after.
    table.slots[0].thread = std::this_thread::get_id();
    table.slots[1].thread = worker.get_id();
    table.used = 2;
    EXPECT_EQ(WorkerSlotIndex(table), 0u);
    // Swaps the two entries to show that the lookup goes by thread id and not by position.
    table.slots[0].thread = table.slots[1].thread;
    table.slots[1].thread = std::this_thread::get_id();
    EXPECT_EQ(WorkerSlotIndex(table), 1u);
    // The worker waits on the latch, so join would block forever without this.
    done.count_down();
    worker.join();
}

TEST(WorkerSlotIndexDeathTest, TwoThreadsInOneSlotStopTheProgram) {
    // This style runs the test afresh in a child process instead of just forking, which suits a
    // statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The calling thread is not listed in the table and so falls to slot 0, where the id of the
    // joined thread is still recorded. That id cannot equal the caller's, as the caller was
    // running all along.
    EXPECT_DEATH(
        {
            Analysis analysis = AnalysisAt(1000);
            std::vector<MatchJob> jobs(1);
            WorkerTable table;
            std::vector<ShapeMatchScratch> scratch(kWorkerSlots);
            MatchContext context;
            context.analysis = &analysis;
            context.jobs = &jobs;
            context.workers = &table;
            context.scratch = &scratch;
            std::thread other([] {});
            context.inUse[0] = other.get_id();  // another thread is inside slot 0
            other.join();
            MatchContourJob(0, context);
        },
        "two threads share scratch slot 0");
}

TEST(MatchShapeStop, EveryPassAndRefinementStopsAtTheFlag) {
    Analysis analysis = AnalysisAt(1000);
    // Near misses run both passes: a rectangle against the rounded one.
    const Contour a = Normalised(Rectangle(0, 0, 1000, 500), analysis.settings);
    const Contour b = Normalised(RoundedRectangle(1000, 500, 60, 6), analysis.settings);
    ShapeMatchScratch scratch;
    double angle, tx, ty;
    long total = 0;
    {
        // An uninterrupted run first measures how many polls this pair takes, which places the
        // stops below.
        StopAtPoll count(0);
        EXPECT_FALSE(MatchShape(a, b, analysis, angle, tx, ty, scratch));
        total = StopAtPoll::polls;
    }
    // Keeps the three stopping points well apart and makes sure that the run is long enough to
    // have a middle.
    ASSERT_GT(total, 100);
    // Early (first pass), midway, and at the last poll (second pass).
    for (long at : {2L, total / 2, total - 1}) {
        // The same scratch serves all the stopped runs, so each one starts with whatever the
        // previous one left behind when it was cut off.
        StopAtPoll stop(at);
        EXPECT_THROW(MatchShape(a, b, analysis, angle, tx, ty, scratch), Cancelled) << at;
    }
}

}  // namespace
