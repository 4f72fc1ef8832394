// The tiled, pairwise union of proper polygon sets equals the one big union:
// the same rings (compared by area, up to vertex order and the rounding of
// crossings to whole units) and the same area.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "app/gerber/CNCGerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/LpdGroupMerge.h"
#include "app/toolpath/ToolpathComputation.h"
#include "tests/support/TestEnvironment.h"
#include "tests/toolpath/LpdRaster.h"
#include "tests/toolpath/LpdTestSupport.h"

using namespace MvVCalcBIB;
using namespace mivra::test;

namespace {

Path Circle(double cx, double cy, double r, int n) {
    Path p;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * k / n;
        p.emplace_back(static_cast<int32_t>(std::lround(cx + r * std::cos(t))),
                       static_cast<int32_t>(std::lround(cy + r * std::sin(t))));
    }
    return p;
}

void ExpectSameUnion(const std::vector<Paths>& sets, size_t pointsPerTile = 300) {
    const Paths whole = UnionOfSets(sets, SIZE_MAX / 4);
    Paths first;
    for (int threads : {1, 4, 8}) {
        LpdWorkerThreads.store(threads);
        const Paths tiled = UnionOfSets(sets, pointsPerTile);
        // The same rings, point for point, whatever the threads.
        if (threads == 1) first = tiled;
        EXPECT_TRUE(tiled == first) << threads << " threads";
        const std::vector<double> a = mivra::test::SortedRingAreas(whole), b = mivra::test::SortedRingAreas(tiled);
        ASSERT_EQ(a.size(), b.size()) << threads << " threads";
        // Crossings are rounded to whole units in either grouping: a ring's
        // area may move by about its perimeter times one unit.
        double slack = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const double ringSlack = 8 * std::sqrt(std::abs(a[i])) + 1e3;
            EXPECT_NEAR(a[i], b[i], ringSlack) << "ring " << i;
            slack += ringSlack;
        }
        EXPECT_NEAR(AreaOf(whole), AreaOf(tiled), slack / (25400.0 * 25400.0));
    }
    LpdWorkerThreads.store(0);
}

// Circles, rings, a large disc and a large ring: about 44,000 points.
std::vector<Paths> RandomShapeSets() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> position(0, 4e6), radius(2e4, 1.5e5);
    std::vector<Paths> sets;
    for (int i = 0; i < 1500; ++i) {
        const double circleRadius = radius(random), cy = position(random), cx = position(random);
        Paths set{Circle(cx, cy, circleRadius, 24)};
        if (i % 5 == 0) {
            // A ring: a set with a hole.
            Path hole = Circle(0, 0, 1, 3);
            const IntPoint c = set[0][0];
            const double r = radius(random) / 4;
            set[0] = Circle(c.X - 2e5, c.Y, 2 * r, 24);
            hole = Circle(c.X - 2e5, c.Y, r, 24);
            ReversePath(hole);
            set.push_back(hole);
        }
        sets.push_back(std::move(set));
    }
    // Sets spread over many tiles (like copper pours), which are cut at the
    // tile borders: a large disc and a large ring.
    sets.push_back({Circle(1.2e6, 2.5e6, 9e5, 400)});
    Path hole = Circle(2.5e6, 1.5e6, 6e5, 300);
    ReversePath(hole);
    sets.push_back({Circle(2.5e6, 1.5e6, 1.3e6, 500), hole});
    return sets;
}

TEST(LpdGroupMerge, TiledUnionOfRandomShapesEqualsOneUnion) {
    ExpectSameUnion(RandomShapeSets());
}

TEST(LpdGroupMerge, UnionOfOverAThousandTilesUnitedInRoundsEqualsOneUnion) {
    // About 2,200 tiles of 20 points: the tiles are united in rounds, and
    // each round's unions are copied by the calling thread.
    ExpectSameUnion(RandomShapeSets(), 20);
}

TEST(LpdGroupMerge, TiledUnionOfACorpusLayerEqualsOneUnion) {
    auto file = CorpusPath("gerbv/example/eaglecad1/top-cop.gbx");
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    CNCGerber reader(file->string(), true, false);
    ASSERT_TRUE(reader.Parse(1000, 8, false, false, 0, false));
    auto registry = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(*reader.Layer(), 8, registry.get());
    ComputeToolpath(*layer, nullptr, nullptr);
    // Each widened ring, and the same moved by 3 dots: sets that overlap
    // across tile seams.
    std::vector<Paths> sets;
    for (const Path& ring : layer->PolyVector.PolyPaths) {
        if (PathArea(ring) <= 0) continue;
        sets.push_back({ring});
        Path moved = ring;
        for (IntPoint& p : moved) p.X += 3 * 25400;
        sets.push_back({moved});
    }
    ASSERT_GT(sets.size(), 100u);
    ExpectSameUnion(sets);
}

}  // namespace
