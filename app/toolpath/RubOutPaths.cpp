/*
 * Cleans up and reorders path lists in memory: drops small closed loops, joins hatch segments into
 * longer chains, and selects and orients outlines by nesting depth. The three list functions do
 * not call one another; each edits the caller's list in place from a list of kept paths. Linking
 * is greedy: JoinOf chooses how two paths meet, Join splices them, and EndGrid merely narrows down
 * which paths are tried.
 */
#include "app/toolpath/RubOutPaths.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/TrackedHeap.h"
#include "app/toolpath/PathNesting.h"

namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

double SquaredDistance(const IntPoint& a, const IntPoint& b) {
    const double dx = double(a.X) - double(b.X);
    const double dy = double(a.Y) - double(b.Y);
    return dx * dx + dy * dy;
}

// Which ends of the head and of the path joined onto it meet.
enum class PathJoin { kStarts, kEnds, kHeadStartOtherEnd, kHeadEndOtherStart };
constexpr PathJoin kJoins[] = {PathJoin::kStarts, PathJoin::kEnds, PathJoin::kHeadStartOtherEnd,
                               PathJoin::kHeadEndOtherStart};

// Which join of path `other` onto the head with ends f0, f1 wins, or none
// when no end pair lies strictly closer than sqrt(limit).  Ties go to the
// earlier join of kJoins.
std::optional<PathJoin> JoinOf(const IntPoint& f0, const IntPoint& f1, const Path& other, double limit) {
    const IntPoint& i0 = other.front();
    const IntPoint& i1 = other.back();
    // The order of these four distances must match kJoins, since best indexes both.
    const double g[4] = {SquaredDistance(f0, i0), SquaredDistance(f1, i1), SquaredDistance(f0, i1),
                         SquaredDistance(f1, i0)};
    int best = -1;
    for (int k = 0; k < 4; ++k)
        if (g[k] < limit && (best < 0 || g[k] < g[best])) best = k;
    if (best < 0) return std::nullopt;
    return kJoins[best];
}

// Appends at the head's tail only, so the head is reversed when its start is the meeting end, and
// the other path runs backwards when its end is. Both meeting points stay, which makes the gap
// between them an edge of the chain.
void Join(Path& head, const Path& other, PathJoin join) {
    bool reverseHead = false, otherForward = false;
    switch (join) {
        case PathJoin::kStarts:
            reverseHead = otherForward = true;
            break;
        case PathJoin::kEnds:
            break;
        case PathJoin::kHeadStartOtherEnd:
            reverseHead = true;
            break;
        case PathJoin::kHeadEndOtherStart:
            otherForward = true;
            break;
    }
    if (reverseHead) std::reverse(head.begin(), head.end());
    if (otherForward)
        head.insert(head.end(), other.begin(), other.end());
    else
        head.insert(head.end(), other.rbegin(), other.rend());
}

// The ends of the paths 0 .. k - 1 in square cells of the join distance, so
// that a search looks at the 3 x 3 cells around each end of the head.  The
// ends of a lower path never change before it is merged: only the head grows.
class EndGrid {
public:
    // No path may be empty, as front and back are read. The cell must be no smaller than the join
    // distance, or a near end could lie outside the 3 x 3 cells.
    EndGrid(const Paths& paths, double cell) : cell_(cell) {
        for (size_t i = 0; i < paths.size(); ++i) {
            Add(paths[i].front(), static_cast<int>(i));
            Add(paths[i].back(), static_cast<int>(i));
        }
    }
    // The highest index below `below`, not merged, whose join with the head
    // wins; -1 when none.
    int Find(const Paths& paths, const std::vector<uint8_t>& merged, const IntPoint& f0, const IntPoint& f1, int below,
             double limit, std::optional<PathJoin>& join) const {
        int found = -1;
        for (const IntPoint* end : {&f0, &f1}) {
            const int64_t cx = CellOf(end->X), cy = CellOf(end->Y);
            for (int64_t y = cy - 1; y <= cy + 1; ++y)
                for (int64_t x = cx - 1; x <= cx + 1; ++x) {
                    auto it = cells_.find(Key(x, y));
                    if (it == cells_.end()) continue;
                    // Only indices above found are tested, so the highest one wins just as in the
                    // downward scan, whatever order the cells come in.
                    for (int i : it->second)
                        if (i > found && i < below && !merged[static_cast<size_t>(i)] &&
                            JoinOf(f0, f1, paths[static_cast<size_t>(i)], limit))
                            found = i;
                }
        }
        if (found >= 0) join = JoinOf(f0, f1, paths[static_cast<size_t>(found)], limit);
        return found;
    }

private:
    int64_t CellOf(int64_t v) const { return static_cast<int64_t>(std::floor(double(v) / cell_)); }
    // Distinct cells may share a key; that only adds candidates, which Find still measures with
    // JoinOf.
    static uint64_t Key(int64_t x, int64_t y) { return (static_cast<uint64_t>(x) << 32) ^ static_cast<uint32_t>(y); }
    void Add(const IntPoint& p, int i) {
        auto& list = cells_[Key(CellOf(p.X), CellOf(p.Y))];
        if (list.empty() || list.back() != i) list.push_back(i);
    }
    double cell_;
    std::unordered_map<uint64_t, std::vector<int>> cells_;
};

}  // namespace

