// The values at given positions of a sort, found by counting, against a
// sort of a copy; and the strip borders of a large input against the
// quantiles of all its points' Y.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "app/toolpath/clipping/QuantileSelection.h"
#include "app/toolpath/clipping/StripExecution.h"
#include "tests/toolpath/WorkerSlotLimit.h"

namespace quantile_test {

using namespace MvVCalcBIB;

std::vector<int32_t> Sorted(std::vector<int32_t> values) {
    std::sort(values.begin(), values.end());
    return values;
}

TEST(QuantileSelection, ValuesAtPositionsAreThoseOfASort) {
    struct Case {
        const char* name;
        size_t count;
        int32_t low, high;
        bool extremes;  // INT32_MIN and INT32_MAX among the values
    };
    const Case cases[] = {
        {"short list", 1000, -50, 50, false},
        {"whole range", 600000, INT32_MIN, INT32_MAX, false},
        {"few values, many repeats", 400000, -5, 5, false},
        {"one value", 300000, 7, 7, false},
        {"narrow values and two extremes", 500000, 1000, 1200, true},
    };
    for (const Case& c : cases) {
        std::mt19937 random(static_cast<uint32_t>(c.count));
        std::uniform_int_distribution<int32_t> value(c.low, c.high);
        std::vector<int32_t> values(c.count);
        for (int32_t& v : values) v = value(random);
        if (c.extremes) values[c.count / 3] = INT32_MIN, values[c.count / 2] = INT32_MAX;
        const std::vector<int32_t> sorted = Sorted(values);
        std::vector<size_t> positions = {0, 0, 1};
        for (size_t k = 1; k < 64; ++k) positions.push_back(k * c.count / 64);
        positions.push_back(c.count / 2);
        std::sort(positions.begin(), positions.end());
        positions.push_back(c.count - 1);
        for (int limit : {1, 8}) {
            const mivra::test::WorkerSlotLimit slots(limit);
            const std::vector<int32_t> found =
                ValuesAtPositions(values.size(), positions, [&](size_t part, size_t parts, auto&& visit) {
                    for (size_t i = part * values.size() / parts; i < (part + 1) * values.size() / parts; ++i)
                        visit(values[i]);
                });
            ASSERT_EQ(found.size(), positions.size()) << c.name;
            for (size_t k = 0; k < positions.size(); ++k)
                EXPECT_EQ(found[k], sorted[positions[k]])
                    << c.name << ", " << limit << " slots, position " << positions[k];
        }
    }
}

// Paths of random length (some empty), 400,000 points in all: the borders
// are the lowest Y, the Y at k * n / strips of the sorted Ys that lie
// strictly between the last border and the highest Y, and the highest Y.
TEST(QuantileSelection, StripBordersOfALargeInputAreThePointsYQuantiles) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> length(0, 300);
    std::normal_distribution<double> y(0, 2e6);
    Paths first, second;
    std::vector<int32_t> ys;
    while (ys.size() < 400000) {
        Path path(static_cast<size_t>(length(random)));
        for (IntPoint& p : path) {
            p = IntPoint(static_cast<int32_t>(ys.size()), static_cast<int32_t>(y(random)));
            ys.push_back(p.Y);
        }
        (ys.size() % 2 ? first : second).push_back(path);
    }
    const std::vector<int32_t> sorted = Sorted(ys);
    const size_t strips = std::min<size_t>(64, ys.size() / 24000);
    std::vector<int32_t> expected = {sorted.front()};
    for (size_t k = 1; k < strips; ++k) {
        const int32_t at = sorted[k * sorted.size() / strips];
        if (at > expected.back() && at < sorted.back()) expected.push_back(at);
    }
    expected.push_back(sorted.back());
    for (int limit : {1, 8}) {
        const mivra::test::WorkerSlotLimit slots(limit);
        EXPECT_EQ(StripBorders({&first, &second}, 24000), expected) << limit << " slots";
        const PathRefs a = RefsOf(first), b = RefsOf(second);
        EXPECT_EQ(StripBordersByRef({&a, &b}, 24000), expected) << limit << " slots";
    }
}

}  // namespace quantile_test
