// The engine against Clipper 6.4.2 on seeded random polygon sets: areas,
// ring orientation and the strictly-simple guarantee.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "tests/toolpath/ClipperReference.h"
#include "tests/toolpath/ExactArea.h"
#include "tests/toolpath/RandomPolygons.h"

namespace {

using namespace MvVCalcBIB;

constexpr int kSets = 1000;  // per operation, and again for the strictly-simple runs

using mivra::test::ToReference;
using mivra::test::TotalArea;

// Takes the paths of either engine, since both point types have X and Y. An empty ring adds
// nothing, and a single point adds a length of 0.
template <typename P>
double Perimeter(const std::vector<P>& paths) {
    double sum = 0;
    for (const auto& p : paths) {
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            // The modulo closes the ring by pairing the last point with the first. A 10 by 10
            // square gives four edges and a length of 40.
            const auto& b = p[(i + 1) % p.size()];
            // Widening to double before subtracting keeps two far-apart 32-bit coordinates from
            // overflowing.
            sum += std::hypot(static_cast<double>(b.X) - a.X, static_cast<double>(b.Y) - a.Y);
        }
    }
    return sum;
}

// Our area must match Clipper 6.4.2 within one unit per unit of perimeter.
// Clipper itself errs on a few inputs (shared edges under exclusive-or); where
// the two disagree, the slab oracle decides.
::testing::AssertionResult AreaAgrees(const Paths& ours, const ClipperLib::Paths& theirs, const Paths& subject,
                                      const Paths& clip, ClipOperation op, FillRule fill) {
    // The larger perimeter sets the allowance, and the added 1 keeps it above zero when both
    // results are empty. Two 10 by 10 squares allow a difference of 41.
    const double tolerance = std::max(Perimeter(ours), Perimeter(theirs)) + 1;
    const double area = TotalArea(ours);
    const double reference = TotalArea(theirs);
    if (std::fabs(area - reference) <= tolerance) return ::testing::AssertionSuccess();
    // The oracle works from the input polygons, not from either result, and runs only after the
    // two engines disagree.
    const double exact = mivra::test::ExactResultArea(subject, clip, op, fill);
    if (std::fabs(area - exact) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "area " << area << ", Clipper " << reference << ", exact " << exact;
}

// Outer rings positive and holes negative means the rings' winding number is
// 1 inside the result and 0 elsewhere: uniting them under the positive rule
// gives back their signed area sum, under the negative rule nothing.  The
// union is taken by Clipper, and by the slab oracle where Clipper errs.
::testing::AssertionResult RingsOrientedAsOuterAndHoles(const Paths& paths, double tolerance) {
    // For a 100 by 100 outer ring with a 60 by 60 hole of opposite sign the sum is 10000 - 3600 =
    // 6400, and the positive union fills the same 6400. Were the hole turned the same way as the
    // outer ring, the sum would be 13600 but the union only 10000, far beyond the tolerance of
    // 641.
    const double sum = TotalArea(paths);
    ClipperLib::Paths positive, negative;
    ClipperLib::Clipper checker;
    checker.AddPaths(ToReference(paths), ClipperLib::ptSubject, true);
    checker.Execute(ClipperLib::ctUnion, positive, ClipperLib::pftPositive, ClipperLib::pftPositive);
    // Execute keeps the added paths, so one checker serves both fill rules.
    checker.Execute(ClipperLib::ctUnion, negative, ClipperLib::pftNegative, ClipperLib::pftNegative);
    if (std::fabs(sum - TotalArea(positive)) <= tolerance && std::fabs(TotalArea(negative)) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    const double filled = mivra::test::ExactResultArea(paths, {}, ClipUnion, FillPositive);
    const double reversed = mivra::test::ExactResultArea(paths, {}, ClipUnion, FillNegative);
    if (std::fabs(sum - filled) <= tolerance && reversed <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "signed area " << sum << ", filled " << filled << ", reversed " << reversed;
}

::testing::AssertionResult NoRingRepeatsAPoint(const Paths& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
        // A new set for each ring: two rings may share a point, but one ring may not visit it
        // twice.
        std::set<std::pair<int32_t, int32_t>> seen;
        for (const IntPoint& p : paths[i]) {
            if (!seen.insert({p.X, p.Y}).second) {
                return ::testing::AssertionFailure() << "ring " << i << " visits (" << p.X << "," << p.Y << ") twice";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class ClippingProperty : public ::testing::TestWithParam<ClipOperation> {};

TEST_P(ClippingProperty, AreaAgreesWithReferenceForEveryFillRule) {
    const ClipOperation op = GetParam();
    for (int seed = 0; seed < kSets; ++seed) {
        // With operation values 0 to 3, no two runs share a seed: seed 2 with operation 3 gives
        // 11, seed 3 with operation 0 gives 12.
        mivra::test::RandomPolygons random(static_cast<uint32_t>(seed * 4 + op));
        const Paths subject = random.Set(4);
        const Paths clip = random.Set(3);
        MvVCalc engine;
        const bool subjectAccepted = engine.AddPaths(subject, RoleSubject, true);
        // AddPaths must stand left of the ||. With subjectAccepted first, an accepted subject
        // would short-circuit the call and the clip set would never reach the engine.
        const bool accepted = engine.AddPaths(clip, RoleClip, true) || subjectAccepted;
        ClipperLib::Clipper reference;
        reference.AddPaths(ToReference(subject), ClipperLib::ptSubject, true);
        reference.AddPaths(ToReference(clip), ClipperLib::ptClip, true);

        // Both engines get their paths once and execute four times, so this also checks that a run
        // leaves the input usable for the next.
        for (FillRule fill : {FillEvenOdd, FillNonZero, FillPositive, FillNegative}) {
            Paths ours;
            ClipperLib::Paths theirs;
            // A run without any accepted path fails by design.
            ASSERT_EQ(engine.Execute(op, ours, fill, fill), accepted) << "seed " << seed << " fill " << fill;
            // The casts pass the numeric values straight on, so ClipOperation and FillRule must
            // number their members as Clipper does.
            reference.Execute(static_cast<ClipperLib::ClipType>(op), theirs,
                              static_cast<ClipperLib::PolyFillType>(fill), static_cast<ClipperLib::PolyFillType>(fill));
            const double tolerance = std::max(Perimeter(ours), Perimeter(theirs)) + 1;
            ASSERT_TRUE(AreaAgrees(ours, theirs, subject, clip, op, fill)) << "seed " << seed << " fill " << fill;
            ASSERT_TRUE(RingsOrientedAsOuterAndHoles(ours, tolerance)) << "seed " << seed << " fill " << fill;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllOperations, ClippingProperty,
                         ::testing::Values(ClipIntersection, ClipUnion, ClipDifference, ClipXor));

TEST(ClippingPropertyStrict, StrictlySimpleRingsNeverRepeatAPoint) {
    for (int seed = 0; seed < kSets; ++seed) {
        // These seeds start at 100000, above the 3999 that the other test reaches at most, so the
        // polygon sets are new ones.
        mivra::test::RandomPolygons random(static_cast<uint32_t>(seed + 100000));
        const Paths subject = random.Set(5);
        // Only our engine runs strictly simple. Splitting a ring where it touches itself leaves
        // the signed area unchanged, so the plain Clipper result still serves for comparison.
        MvVCalc engine(OptStrictlySimple);
        const bool accepted = engine.AddPaths(subject, RoleSubject, true);
        ClipperLib::Clipper reference;
        reference.AddPaths(ToReference(subject), ClipperLib::ptSubject, true);
        for (FillRule fill : {FillEvenOdd, FillNonZero}) {
            Paths ours;
            ClipperLib::Paths theirs;
            // No clip paths are added, so success depends on the subject alone.
            ASSERT_EQ(engine.Execute(ClipUnion, ours, fill, fill), accepted) << "seed " << seed;
            reference.Execute(ClipperLib::ctUnion, theirs, static_cast<ClipperLib::PolyFillType>(fill),
                              static_cast<ClipperLib::PolyFillType>(fill));
            const double tolerance = std::max(Perimeter(ours), Perimeter(theirs)) + 1;
            ASSERT_TRUE(AreaAgrees(ours, theirs, subject, {}, ClipUnion, fill)) << "seed " << seed;
            ASSERT_TRUE(RingsOrientedAsOuterAndHoles(ours, tolerance)) << "seed " << seed << " fill " << fill;
            ASSERT_TRUE(NoRingRepeatsAPoint(ours)) << "seed " << seed << " fill " << fill;
        }
    }
}

}  // namespace
