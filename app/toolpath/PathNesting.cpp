#include "app/toolpath/PathNesting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "app/core/TrackedHeap.h"
#include "app/core/WorkerSlots.h"
#include "app/toolpath/clipping/EngineTypes.h"

namespace {

NestingRecord& RecordAt(NestingRecord* records, size_t stride, size_t index) {
    return *reinterpret_cast<NestingRecord*>(reinterpret_cast<char*>(records) + index * stride);
}

}  // namespace

void PathBounds(const MvVCalcBIB::Path& path, int32_t bounds[4]) {
    if (path.empty()) return;
    int32_t minX = path[0].X, minY = path[0].Y, maxX = path[0].X, maxY = path[0].Y;
    for (const MvVCalcBIB::IntPoint& point : path) {
        minX = std::min(minX, point.X);
        minY = std::min(minY, point.Y);
        maxX = std::max(maxX, point.X);
        maxY = std::max(maxY, point.Y);
    }
    bounds[0] = minX;
    bounds[1] = minY;
    bounds[2] = maxX;
    bounds[3] = maxY;
}

namespace {

constexpr uint32_t kNodeSize = 16;

template <typename Entry>
void UniteBox(int32_t box[4], const Entry& entry) {
    box[0] = std::min(box[0], entry.box[0]);
    box[1] = std::min(box[1], entry.box[1]);
    box[2] = std::max(box[2], entry.box[2]);
    box[3] = std::max(box[3], entry.box[3]);
}

// Entries sorted by the centre of their boxes into vertical slices, each
// slice by height, so that runs of kNodeSize entries lie close together.
template <typename Entry>
void TileSort(std::vector<Entry>& entries) {
    auto centre = [](const Entry& e, int axis) { return int64_t(e.box[axis]) + e.box[axis + 2]; };
    std::sort(entries.begin(), entries.end(),
              [&](const Entry& a, const Entry& b) { return centre(a, 0) < centre(b, 0); });
    const size_t nodes = (entries.size() + kNodeSize - 1) / kNodeSize;
    const size_t slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(nodes))));
    const size_t perSlice = std::max<size_t>(1, (nodes + slices - 1) / slices) * kNodeSize;
    for (size_t start = 0; start < entries.size(); start += perSlice) {
        const auto end = entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), start + perSlice));
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(start), end,
                  [&](const Entry& a, const Entry& b) { return centre(a, 1) < centre(b, 1); });
    }
}

// Nodes over runs of kNodeSize entries.
template <typename Entry, typename Node>
std::vector<Node> PackLevel(const std::vector<Entry>& entries) {
    std::vector<Node> level;
    level.reserve((entries.size() + kNodeSize - 1) / kNodeSize);
    for (size_t first = 0; first < entries.size(); first += kNodeSize) {
        Node node{{entries[first].box[0], entries[first].box[1], entries[first].box[2], entries[first].box[3]},
                  static_cast<uint32_t>(first),
                  static_cast<uint32_t>(std::min<size_t>(kNodeSize, entries.size() - first))};
        for (size_t k = first; k < first + node.count; ++k) UniteBox(node.box, entries[k]);
        level.push_back(node);
    }
    return level;
}

}  // namespace

PathBoxIndex::PathBoxIndex(const MvVCalcBIB::Paths& paths, const NestingRecord* records, size_t stride) {
    items_.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty()) continue;
        const NestingRecord& r =
            *reinterpret_cast<const NestingRecord*>(reinterpret_cast<const char*>(records) + i * stride);
        items_.push_back({{r.bounds[0], r.bounds[1], r.bounds[2], r.bounds[3]}, static_cast<uint32_t>(i)});
    }
    if (items_.empty()) return;
    TileSort(items_);
    levels_.push_back(PackLevel<Item, Node>(items_));
    // Upper levels: the nodes below, themselves tiled, grouped again.
    while (levels_.back().size() > kNodeSize) {
        std::vector<Node>& below = levels_.back();
        TileSort(below);
        // Tiling moved the nodes of `below`; their children stay where they are.
        std::vector<Node> level = PackLevel<Node, Node>(below);
        levels_.push_back(std::move(level));
    }
}

namespace {

// Below these sizes a polygon's points are tested one by one.
constexpr size_t kSweepAskers = 16;
constexpr size_t kSweepPoints = 64;

// PointInPolygon of the first points of the askers against one polygon, the
// same answers by a sweep upward: edges sorted by their lower end join the
// active set when the sweep reaches them and leave it above their upper
// end, so each point meets only the edges its row crosses.  Every edge
// that can flip the count or hold the point spans the point's row, and the
// count's flips do not depend on the order of the edges.
template <typename Counted>
void SweepPointsInPolygon(const std::vector<MvVCalcBIB::IntPoint>& firsts, const MvVCalcBIB::Path& polygon,
                          uint32_t* askers, size_t count, Counted counted) {
    struct Span {
        int32_t low, high;
        uint32_t edge;  // from point edge - 1 to point edge % n
    };
    const size_t n = polygon.size();
    std::vector<Span> spans(n);
    for (size_t k = 1; k <= n; ++k) {
        const int32_t a = polygon[k - 1].Y, b = polygon[k % n].Y;
        spans[k - 1] = {std::min(a, b), std::max(a, b), static_cast<uint32_t>(k)};
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.low < b.low; });
    std::sort(askers, askers + count, [&](uint32_t a, uint32_t b) { return firsts[a].Y < firsts[b].Y; });
    std::vector<Span> active;
    size_t next = 0;
    for (size_t q = 0; q < count; ++q) {
        const MvVCalcBIB::IntPoint& point = firsts[askers[q]];
        while (next < n && spans[next].low <= point.Y) active.push_back(spans[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Span& s) { return s.high < point.Y; }),
                     active.end());
        int inside = 0;
        bool onEdge = false;
        for (const Span& span : active) {
            if (MvVCalcBIB::PointOnEdgeOrFlip(polygon[span.edge - 1], polygon[span.edge % n], point, inside)) {
                onEdge = true;
                break;
            }
        }
        if (!onEdge && inside == 1) counted(askers[q]);
    }
}

