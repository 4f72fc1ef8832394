// Polygon offsetter: raw offset outlines vertex by vertex, then a union in the
// clipping engine removes their loops and overlaps.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/core/DebugLog.h"
#include "app/core/WorkerSlots.h"
#include "app/toolpath/clipping/EngineTypes.h"
#include "app/toolpath/clipping/PathOffsetting.h"
#include "app/toolpath/clipping/StripExecution.h"

namespace MvVCalcBIB {
namespace {

// Beyond any 32-bit coordinate span: larger distances give the same result.
constexpr double kMaxDistance = 4294967296.0;
// Points of stored paths that one worker offsets at a time.
constexpr size_t kOffsetBlockPoints = 4096;
// Points of small groups that one worker unites at a time.
constexpr size_t kGroupBatchPoints = 8192;

// Splits at most this many times in a row; deeper ranges stay one group.
constexpr int kMaxSplitDepth = 64;

// The outlines (by index) in groups that lie apart: a vertical or horizontal
// gap of at least one unit separates the boxes of any two groups, so no edge
// of one meets an edge of the other and each group can be united alone.
// Outlines that touch stay together, since the union joins them.  Groups come
// in the order of their first outline, each in outline order; empty outlines
// are left out.
std::vector<std::vector<uint32_t>> GroupsApart(const Paths& paths) {
    struct Box {
        int32_t min[2];  // X, Y
        int32_t max[2];
    };
    std::vector<Box> boxes(paths.size());
    std::vector<uint32_t> order;
    order.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty()) continue;
        Box& b = boxes[i];
        b = {{paths[i][0].X, paths[i][0].Y}, {paths[i][0].X, paths[i][0].Y}};
        for (const IntPoint& p : paths[i]) {
            b.min[0] = std::min(b.min[0], p.X);
            b.min[1] = std::min(b.min[1], p.Y);
            b.max[0] = std::max(b.max[0], p.X);
            b.max[1] = std::max(b.max[1], p.Y);
        }
        order.push_back(static_cast<uint32_t>(i));
    }

    // Each range is cut at the gaps along one axis; a range that has none
    // there is tried along the other axis once, then kept as a group.
    struct Range {
        size_t begin, end;
        int axis;
        bool otherTried;
        int depth;
    };
    std::vector<Range> pending = {{0, order.size(), 0, false, 0}};
    std::vector<std::vector<uint32_t>> groups;
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        const auto first = order.begin() + static_cast<ptrdiff_t>(r.begin);
        const auto last = order.begin() + static_cast<ptrdiff_t>(r.end);
        bool split = false;
        if (r.end - r.begin > 1 && r.depth < kMaxSplitDepth) {
            const int a = r.axis;
            std::sort(first, last, [&](uint32_t i, uint32_t j) { return boxes[i].min[a] < boxes[j].min[a]; });
            size_t start = r.begin;
            int32_t reach = boxes[order[r.begin]].max[a];
            for (size_t k = r.begin + 1; k <= r.end; ++k) {
                if (k < r.end && boxes[order[k]].min[a] <= reach) {
                    reach = std::max(reach, boxes[order[k]].max[a]);
                    continue;
                }
                if (k == r.end && start == r.begin) break;  // no gap along this axis
                pending.push_back({start, k, 1 - a, false, r.depth + 1});
                split = true;
                if (k < r.end) {
                    start = k;
                    reach = boxes[order[k]].max[a];
                }
            }
            if (!split && !r.otherTried) {
                pending.push_back({r.begin, r.end, 1 - a, true, r.depth});
                continue;
            }
        }
        if (split) continue;
        std::vector<uint32_t>& group = groups.emplace_back(first, last);
        std::sort(group.begin(), group.end());
    }
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

}  // namespace

MvVCalcOffset::MvVCalcOffset(double miterRatio, double arcDeviation)
    : MaxMiterRatio(miterRatio), ArcDeviation(arcDeviation) {}

MvVCalcOffset::~MvVCalcOffset() {
    Reset();
}

void MvVCalcOffset::Reset() {
    for (PolyNode* node : store_.children) delete node;
    store_.children.clear();
    lowestVertex_ = IntPoint(-1, -1);
}

void MvVCalcOffset::AddPaths(const Paths& paths, JoinKind joinKind, EndKind endKind) {
    for (const Path& path : paths) AddPath(path, joinKind, endKind);
}