// With the fish-tail length of a tool of width w, the limits are w / 2 per edge and 0.8 pi w in
// all: a width of 10 dots allows edges up to 5 dots and a perimeter of about 25.13.
bool CheckPathCircularity(const Path& path, double length) {
    if (path.empty()) return false;
    const double b = length * 25400.0;
    const double edgeLimit = b * 0.1989436788648692;
    double sum = 0;
    // Starting from the last point brings the closing edge into the sum.
    const IntPoint* previous = &path.back();
    for (const IntPoint& point : path) {
        const double edge = std::sqrt(SquaredDistance(*previous, point));
        sum += edge;
        if (edge > edgeLimit || sum > b) return false;
        previous = &point;
    }
    return true;
}

void RemoveFishTails(Paths& paths, double length) {
    Paths kept;
    kept.reserve(paths.size());
    for (const Path& path : paths)
        if (!CheckPathCircularity(path, length)) kept.push_back(path);
    if (kept.size() != paths.size()) paths.swap(kept);
}

void LinkSerpentineSegments(bool alongX, Paths& segments, double d, bool indexed) {
    if (segments.empty()) return;
    const auto started = std::chrono::steady_clock::now();
    const double m = std::trunc(d * 0.3 * 25400.0);
    Paths kept;
    for (size_t n = segments.size(); n-- > 0;) {
        Path& path = segments[n];
        if (path.size() < 2) continue;
        // Only the first two points are measured, so each input is taken as a straight two-point
        // segment. For d = 10 the least length is 76,200 units, or 3 dots, and a segment of
        // exactly that length stays.
        const double along =
            alongX ? std::abs(double(path[0].X) - double(path[1].X)) : std::abs(double(path[0].Y) - double(path[1].Y));
        if (along >= m) kept.push_back(std::move(path));
    }
    const double reach = d * 25400.0 * 1.5;
    const double limit = reach * reach;
    std::vector<uint8_t> merged(kept.size(), 0);
    std::unique_ptr<EndGrid> grid;
    if (indexed && !kept.empty()) grid = std::make_unique<EndGrid>(kept, std::max(reach, 1.0));
    for (int f = static_cast<int>(kept.size()) - 1; f >= 1; --f) {
        // Each join moves the head's ends, so the search starts again from the highest lower path
        // until none is in reach.
        while (!merged[static_cast<size_t>(f)]) {
            Path& head = kept[static_cast<size_t>(f)];
            // Copied, because Join reverses and grows the head.
            const IntPoint f0 = head.front();
            const IntPoint f1 = head.back();
            int found = -1;
            std::optional<PathJoin> join;
            if (grid) {
                found = grid->Find(kept, merged, f0, f1, f, limit, join);
            } else {
                for (int i = f - 1; i >= 0 && found < 0; --i) {
                    if (merged[static_cast<size_t>(i)]) continue;
                    join = JoinOf(f0, f1, kept[static_cast<size_t>(i)], limit);
                    if (join) found = i;
                }
            }
            if (found < 0 || !join) break;
            Join(head, kept[static_cast<size_t>(found)], *join);
            merged[static_cast<size_t>(found)] = 1;
        }
    }
    DebugPrintf(
        "OPTIMIZE = %ims\n",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    segments.clear();
    // Merged paths live on as copies inside their heads.
    for (size_t i = 0; i < kept.size(); ++i)
        if (!merged[i]) segments.push_back(std::move(kept[i]));
}

int OrientNestedPaths(Paths& paths) {
    if (paths.empty()) return 0;
    NestingRecord* records = nullptr;
    int32_t deepest = 0;
    // The depths are computed before a path is touched, so a refusal leaves the list whole and
    // later moves cannot disturb them.
    if (!ComputeNestingDepths(paths, &records, &deepest)) return 0;
    Paths kept;
    for (size_t i = 0; i < paths.size(); ++i) {
        const int32_t depth = records[i].depth;
        if (depth % 2 != 0) continue;
        Path& path = paths[i];
        // Of nested rings at depths 0 to 4, those at 0, 2 and 4 stay, with orientation false, true
        // and false: 2 % 4 is 2 and asks for true, 4 % 4 is 0 and asks for false.
        if (MvVCalcBIB::Orientation(path) != (depth % 4 == 2)) MvVCalcBIB::ReversePath(path);
        kept.push_back(std::move(path));
    }
    TrackedFree(&records);
    paths.swap(kept);
    return 1;
}
