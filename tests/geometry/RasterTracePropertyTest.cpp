#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tests/geometry/RasterArt.h"

namespace {

// A random blob picture: a coarse grid of ink cells without diagonal-only
// contacts (no 2 x 2 checkerboard), each cell blown up to scale x scale
// pixels, inside a background margin.
std::vector<std::string> RandomBlobs(std::mt19937& random, int cellsX, int cellsY, int scale) {
    std::vector<std::vector<char>> cells(cellsY, std::vector<char>(cellsX, 0));
    for (int y = 1; y < cellsY - 1; ++y)
        for (int x = 1; x < cellsX - 1; ++x) cells[y][x] = random() % 100 < 45;
    for (bool changed = true; changed;) {
        changed = false;
        for (int y = 0; y + 1 < cellsY; ++y) {
            for (int x = 0; x + 1 < cellsX; ++x) {
                char a = cells[y][x], b = cells[y][x + 1], c = cells[y + 1][x], d = cells[y + 1][x + 1];
                if (a == d && b == c && a != b) {
                    // Fill a background cell of the pair; those lie inside the
                    // margin because a margin cell has no ink diagonal partner.
                    if (!a)
                        cells[y][x] = 1;
                    else
                        cells[y][x + 1] = 1;
                    changed = true;
                }
            }
        }
    }
    const int margin = 2;
    std::vector<std::string> art(cellsY * scale + 2 * margin, std::string(cellsX * scale + 2 * margin, '.'));
    for (int y = 0; y < cellsY * scale; ++y)
        for (int x = 0; x < cellsX * scale; ++x)
            if (cells[y / scale][x / scale]) art[y + margin][x + margin] = '#';
    return art;
}

// Components of pixels equal to `ink` under 4-connectivity; for background,
// those that do not reach the picture's edge.
int CountComponents(const std::vector<std::string>& art, bool ink, bool enclosedOnly) {
    const int h = static_cast<int>(art.size()), w = static_cast<int>(art[0].size());
    std::vector<int> seen(w * h, 0);
    int count = 0;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            if ((art[y0][x0] == '#') != ink || seen[y0 * w + x0]) continue;
            bool touchesEdge = false;
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            seen[y0 * w + x0] = 1;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                touchesEdge |= x == 0 || y == 0 || x == w - 1 || y == h - 1;
                const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (auto& s : steps) {
                    int nx = x + s[0], ny = y + s[1];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    if ((art[ny][nx] == '#') != ink || seen[ny * w + nx]) continue;
                    seen[ny * w + nx] = 1;
                    stack.push_back({nx, ny});
                }
            }
            if (!enclosedOnly || !touchesEdge) ++count;
        }
    }
    return count;
}

bool IsBoundaryPixel(const std::vector<std::string>& art, int x, int y) {
    if (art[y][x] != '#') return false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (art[y + dy][x + dx] != '#') return true;
    return false;
}

// Every outer and every inner boundary of the blobs becomes one closed chain,
// and chains run only over ink pixels next to background.
TEST(RasterTraceProperty, ClosedChainsMatchBoundariesOfRandomBlobs) {
    std::mt19937 random(2024);
    for (int trial = 0; trial < 300; ++trial) {
        const int scale = 3 + trial % 3;
        auto art = RandomBlobs(random, 10 + trial % 7, 9 + trial % 5, scale);
        const int boundaries = CountComponents(art, true, false) + CountComponents(art, false, true);
        auto layer = mivra::test::TracedLayer(mivra::test::RasterFromArt(art));
        auto chains = mivra::test::ChainsOf(*layer);
        int closed = 0;
        std::set<std::pair<int, int>> onChains;
        for (const auto& chain : chains) {
            closed += chain.closed;
            for (const ChainPoint& p : chain.points) {
                ASSERT_TRUE(IsBoundaryPixel(art, p.x, p.y)) << "trial " << trial << " at " << p.x << "," << p.y;
                onChains.insert({p.x, p.y});
            }
        }
        ASSERT_EQ(closed, boundaries) << "trial " << trial;
        EXPECT_EQ(static_cast<int>(chains.size()), closed) << "trial " << trial;
        for (int y = 1; y + 1 < static_cast<int>(art.size()); ++y)
            for (int x = 1; x + 1 < static_cast<int>(art[0].size()); ++x)
                if (IsBoundaryPixel(art, x, y) &&
                    (art[y][x - 1] != '#' || art[y][x + 1] != '#' || art[y - 1][x] != '#' || art[y + 1][x] != '#')) {
                    ASSERT_TRUE(onChains.count({x, y})) << "trial " << trial << " edge pixel " << x << "," << y;
                }
    }
}

}  // namespace
