// The grid-filed nesting count against the plain pairwise count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "app/core/TrackedHeap.h"
#include "app/toolpath/PathNesting.h"
#include "tests/toolpath/RandomPolygons.h"
#include "tests/toolpath/WorkerSlotLimit.h"

using namespace MvVCalcBIB;

namespace {

// The reference count: the depth of a path is the number of other paths that hold its first point
// strictly inside. A point on an edge gives -1 and does not count. Empty paths get depth 0 and
// enclose nothing. It tests every pair, so it suits only small sets.
std::vector<int32_t> PairwiseDepths(const Paths& paths) {
    std::vector<int32_t> depths(paths.size(), 0);
    for (size_t j = 0; j < paths.size(); ++j) {
        if (paths[j].empty()) continue;
        for (size_t i = 0; i < paths.size(); ++i)
            if (i != j && !paths[i].empty() && PointInPolygon(paths[j][0], paths[i]) == 1) ++depths[j];
    }
    return depths;
}

// Rings around a few centres, scattered pads and random polygons, so that
// depths run deep, boxes span many cells and first points lie on edges.
Paths MixedSet(mivra::test::RandomPolygons& random, int count) {
    Paths paths;
    for (int k = 0; k < count; ++k) {
        const int kind = random.Uniform(0, 2);
        if (kind == 0) {
            // Centres fall on a 9 by 9 lattice with a spacing of 200000, and half sides are
            // multiples of 10000 up to 400000. Squares sharing a centre nest, and the common step
            // lets corners of one square land on edges of another.
            const int32_t cx = random.Uniform(-4, 4) * 200000, cy = random.Uniform(-4, 4) * 200000;
            const int32_t r = random.Uniform(1, 40) * 10000;
            paths.push_back({{cx - r, cy - r}, {cx + r, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}});
        } else if (kind == 1) {
            const int32_t x = random.Coordinate(true), y = random.Coordinate(false);
            paths.push_back({{x, y}, {x + 5000, y}, {x + 5000, y + 5000}, {x, y + 5000}});
        } else {
            paths.push_back(random.Polygon());
        }
    }
    // Every set ends with an empty path, so the grid count must give it depth 0 and still keep one
    // record per path.
    paths.push_back({});
    return paths;
}

}  // namespace

TEST(PathNesting, GridCountEqualsPairwiseCountOnRandomSets) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        mivra::test::RandomPolygons random(seed);
        // The sets grow with the seed, from 8 generated paths to 281, each with the empty one
        // added.
        const Paths paths = MixedSet(random, 1 + static_cast<int>(seed) * 7);
        NestingRecord* records = nullptr;
        // Starts below any real depth, so a maximum that was never written cannot pass as 0.
        int32_t zmax = -1;
        ASSERT_TRUE(ComputeNestingDepths(paths, &records, &zmax));
        const std::vector<int32_t> expected = PairwiseDepths(paths);
        int32_t expectedMax = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(records[i].depth, expected[i]) << "seed " << seed << " path " << i;
            expectedMax = std::max(expectedMax, expected[i]);
        }
        EXPECT_EQ(zmax, expectedMax) << "seed " << seed;
        // The record array belongs to the caller and comes from the tracked heap, so it is
        // released there once per call.
        TrackedFree(&records);
    }
}

// Families of concentric 64-gons far apart, each with pads inside its
// innermost ring, in a shuffled order: every depth is known beforehand, and
// the set is large enough to be asked about in several chunks and tested in
// several runs on worker threads.
TEST(PathNesting, LargeNestedFamiliesCountTheirKnownDepthsOnWorkerThreads) {
    // This makes 400 families of 12 paths, 4800 in all. Centres are 1000000 apart and the outer
    // radius is 400000, so families never touch and depths depend on one family alone.
    constexpr int kFamilies = 400, kRings = 8, kPads = 4;
    Paths paths;
    std::vector<int32_t> depths;
    for (int f = 0; f < kFamilies; ++f) {
        const int32_t cx = (f % 20) * 1000000, cy = (f / 20) * 1000000;
        for (int r = 0; r < kRings; ++r) {
            const double radius = 400000 - r * 40000;
            Path ring;
            for (int k = 0; k < 64; ++k) {
                const double t = k * std::numbers::pi / 32;
                ring.push_back({cx + static_cast<int32_t>(std::lround(radius * std::cos(t))),
                                cy + static_cast<int32_t>(std::lround(radius * std::sin(t)))});
            }
            paths.push_back(ring);
            // Radii fall from 400000 to 120000 in steps of 40000, so ring r starts strictly inside
            // the r rings before it.
            depths.push_back(r);
        }
        for (int p = 0; p < kPads; ++p) {
            // The four pads start 30000 apart and are 5000 wide, so they do not overlap. Their
            // farthest corner is about 60000 from the centre, well within the innermost radius of
            // 120000, so each lies inside all eight rings and no other pad.
            const int32_t x = cx - 60000 + p * 30000, y = cy - 2500;
            paths.push_back({{x, y}, {x + 5000, y}, {x + 5000, y + 5000}, {x, y + 5000}});
            depths.push_back(kRings);
        }
    }
    std::vector<size_t> order(paths.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The expected depths are moved by the same permutation as the paths, so the test holds for
    // whatever order the library's shuffle produces.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    Paths shuffled;
    std::vector<int32_t> expected;
    for (const size_t i : order) {
        shuffled.push_back(paths[i]);
        expected.push_back(depths[i]);
    }
    // The same set runs with one slot and with eight; the depths must not depend on how the work
    // is divided.
    for (int limit : {1, 8}) {
        const mivra::test::WorkerSlotLimit slots(limit);
        NestingRecord* records = nullptr;
        int32_t zmax = -1;
        ASSERT_TRUE(ComputeNestingDepths(shuffled, &records, &zmax));
        // Counts every mismatch, but just the first five are reported singly, so a broken count
        // does not flood the output with thousands of lines.
        int wrong = 0;
        for (size_t i = 0; i < shuffled.size(); ++i)
            if (records[i].depth != expected[i] && ++wrong <= 5)
                ADD_FAILURE() << limit << " slots, path " << i << ": depth " << records[i].depth << ", expected "
                              << expected[i];
        EXPECT_EQ(wrong, 0) << limit << " slots";
        // The deepest paths are the pads at depth 8; the innermost ring reaches only 7.
        EXPECT_EQ(zmax, kRings) << limit << " slots";
        TrackedFree(&records);
    }
}
