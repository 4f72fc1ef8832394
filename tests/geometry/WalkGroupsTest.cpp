#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <queue>
#include <set>

#include "app/core/WorkerSlots.h"
#include "app/geometry/WalkGroups.h"
#include "tests/geometry/RasterArt.h"

namespace {

// The worker limit for one scope.
class WorkerLimit {
public:
    explicit WorkerLimit(int limit) {
        auto& slots = mivra::workers::SharedSlots();
        std::lock_guard<std::mutex> hold(slots.lock);
        before_ = slots.limit;
        slots.limit = limit;
    }
    ~WorkerLimit() {
        auto& slots = mivra::workers::SharedSlots();
        std::lock_guard<std::mutex> hold(slots.lock);
        slots.limit = before_;
    }

private:
    int before_;
};

bool Ink(const Raster1& raster, int x, int y) {
    return !raster.Pixel(x, y);
}

// Ink with a background pixel among its neighbours inside the raster: the
// pixels a walk can step onto.
bool Edge(const Raster1& raster, int x, int y) {
    if (!Ink(raster, x, y)) return false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (raster.Contains(x + dx, y + dy) && !Ink(raster, x + dx, y + dy)) return true;
    return false;
}

// For every edge pixel, the number of its set of edge pixels joined through
// neighbours (found by flooding); -1 elsewhere.
std::vector<int> EdgeSets(const Raster1& raster) {
    const int w = raster.Width(), h = raster.Height();
    std::vector<int> set(static_cast<size_t>(w) * h, -1);
    int sets = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (set[static_cast<size_t>(y) * w + x] >= 0 || !Edge(raster, x, y)) continue;
            std::queue<std::pair<int, int>> open;
            open.push({x, y});
            set[static_cast<size_t>(y) * w + x] = sets;
            while (!open.empty()) {
                const auto [px, py] = open.front();
                open.pop();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (!raster.Contains(nx, ny) || set[static_cast<size_t>(ny) * w + nx] >= 0 ||
                            !Edge(raster, nx, ny))
                            continue;
                        set[static_cast<size_t>(ny) * w + nx] = sets;
                        open.push({nx, ny});
                    }
            }
            ++sets;
        }
    return set;
}

// Ink touching all four sides of the raster, joined to the inside only
// through the border rows and columns.
Raster1 InkOnTheBorder() {
    std::vector<std::string> art(40, std::string(70, '.'));
    for (int x = 0; x < 70; ++x) art[0][x] = art[39][x] = '#';
    for (int y = 0; y < 40; ++y) art[y][0] = art[y][69] = '#';
    for (int y = 5; y < 35; y += 6)
        for (int x = 1; x < 60; ++x) art[y][x] = '#';
    return mivra::test::RasterFromArt(art);
}

// One winding track down the whole raster: a single set of edge pixels
// spanning every band, beside separate dots.
Raster1 WindingTrack() {
    std::vector<std::string> art(120, std::string(133, '.'));
    for (int y = 2; y < 118; ++y) {
        const int turn = (y / 8) % 2;
        for (int x = 3; x < 130; ++x)
            if (y % 8 < 3 || (turn == 0 && x >= 127) || (turn == 1 && x < 6)) art[y][x] = '#';
    }
    for (int y = 4; y < 118; y += 8)
        for (int x = 10; x < 120; x += 9) art[y][x] = '#';
    return mivra::test::RasterFromArt(art);
}

struct RasterCase {
    const char* name;
    Raster1 raster;
    bool separateSets;  // sets of edge pixels apart from each other all over the raster
};

std::vector<RasterCase> Rasters() {
    std::vector<RasterCase> cases;
    cases.push_back({"blobs 1", mivra::test::BlobRaster(1, 301, 217), true});
    cases.push_back({"blobs 2", mivra::test::BlobRaster(2, 64, 400), true});
    cases.push_back({"blobs 3", mivra::test::BlobRaster(3, 517, 129), true});
    cases.push_back({"blobs 4", mivra::test::BlobRaster(4, 190, 190), true});
    cases.push_back({"ink on the border", InkOnTheBorder(), false});
    cases.push_back({"winding track", WindingTrack(), true});
    return cases;
}

}  // namespace

