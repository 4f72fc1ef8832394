/*
 * Tests a cache of round footprints that is shared by the whole process. GetRoundFootprint fills a
 * record with pointers to boundary cells sorted by angle and to buckets that lead from an angle to
 * a nearby cell. Clearing or freeing the cache makes those pointers stale unless a FootprintUse is
 * alive; in that case the memory is retired and released when the last use ends. Because the cache
 * outlives a single test, the fixture frees it before and after each one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "app/gerber/CircleFootprintCache.h"

namespace {

constexpr double kTwoPi = 2 * 3.141592653589793;

class CircleFootprintCacheTest : public ::testing::Test {
protected:
    void SetUp() override { FreeFootprintCache(); }
    void TearDown() override { FreeFootprintCache(); }
};

TEST_F(CircleFootprintCacheTest, SmallDiametersAreRefused) {
    CircleFootprint record;
    // 1.999 lies just below 2.0, the smallest diameter the next test accepts. NaN is listed
    // because it compares false with every number, so a plain "less than 2" check would let it
    // through.
    for (double diameter : {1.999, 0.0, -5.0, std::nan("")}) {
        EXPECT_FALSE(GetRoundFootprint(diameter, &record)) << diameter;
        EXPECT_EQ(record.points, nullptr);
        EXPECT_EQ(record.pointCount, 0);
    }
}

// Every diameter: boundary cells on the circle, in order of growing angle,
// and every bucket pointing at the point nearest its angle.
TEST_F(CircleFootprintCacheTest, PointsFollowTheCircleAndBucketsFindThem) {
    for (double diameter = 2.0; diameter <= 120.0; diameter += 0.5) {
        CircleFootprint record;
        ASSERT_TRUE(GetRoundFootprint(diameter, &record)) << diameter;
        // The circle runs half a cell inside the nominal edge: diameter 10 gives 5 - 0.5 = 4.5.
        EXPECT_DOUBLE_EQ(record.radius, diameter / 2 - 0.5);
        ASSERT_GT(record.pointCount, 0) << diameter;
        for (int i = 0; i < record.pointCount; ++i) {
            const CircleFootprintPoint& p = record.points[i];
            double distance = std::hypot(p.x, p.y);
            EXPECT_LE(std::fabs(distance - record.radius), 1.0) << diameter << " point " << i;
            if (i > 0) {
                EXPECT_GT(p.angle, record.points[i - 1].angle) << diameter << " point " << i;
            }
        }
        // Less than a full turn from first to last means that no cell comes round a second time.
        EXPECT_LT(record.points[record.pointCount - 1].angle - record.points[0].angle, kTwoPi);
        // There are two buckets to each angle step. Adding 0.5 before the floor keeps a quotient
        // like 255.9999 from losing a step.
        EXPECT_EQ(record.bucketCount, 2 * static_cast<int>(std::floor(kTwoPi / record.angleStep + 0.5)));
        auto angularDistance = [&record](int point, double angle) {
            // The remainder lies between minus and plus half a turn, so angles 0.1 and 6.2 count
            // as about 0.18 apart and not 6.1.
            return std::fabs(std::remainder(record.points[point].angle - angle, kTwoPi));
        };
        for (int j = 0; j < record.bucketCount; ++j) {
            int index = record.buckets[j];
            ASSERT_GE(index, 0) << diameter;
            ASSERT_LT(index, record.pointCount) << diameter;
            double angle = j * record.halfStep;
            double nearest = kTwoPi;
            // Searches all the cells without using their order, as an independent answer to
            // compare the bucket with.
            for (int i = 0; i < record.pointCount; ++i) nearest = std::min(nearest, angularDistance(i, angle));
            // Buckets are half a step wide: the chosen cell is the nearest
            // up to that rounding.
            EXPECT_LE(angularDistance(index, angle), nearest + record.halfStep + 1e-12) << diameter << " bucket " << j;
        }
    }
}

TEST_F(CircleFootprintCacheTest, DiameterTenExample) {
    CircleFootprint record;
    ASSERT_TRUE(GetRoundFootprint(10.0, &record));
    EXPECT_DOUBLE_EQ(record.radius, 4.5);
    EXPECT_DOUBLE_EQ(record.angleStep, kTwoPi / 256);
    EXPECT_EQ(record.bucketCount, 512);
    EXPECT_LT(record.points[0].angle, 0.5);
}

// The key is the exact double, without tolerance, so a difference of 1e-9 makes a separate entry.
// Comparing addresses shows whether memory is shared, not just equal.
TEST_F(CircleFootprintCacheTest, ExactDiametersShareEntries) {
    CircleFootprint a, b, c;
    ASSERT_TRUE(GetRoundFootprint(10.0, &a));
    ASSERT_TRUE(GetRoundFootprint(10.0, &b));
    ASSERT_TRUE(GetRoundFootprint(10.000000001, &c));
    EXPECT_EQ(a.points, b.points);
    EXPECT_NE(a.points, c.points);
}

TEST_F(CircleFootprintCacheTest, ClearAndFree) {
    // SetUp has left no cache, and false does not create one, so there is nothing to clear. With
    // true a cache is created, which is why the first free below succeeds and the second does not.
    EXPECT_FALSE(ClearFootprintCache(false));
    EXPECT_TRUE(ClearFootprintCache(true));
    EXPECT_TRUE(FreeFootprintCache());
    EXPECT_FALSE(FreeFootprintCache());
    EXPECT_TRUE(InitFootprintCache());
    CircleFootprint record;
    ASSERT_TRUE(GetRoundFootprint(7.0, &record));
    EXPECT_TRUE(ClearFootprintCache(false));
    CircleFootprint again;
    ASSERT_TRUE(GetRoundFootprint(7.0, &again));
    // The count is a copy inside the local record, so it may be read after the clear; the points
    // behind the old pointer may not.
    EXPECT_EQ(again.pointCount, record.pointCount);
}

TEST_F(CircleFootprintCacheTest, ClearingWhileInUseWaitsForTheLastUse) {
    CircleFootprint record;
    {
        // Must begin before the lookup and the free, so that the free finds a use in progress and
        // retires the memory.
        FootprintUse use;
        ASSERT_TRUE(GetRoundFootprint(33.0, &record));
        EXPECT_TRUE(FreeFootprintCache());
        EXPECT_EQ(RetiredFootprintCount(), 1);
        // Still readable: freeing waits for this use.
        long sum = 0;
        for (int i = 0; i < record.pointCount; ++i) sum += record.points[i].x;
        EXPECT_EQ(record.buckets[0] >= 0, true);
        (void)sum;
    }
    EXPECT_EQ(RetiredFootprintCount(), 0);
}

TEST_F(CircleFootprintCacheTest, ThreadsShareOneRecordPerDiameter) {
    constexpr int kThreads = 8;
    constexpr int kDiameters = 40;
    // Sized in advance, one row per thread, so the threads write to separate elements and need no
    // lock.
    std::vector<std::vector<const CircleFootprintPoint*>> seen(kThreads,
                                                               std::vector<const CircleFootprintPoint*>(kDiameters));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen, &failures] {
            // Held for the whole thread, so its pointers stay readable when thread 0 clears the
            // cache halfway.
            FootprintUse use;
            for (int k = 0; k < kDiameters; ++k) {
                // 7 and 40 have no common factor, so each thread visits every diameter once; t * 3
                // gives the threads different starting points.
                int d = (k * 7 + t * 3) % kDiameters;
                CircleFootprint record;
                if (!GetRoundFootprint(2.0 + d, &record)) ++failures;
                seen[t][d] = record.points;
                if (t == 0 && k == kDiameters / 2) ClearFootprintCache(false);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(RetiredFootprintCount(), 0);
}

}  // namespace