void MvVCalcOffset::AddPath(const Path& path, JoinKind joinKind, EndKind endKind) {
    if (path.empty()) return;
    size_t h = path.size() - 1;
    if (endKind == EndPolygon || endKind == EndRing) {
        while (h > 0 && path[h] == path[0]) --h;
    }
    auto node = std::make_unique<PolyNode>();
    node->joinKind = joinKind;
    node->endKind = endKind;
    Path& contour = node->contour;
    contour.reserve(h + 1);
    contour.push_back(path[0]);
    size_t lowest = 0;  // largest Y, then smallest X
    for (size_t i = 1; i <= h; ++i) {
        if (path[i] == contour.back()) continue;
        contour.push_back(path[i]);
        if (path[i].Y > contour[lowest].Y || (path[i].Y == contour[lowest].Y && path[i].X < contour[lowest].X)) {
            lowest = contour.size() - 1;
        }
    }
    if (endKind == EndPolygon && contour.size() < 3) return;

    const auto index = static_cast<int32_t>(store_.children.size());
    node->parent = &store_;
    node->index = static_cast<uint32_t>(index);
    store_.children.push_back(node.get());
    PolyNode* stored = node.release();
    if (endKind != EndPolygon) return;

    const IntPoint& candidate = stored->contour[lowest];
    if (lowestVertex_.X < 0) {
        lowestVertex_ = IntPoint(index, static_cast<int32_t>(lowest));
        return;
    }
    const IntPoint& current = store_.children[lowestVertex_.X]->contour[lowestVertex_.Y];
    if (candidate.Y > current.Y || (candidate.Y == current.Y && candidate.X < current.X)) {
        lowestVertex_ = IntPoint(index, static_cast<int32_t>(lowest));
    }
}

// The closed polygon with the lowest vertex must be an outer one: when it
// runs the wrong way, every closed polygon is turned around.
void MvVCalcOffset::OrientPaths() {
    const bool flip = lowestVertex_.X >= 0 && !Orientation(store_.children[lowestVertex_.X]->contour);
    for (PolyNode* node : store_.children) {
        if (flip && node->endKind == EndPolygon) {
            ReversePath(node->contour);
        } else if (node->endKind == EndRing && Orientation(node->contour) == flip) {
            ReversePath(node->contour);
        }
    }
}

void MvVCalcOffset::Execute(Paths& solution, double delta) {
    solution.clear();
    if (!std::isfinite(delta)) {
        DebugPrintf("MvVCalcOffset: offset distance %g refused\n", delta);
        return;
    }
    if (std::fabs(delta) > kMaxDistance) delta = delta > 0 ? kMaxDistance : -kMaxDistance;

    OrientPaths();
    if (IsComputationCancelled()) return;
    clampedPoints_ = 0;
    OffsetStoredPaths(delta);
    if (clampedPoints_ > 0) {
        DebugPrintf("MvVCalcOffset: %zu offset points clamped to the coordinate range\n", clampedPoints_);
    }
    if (IsComputationCancelled()) return;

    // The union runs once per group of outlines that lie apart: each run
    // then sweeps only its own edges, and the results are the same as one
    // union of everything.  Runs of small groups go to worker threads in
    // batches; a large group unites in strips, itself on worker threads.
    // The large groups come first and the batches beside them, so that the
    // batches do not wait for the large ones nor the large ones for the
    // batches.  The parts are gathered in the groups' order.
    const std::vector<std::vector<uint32_t>> groups = GroupsApart(outputPaths_);
    std::vector<Paths> parts(groups.size());
    std::vector<size_t> large;
    std::vector<size_t> batchStarts;
    size_t batchPoints = kGroupBatchPoints;
    for (size_t g = 0; g < groups.size(); ++g) {
        size_t points = 0;
        for (const uint32_t i : groups[g]) points += outputPaths_[i].size();
        if (points >= 2 * StripPoints.load(std::memory_order_relaxed)) {
            large.push_back(g);
            batchPoints = kGroupBatchPoints;
            continue;
        }
        if (batchPoints >= kGroupBatchPoints) {
            batchStarts.push_back(g);
            batchPoints = 0;
        }
        batchPoints += points;
    }
    std::vector<char> refused(large.size(), 0);
    mivra::workers::ParallelFor(large.size() + batchStarts.size(), [&](size_t item) {
        if (item < large.size()) {
            const size_t g = large[item];
            refused[item] = IsComputationCancelled() || !UniteLargeGroup(groups[g], delta, parts[g]);
            return;
        }
        const size_t b = item - large.size();
        const size_t end = b + 1 < batchStarts.size() ? batchStarts[b + 1] : groups.size();
        MvVCalc engine;
        for (size_t g = batchStarts[b]; g < end && !IsComputationCancelled(); ++g)
            if (!std::binary_search(large.begin(), large.end(), g)) UniteSmallGroup(engine, groups[g], delta, parts[g]);
    });
    // A large group the engine refuses ends the solution before it.
    const auto firstRefused = std::find(refused.begin(), refused.end(), 1);
    const size_t kept = firstRefused == refused.end() ? groups.size() : large[firstRefused - refused.begin()];
    for (size_t g = 0; g < kept; ++g)
        solution.insert(solution.end(), std::make_move_iterator(parts[g].begin()),
                        std::make_move_iterator(parts[g].end()));
    // A cancelled run delivers nothing, never a half-made result.
    if (IsComputationCancelled()) solution.clear();
}

