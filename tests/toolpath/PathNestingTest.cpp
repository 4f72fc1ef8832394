// The grid-filed nesting count against the plain pairwise count.

#include <gtest/gtest.h>

#include <vector>

#include "app/core/TrackedHeap.h"
#include "app/toolpath/PathNesting.h"
#include "tests/toolpath/RandomPolygons.h"

using namespace MvVCalcBIB;

namespace {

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
    paths.push_back({});
    return paths;
}

}  // namespace

TEST(PathNesting, GridCountEqualsPairwiseCountOnRandomSets) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        mivra::test::RandomPolygons random(seed);
        const Paths paths = MixedSet(random, 1 + static_cast<int>(seed) * 7);
        NestingRecord* records = nullptr;
        int32_t zmax = -1;
        ASSERT_TRUE(ComputeNestingDepths(paths, &records, &zmax));
        const std::vector<int32_t> expected = PairwiseDepths(paths);
        int32_t expectedMax = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(records[i].depth, expected[i]) << "seed " << seed << " path " << i;
            expectedMax = std::max(expectedMax, expected[i]);
        }
        EXPECT_EQ(zmax, expectedMax) << "seed " << seed;
        TrackedFree(&records);
    }
}