// Walks whose starts are joined by edge pixels can meet: such starts must
// share a group, for any band height and group count.
TEST(WalkStartGroups, StartsJoinedByEdgePixelsShareAGroup) {
    for (const RasterCase& c : Rasters()) {
        const Raster1& raster = c.raster;
        const std::vector<int> sets = EdgeSets(raster);
        for (int bandRows : {1, 3, 17, 256})
            for (int groupCount : {2, 64})
                for (int limit : {1, 8}) {
                    SCOPED_TRACE(std::string(c.name) + ", bands of " + std::to_string(bandRows) + " rows, " +
                                 std::to_string(groupCount) + " groups, " + std::to_string(limit) + " workers");
                    WorkerLimit workers(limit);
                    // Every edge pixel off the border starts a walk.
                    std::vector<std::vector<int32_t>> starts, rowEnds;
                    std::vector<BandWalkStarts> bands;
                    for (int top = 1; top <= raster.Height() - 2; top += bandRows) {
                        starts.emplace_back();
                        rowEnds.emplace_back();
                        for (int y = top; y < std::min(top + bandRows, raster.Height() - 1); ++y) {
                            for (int x = 1; x <= raster.Width() - 2; ++x)
                                if (Edge(raster, x, y)) starts.back().push_back(x);
                            rowEnds.back().push_back(static_cast<int32_t>(starts.back().size()));
                        }
                    }
                    for (size_t b = 0; b < starts.size(); ++b)
                        bands.push_back({1 + static_cast<int>(b) * bandRows, &starts[b], &rowEnds[b]});
                    const WalkGroups groups = WalkStartGroups(raster, bands, groupCount);
                    ASSERT_EQ(groups.groupOf.size(), bands.size());
                    std::map<int, int> groupOfSet;
                    std::set<int> used;
                    bool apart = true;
                    for (size_t b = 0; b < bands.size(); ++b) {
                        ASSERT_EQ(groups.groupOf[b].size(), starts[b].size());
                        size_t r = 0;
                        for (size_t i = 0; i < starts[b].size(); ++i) {
                            while (static_cast<size_t>(rowEnds[b][r]) <= i) ++r;
                            const int y = bands[b].top + static_cast<int>(r);
                            const int group = groups.groupOf[b][i];
                            ASSERT_LT(group, groupCount);
                            EXPECT_TRUE((groups.present[b] >> group) & 1u);
                            used.insert(group);
                            const int set = sets[static_cast<size_t>(y) * raster.Width() + starts[b][i]];
                            const auto [it, added] = groupOfSet.emplace(set, group);
                            if (!added && it->second != group) apart = false;
                        }
                    }
                    EXPECT_TRUE(apart);
                    // Separate sets spread over the raster are split up.
                    if (c.separateSets) {
                        EXPECT_GT(used.size(), 1u);
                    }
                }
    }
}

// The walks of every group alone give the chains of one walker taking all
// starts in scan order (one group), whatever the groups, bands and workers.
TEST(WalkStartGroups, GroupsWalkedApartGiveTheChainsOfOneWalker) {
    for (const RasterCase& c : Rasters()) {
        std::vector<mivra::test::TracedChain> reference;
        uint64_t digest = 0;
        {
            WorkerLimit workers(1);
            auto layer = mivra::test::NewToolpathLayer();
            layer->TraceWalkGroups = 1;
            layer->AttachRaster(c.raster.Clone());
            layer->AllocPointBuffer();
            ASSERT_TRUE(layer->TraceRaster(nullptr));
            reference = mivra::test::ChainsOf(*layer);
            digest = mivra::test::TraceDigest(*layer);
        }
        for (int groupCount : {2, 7, 64})
            for (int bandRows : {1, 5, 256})
                for (int limit : {1, 8}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(groupCount) + " groups, bands of " +
                                 std::to_string(bandRows) + " rows, " + std::to_string(limit) + " workers");
                    WorkerLimit workers(limit);
                    auto layer = mivra::test::NewToolpathLayer();
                    layer->TraceWalkGroups = groupCount;
                    layer->TraceBandRows = bandRows;
                    layer->AttachRaster(c.raster.Clone());
                    layer->AllocPointBuffer();
                    ASSERT_TRUE(layer->TraceRaster(nullptr));
                    const auto chains = mivra::test::ChainsOf(*layer);
                    ASSERT_EQ(chains.size(), reference.size());
                    EXPECT_EQ(mivra::test::TraceDigest(*layer), digest);
                    for (size_t i = 0; i < chains.size(); ++i) {
                        // Keys from the chain counter differ from run to run.
                        if (reference[i].key >= (uint64_t{1} << 32)) {
                            EXPECT_EQ(chains[i].key, reference[i].key);
                        }
                        EXPECT_EQ(chains[i].points, reference[i].points) << "chain " << i;
                    }
                }
    }
}