void MvVCalcOffset::UniteSmallGroup(MvVCalc& engine, const std::vector<uint32_t>& group, double delta,
                                    Paths& part) const {
    engine.Clear();
    for (const uint32_t i : group) engine.AddPath(outputPaths_[i], RoleSubject, true);
    if (delta > 0) {
        engine.Execute(ClipUnion, part, FillPositive, FillPositive);
        return;
    }
    // Shrinking: unite the reversed outlines inside a frame, then drop the frame.
    const IntBounds r = engine.GetBounds();
    const int32_t left = Clamp32(int64_t{r.MinX} - 10);
    const int32_t right = Clamp32(int64_t{r.MaxX} + 10);
    const int32_t top = Clamp32(int64_t{r.MinY} - 10);
    const int32_t bottom = Clamp32(int64_t{r.MaxY} + 10);
    engine.AddPath(Path{{left, bottom}, {right, bottom}, {right, top}, {left, top}}, RoleSubject, true);
    engine.ReverseOutput = true;
    engine.Execute(ClipUnion, part, FillNegative, FillNegative);
    if (!part.empty()) part.erase(part.begin());
}

bool MvVCalcOffset::UniteLargeGroup(const std::vector<uint32_t>& group, double delta, Paths& part) {
    // The group's outlines are read where they lie: a copy of a large group
    // would cost as long as the strips' unions on many threads.
    PathRefs outlines;
    outlines.reserve(group.size() + 1);
    for (const uint32_t i : group) outlines.push_back(&outputPaths_[i]);
    if (delta > 0) return ExecuteInStripsByRef(ClipUnion, outlines, {}, FillPositive, FillPositive, part);
    // Shrinking: the reversed outlines inside a frame, as above; the frame
    // is the ring that spans the frame's box.
    IntBounds r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const Path* path : outlines)
        for (const IntPoint& p : *path) {
            r.MinX = std::min(r.MinX, p.X), r.MinY = std::min(r.MinY, p.Y);
            r.MaxX = std::max(r.MaxX, p.X), r.MaxY = std::max(r.MaxY, p.Y);
        }
    const int32_t left = Clamp32(int64_t{r.MinX} - 10);
    const int32_t right = Clamp32(int64_t{r.MaxX} + 10);
    const int32_t top = Clamp32(int64_t{r.MinY} - 10);
    const int32_t bottom = Clamp32(int64_t{r.MaxY} + 10);
    const Path frame{{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    outlines.push_back(&frame);
    if (!ExecuteInStripsByRef(ClipUnion, outlines, {}, FillNegative, FillNegative, part, OptReverseOutput))
        return false;
    for (auto ring = part.begin(); ring != part.end(); ++ring) {
        const auto [minX, maxX] = std::minmax_element(ring->begin(), ring->end(),
                                                      [](const IntPoint& a, const IntPoint& b) { return a.X < b.X; });
        const auto [minY, maxY] = std::minmax_element(ring->begin(), ring->end(),
                                                      [](const IntPoint& a, const IntPoint& b) { return a.Y < b.Y; });
        if (minX->X == left && maxX->X == right && minY->Y == top && maxY->Y == bottom) {
            part.erase(ring);
            break;
        }
    }
    return true;
}

void MvVCalcOffset::OffsetStoredPaths(double delta) {
    outputPaths_.clear();
    if (delta > -1e-20 && delta < 1e-20) {
        outputPaths_.reserve(store_.children.size());
        for (const PolyNode* node : store_.children) {
            if (node->endKind == EndPolygon) outputPaths_.push_back(node->contour);
        }
        return;
    }
    // Blocks of paths on worker threads, gathered in the paths' order.
    const JoinSteps steps = JoinStepsFor(delta, MaxMiterRatio, ArcDeviation);
    std::vector<size_t> blockStarts = {0};
    for (size_t i = 0, points = 0; i < store_.children.size(); ++i) {
        points += store_.children[i]->contour.size();
        if (points >= kOffsetBlockPoints) {
            blockStarts.push_back(i + 1);
            points = 0;
        }
    }
    if (blockStarts.back() < store_.children.size()) blockStarts.push_back(store_.children.size());
    const size_t blocks = blockStarts.size() - 1;
    std::vector<Paths> offsets(blocks);
    std::vector<size_t> clamped(blocks, 0);
    mivra::workers::ParallelFor(blocks, [&](size_t b) {
        PathOffsetter offsetter(steps);
        // Filled on this thread and moved in (the blocks' lists lie side by side).
        Paths blockOffsets;
        for (size_t i = blockStarts[b]; i < blockStarts[b + 1] && !IsComputationCancelled(); ++i)
            offsetter.Offset(*store_.children[i], blockOffsets);
        offsets[b] = std::move(blockOffsets);
        clamped[b] = offsetter.ClampedPoints();
    });
    size_t count = 0;
    for (const Paths& block : offsets) count += block.size();
    outputPaths_.reserve(count);
    for (size_t b = 0; b < blocks; ++b) {
        clampedPoints_ += clamped[b];
        for (Path& path : offsets[b]) outputPaths_.push_back(std::move(path));
    }
}

}  // namespace MvVCalcBIB
