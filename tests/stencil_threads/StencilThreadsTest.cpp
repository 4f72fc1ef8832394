// The evaluation driver: groups in input order with their rules, the same
// with 1, 2 and 8 threads, totals, refused settings and Stop at any poll.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>

#include "tests/stencil/StencilTestSupport.h"

namespace {

using namespace StencilReport;
using namespace mivra::test;

constexpr double kScale = 1e6;  // units per mm, as the paste layers

// A mixed layer: rectangles in four turns, rounded rectangles, circles,
// a bow-tie (result 4), an exclusion (result 5), a duplicate input.
Analysis MixedLayer(int copies) {
    Analysis analysis;
    analysis.settings = DefaultSettings(StencilUserValues{}, kScale);
    // The fixed seed makes two calls with the same `copies` build the same layer, which the
    // comparison of thread counts rests on. The distribution's mapping is left to the standard
    // library, so another library may draw another mix; the count of 7 groups needs all six kinds
    // to turn up.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> kind(0, 5);
    for (int i = 0; i < copies; ++i) {
        // Cells lie 3e6 units apart, 40 to a row, the row coming from integer division: i = 41
        // gives x = 3e6, y = 3e6.
        const double x = (i % 40) * 3e6, y = (i / 40) * 3e6;
        Path path;
        const int k = kind(random);
        switch (k) {
            case 0:
                path = Rectangle(x, y, 1e6, 5e5, (i % 4) * M_PI / 2);
                break;
            case 1:
                path = Rectangle(x, y, 1e6, 6e5, 0.3);
                break;
            case 2:
                path = RoundedRectangle(1.2e6, 8e5, 2e5, 8);
                break;
            case 3:
                path = Circle(x, y, 4e5, 64, (i % 4) * M_PI / 2);
                break;
            case 4:
                path = Circle(x, y, 3e5, 64);
                break;
            default:
                path = Rectangle(x, y, 3e5, 1.5e6, (i % 4) * M_PI / 2);
                break;
        }
        if (k == 2)  // the rounded rectangles start at the origin
            for (IntPoint& p : path) p.X += static_cast<int>(x), p.Y += static_cast<int>(y);
        analysis.contours.push_back(ContourOf(path));
    }
    // The edges (0,0)-(1e6,1e6) and (1e6,0)-(0,1e6) cross at (5e5,5e5), and the two halves run in
    // opposite directions, so their signed areas cancel to 0.
    analysis.contours.push_back(ContourOf(PathOf({{0, 0}, {1000000, 1000000}, {1000000, 0}, {0, 1000000}})));
    analysis.contours.push_back(ContourOf(Rectangle(-5e6, -5e6, 1e6, 1e6)));
    analysis.contours.back().role = RoleExclusion;
    // `copies` must be at least 4 for index 3 to be a grid shape; with fewer it is the bow-tie,
    // the exclusion or past the end. The layer ends up with copies + 3 contours.
    analysis.contours.push_back(analysis.contours[3]);
    return analysis;
}

// Keeps the order of the groups and of the members in each, so comparing two results checks order
// as well as content.
std::vector<std::vector<uint32_t>> Members(const Analysis& analysis) {
    std::vector<std::vector<uint32_t>> members;
    for (const StencilGroup& g : analysis.groups) members.push_back(g.members);
    return members;
}

TEST(RunEvaluation, GroupsInInputOrderWithTheirRules) {
    Analysis analysis = MixedLayer(150);
    // Taken before the run, which removes the duplicate from `contours` in place.
    const size_t inputs = analysis.contours.size();
    RunEvaluation(analysis, RunOptions{});
    EXPECT_EQ(analysis.duplicatesOmitted, 1u);
    ASSERT_EQ(analysis.contours.size(), inputs - 1);
    // The six shapes, turned or not, each one group; the bow-tie alone; the
    // exclusion in none.
    EXPECT_EQ(analysis.groups.size(), 7u);
    std::set<uint32_t> grouped;
    for (size_t g = 0; g < analysis.groups.size(); ++g) {
        const StencilGroup& group = analysis.groups[g];
        ASSERT_FALSE(group.members.empty());
        EXPECT_EQ(group.members[0], group.representative);
        EXPECT_TRUE(std::is_sorted(group.members.begin(), group.members.end()));
        // Representatives must rise strictly; as each is also its group's lowest member, the
        // groups stand in the order their first contour was input.
        if (g > 0) {
            EXPECT_LT(analysis.groups[g - 1].representative, group.representative);
        }
        const Contour& rep = analysis.contours[group.representative];
        EXPECT_EQ(group.length, rep.rectLength);
        EXPECT_EQ(group.width, rep.rectWidth);
        EXPECT_EQ(group.previewAngle, rep.rectAngle);
        for (uint32_t m : group.members) {
            // `insert` reports false for an index already seen, so this fails if a contour is in
            // two groups.
            EXPECT_TRUE(grouped.insert(m).second);
            EXPECT_NEAR(analysis.contours[m].area, rep.area, 1e-3);
        }
        if (rep.result == ResultNotEvaluated) {
            EXPECT_EQ(group.members.size(), 1u);
        }
    }
    // With 150 copies there are 153 inputs: the bow-tie at 150, the exclusion at 151, the
    // duplicate at 152. Index 151 still holds after the run only because the later of the two
    // equal contours is the one dropped.
    const uint32_t excluded = static_cast<uint32_t>(inputs - 2);
    EXPECT_EQ(analysis.contours[excluded].result, ResultExcluded);
    EXPECT_EQ(grouped.count(excluded), 0u);
    EXPECT_EQ(grouped.size(), analysis.contours.size() - 1);
    EXPECT_EQ(analysis.excludedCount, 1u);
    EXPECT_EQ(analysis.volumeMissing, 1u);  // the bow-tie
    double volume = 0;
    // The comparison relies on the order of the result values: those up to ResultBothFail add
    // volume, later ones such as the bow-tie's and the exclusion's add none.
    for (const Contour& c : analysis.contours)
        if (c.result <= ResultBothFail) volume += c.area * analysis.settings.thickness;
    EXPECT_NEAR(analysis.totalVolume, volume, 1e-9 * volume);
    EXPECT_DOUBLE_EQ(analysis.totalVolumeMl, analysis.totalVolume / 1000);
    EXPECT_TRUE(analysis.volumeCalculated);
    EXPECT_TRUE(analysis.thicknessValid);
}

TEST(RunEvaluation, GroupsEqualWithOneTwoAndEightThreadsOverTwentyRuns) {
    // The grouping is what the threads share; the offset-based check is off
    // to keep the runs short.
    auto layer = [] {
        // Built anew for each run, since an evaluated analysis has already lost its duplicate and
        // holds groups.
        Analysis analysis = MixedLayer(64);
        analysis.settings.maxLostAreaPercent = 0;
        return analysis;
    };
    Analysis reference = layer();
    RunEvaluation(reference, RunOptions{});
    const auto expected = Members(reference);
    // Guards the reference itself: without it, runs that all group wrongly in the same way would
    // still compare equal.
    ASSERT_EQ(expected.size(), 7u);
    for (int run = 0; run < 20; ++run)
        for (int threads : {1, 2, 8}) {
            Analysis analysis = layer();
            RunOptions options;
            options.threads = threads;
            RunEvaluation(analysis, options);
            ASSERT_EQ(Members(analysis), expected) << threads << " threads, run " << run;
        }
}

TEST(RunEvaluation, RefusesBadSettingsAndStopsAtEachStage) {
    // 10 copies make 13 contours; finding 13 after the throw shows that the settings are refused
    // before the duplicate is removed.
    Analysis bad = MixedLayer(10);
    bad.settings.thickness = 0;
    EXPECT_THROW(RunEvaluation(bad, RunOptions{}), std::runtime_error);
    EXPECT_EQ(bad.contours.size(), 13u);  // untouched

    long total = 0;
    {
        // With 0 the run goes through to its end and the polls are only counted. The block ends
        // this counter's life before the stopping ones below are made.
        StopAtPoll count(0);
        Analysis analysis = MixedLayer(64);
        RunOptions options;
        options.threads = 4;
        RunEvaluation(analysis, options);
        total = StopAtPoll::polls;
    }
    // The total must be at least 4, or total / 4 would be 0, which stops nothing. It was counted
    // with 4 threads but is used with 1 and 8, so those runs must also reach total - 1 polls; one
    // that finished earlier would not throw.
    for (long at : {1L, total / 4, total / 2, total - 1})
        for (int threads : {1, 8}) {
            StopAtPoll stop(at);
            Analysis analysis = MixedLayer(64);
            RunOptions options;
            options.threads = threads;
            EXPECT_THROW(RunEvaluation(analysis, options), Cancelled) << at << " " << threads;
        }
    // A progress callback that asks to stop.
    Analysis analysis = MixedLayer(64);
    RunOptions options;
    // Returning false asks for the stop, so reports below stage 2 let the run go on and the first
    // one from stage 2 ends it.
    options.progress = [](double stage, double, double, void*) { return stage < 2; };
    EXPECT_THROW(RunEvaluation(analysis, options), Cancelled);
}

}  // namespace