// Paths of the tree's order asked about per worker item, and the work (point
// tests, about) of a run of polygons tested on one worker item.
constexpr size_t kAskedPerItem = 4096;
constexpr size_t kTestsPerItem = size_t{1} << 18;

// The polygons' test runs: run r spans the polygons from runs[r] up to
// runs[r + 1], each about kTestsPerItem point tests.
std::vector<size_t> TestRuns(const MvVCalcBIB::Paths& paths, const std::vector<uint32_t>& start) {
    std::vector<size_t> runs = {0};
    size_t work = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        const size_t count = start[i + 1] - start[i];
        if (count == 0) continue;
        const size_t points = paths[i].size();
        // A sweep sorts the polygon's edges and askers once.
        work += count >= kSweepAskers && points >= kSweepPoints ? 8 * (count + points) : count * points;
        if (work >= kTestsPerItem) {
            runs.push_back(i + 1);
            work = 0;
        }
    }
    if (runs.back() != paths.size()) runs.push_back(paths.size());
    return runs;
}

}  // namespace

int32_t CountNestingDepths(const MvVCalcBIB::Paths& paths, NestingRecord* records, size_t stride) {
    const PathBoxIndex index(paths, records, stride);
    const size_t n = paths.size();
    for (size_t j = 0; j < n; ++j) RecordAt(records, stride, j).depth = 0;
    // The first points, read once and kept together (an empty path's is
    // never asked for).
    std::vector<MvVCalcBIB::IntPoint> firsts(n);
    for (size_t j = 0; j < n; ++j)
        if (!paths[j].empty()) firsts[j] = paths[j][0];
    // The askers of every path: the paths whose first point its box holds,
    // gathered per path so that a large path meets its askers in one sweep.
    // The index is asked once for each path, in the tree's order so that
    // consecutive questions walk the same nodes, in chunks on worker
    // threads; the pairs found are then sorted by the path asked about.
    std::vector<uint32_t> order;
    order.reserve(n);
    index.ForPathsInTreeOrder([&](uint32_t j) { order.push_back(j); });
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;  // path, asker
    std::vector<Pairs> found((order.size() + kAskedPerItem - 1) / kAskedPerItem);
    mivra::workers::ParallelFor(found.size(), [&](size_t c) {
        // Filled on this thread and moved in (the chunks' lists lie side by side).
        Pairs pairs;
        const size_t end = std::min(order.size(), (c + 1) * kAskedPerItem);
        pairs.reserve(2 * (end - c * kAskedPerItem));
        for (size_t k = c * kAskedPerItem; k < end; ++k) {
            const uint32_t j = order[k];
            index.ForBoxesHolding(firsts[j], [&](uint32_t i) {
                if (i != j) pairs.emplace_back(i, j);
            });
        }
        found[c] = std::move(pairs);
    });
    std::vector<uint32_t> start(n + 1, 0);
    size_t pairCount = 0;
    for (const Pairs& pairs : found) {
        pairCount += pairs.size();
        for (const auto& pair : pairs) ++start[pair.first + 1];
    }
    for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> askers(pairCount);
    {
        std::vector<uint32_t> filled(start.begin(), start.end() - 1);
        for (const Pairs& pairs : found)
            for (const auto& pair : pairs) askers[filled[pair.first]++] = pair.second;
    }
    found = {};
    // The tests, in runs of polygons on worker threads: a path inside
    // polygons of several runs is counted from each, so its count is added
    // to atomically; the sum does not depend on the order.
    auto counted = [&](uint32_t j) {
        std::atomic_ref<int32_t>(RecordAt(records, stride, j).depth).fetch_add(1, std::memory_order_relaxed);
    };
    const std::vector<size_t> runs = TestRuns(paths, start);
    mivra::workers::ParallelFor(runs.size() - 1, [&](size_t r) {
        for (size_t i = runs[r]; i < runs[r + 1]; ++i) {
            const size_t count = start[i + 1] - start[i];
            if (count == 0) continue;
            uint32_t* first = askers.data() + start[i];
            if (count >= kSweepAskers && paths[i].size() >= kSweepPoints) {
                SweepPointsInPolygon(firsts, paths[i], first, count, counted);
                continue;
            }
            for (size_t k = 0; k < count; ++k)
                if (MvVCalcBIB::PointInPolygon(firsts[first[k]], paths[i]) == 1) counted(first[k]);
        }
    });
    int32_t zmax = 0;
    for (size_t j = 0; j < n; ++j) zmax = std::max(zmax, RecordAt(records, stride, j).depth);
    return zmax;
}

bool ComputeNestingDepths(const MvVCalcBIB::Paths& paths, NestingRecord** records, int32_t* zmax) {
    *records = nullptr;
    *zmax = 0;
    const size_t count = paths.size();
    if (count > (static_cast<size_t>(INT32_MAX) - sizeof(NestingRecord)) / sizeof(NestingRecord)) return false;
    auto* block = static_cast<NestingRecord*>(TrackedAlloc(static_cast<int>((count + 1) * sizeof(NestingRecord))));
    if (!block) return false;
    for (size_t i = 0; i < count; ++i) {
        NestingRecord& record = block[i];
        record = NestingRecord{0, {0, 0, 0, 0}};
        PathBounds(paths[i], record.bounds);
    }
    *zmax = CountNestingDepths(paths, block, sizeof(NestingRecord));
    *records = block;
    return true;
}
