/*
 * Runs a polygon boolean operation in horizontal bands on worker threads and merges the band
 * results into one solution. Borders come from quantiles of the points' Y, and each path is listed
 * under the bands its Y range reaches. A worker cuts the paths listed for its band, runs an engine
 * of its own on the pieces and writes to the element of its own index, so the workers need no lock
 * here. Neighbouring results are then united pairwise, round by round, until one is left. Without
 * borders the whole input goes through a single engine run.
 */
#include "app/toolpath/clipping/StripExecution.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "app/core/ComputationCancelled.h"
#include "app/core/WorkerSlots.h"
#include "app/toolpath/clipping/QuantileSelection.h"

namespace MvVCalcBIB {

std::atomic<size_t> StripPoints{24000};

namespace {

size_t PointsPerStrip(size_t asked) {
    // Relaxed order is enough, as the number stands alone and guards no other data.
    return asked > 0 ? asked : StripPoints.load(std::memory_order_relaxed);
}

// At most this many strips, whatever the point count.
constexpr size_t kMaxStrips = 64;

struct YRange {
    int32_t min, max;
};

// An empty path gives min above max, so CutPathToStrip's test against the strip turns it away.
YRange RangeOf(const Path& path) {
    YRange r{INT32_MAX, INT32_MIN};
    for (const IntPoint& p : path) {
        r.min = std::min(r.min, p.Y);
        r.max = std::max(r.max, p.Y);
    }
    return r;
}

// The point where the edge a-b crosses the line y = c (strictly between a.Y
// and b.Y), X rounded to the nearest unit; it keeps the larger tag, as the
// engine's crossings do.
IntPoint Crossing(const IntPoint& a, const IntPoint& b, int32_t c) {
    // The differences are taken in 64 bits because two int32_t values can lie further apart than
    // 32 bits hold. CutPath calls this with c strictly between the two ends, so the divisor is not
    // zero. For a = (0, 0), b = (10, 4) and c = 1, t is 0.25 and X is 2.5, which llround takes to
    // 3.
    const long double t = static_cast<long double>(int64_t{c} - a.Y) / static_cast<long double>(int64_t{b.Y} - a.Y);
    const long double x = static_cast<long double>(a.X) + t * static_cast<long double>(int64_t{b.X} - a.X);
    return IntPoint(static_cast<int32_t>(std::llround(x)), c, std::max(a.Tag1, b.Tag1), 0);
}

// Appends p; a point on a border after two on the same border replaces the
// last one, since the run between them lies on the border and encloses
// nothing.
void Emit(Path& out, const IntPoint& p, int32_t y0, int32_t y1) {
    if (!out.empty() && out.back() == p) return;
    const bool border = p.Y == y0 || p.Y == y1;
    // With y0 = 0 and (0, 0), (5, 0) already stored, a new (9, 0) overwrites (5, 0), which leaves
    // one border edge from 0 to 9.
    if (border && out.size() >= 2 && out.back().Y == p.Y && out[out.size() - 2].Y == p.Y) {
        out.back() = p;
        return;
    }
    out.push_back(p);
}

// Each vertex is clamped into the strip, then the crossings of its outgoing edge follow. For the
// strip 0..10 and the edge (0, -10) to (30, 20), this gives (0, 0), the crossings (10, 0) and (20,
// 10), and then (30, 10) when the next vertex is handled.
void CutPath(const Path& path, int32_t y0, int32_t y1, Path& out) {
    out.clear();
    const size_t n = path.size();
    for (size_t i = 0; i < n; ++i) {
        const IntPoint& a = path[i];
        const IntPoint& b = path[i + 1 < n ? i + 1 : 0];
        IntPoint v = a;
        v.Y = std::clamp(a.Y, y0, y1);
        Emit(out, v, y0, y1);
        // The crossings go out in the direction of travel: y0 first on a rising edge, y1 first on
        // a falling one. The other order would make the path double back. The tests are strict
        // because an end that lies on a border is already emitted by the clamp, and a level edge
        // crosses nothing.
        if (a.Y < b.Y) {
            if (a.Y < y0 && y0 < b.Y) Emit(out, Crossing(a, b, y0), y0, y1);
            if (a.Y < y1 && y1 < b.Y) Emit(out, Crossing(a, b, y1), y0, y1);
        } else if (a.Y > b.Y) {
            if (b.Y < y1 && y1 < a.Y) Emit(out, Crossing(a, b, y1), y0, y1);
            if (b.Y < y0 && y0 < a.Y) Emit(out, Crossing(a, b, y0), y0, y1);
        }
    }
    // The same around the path's start.
    for (bool changed = true; changed && out.size() >= 3;) {
        // Emit sees just the end of the list, so a border run that passes through the start is
        // still split. Each round drops one point from either end until nothing changes. The size
        // test in the loop keeps out[1] and the last but one in range; a path worn down to two
        // points is refused by CutPathToStrip.
        changed = false;
        const int32_t y = out.back().Y;
        if (y != y0 && y != y1) break;
        if (out.front() == out.back()) {
            out.pop_back();
            changed = true;
        } else if (out[out.size() - 2].Y == y && out.front().Y == y) {
            out.pop_back();
            changed = true;
        } else if (out.front().Y == y && out[1].Y == y) {
            out.erase(out.begin());
            changed = true;
        }
    }
}

// Each call builds its own engine, so strips that run at the same time do not work on one engine
// object.
bool RunEngine(ClipOperation operation, const Paths& subject, const Paths& clip, FillRule subjectFill,
               FillRule clipFill, Paths& solution, uint32_t options) {
    MvVCalc engine(options);
    engine.AddPaths(subject, RoleSubject, true);
    engine.AddPaths(clip, RoleClip, true);
    return engine.Execute(operation, solution, subjectFill, clipFill);
}

bool RunEngine(ClipOperation operation, const PathRefs& subject, const PathRefs& clip, FillRule subjectFill,
               FillRule clipFill, Paths& solution, uint32_t options) {
    MvVCalc engine(options);
    for (const Path* path : subject) engine.AddPath(*path, RoleSubject, true);
    for (const Path* path : clip) engine.AddPath(*path, RoleClip, true);
    return engine.Execute(operation, solution, subjectFill, clipFill);
}

void CutListedToStrip(const PathRefs& paths, const std::vector<uint32_t>& listed, int32_t y0, int32_t y1, Paths& out) {
    // The piece is moved out and used again: CutPathToStrip assigns or clears it before it returns
    // true, so what a move left behind does not matter.
    Path piece;
    for (const uint32_t i : listed)
        if (CutPathToStrip(*paths[i], y0, y1, piece)) out.push_back(std::move(piece));
}

// True when a ring has an edge on the line y = seam.
bool RunsAlong(const Paths& rings, int32_t seam) {
    for (const Path& ring : rings)
        for (size_t i = 0; i < ring.size(); ++i)
            if (ring[i].Y == seam && ring[i + 1 < ring.size() ? i + 1 : 0].Y == seam) return true;
    return false;
}

// The union of two neighbouring bands' results that meet along y = seam:
// `low` lies at or above (smaller Y), `high` at or below it.
Paths JoinPair(Paths low, Paths high, int32_t seam) {
    Paths result, touching;
    result.reserve(low.size() + high.size());
    // Just the rings that reach the seam need the engine. If those come from one side alone, there
    // is nothing to unite and they pass through unchanged.
    for (Path& ring : low) (RangeOf(ring).max >= seam ? touching : result).push_back(std::move(ring));
    const size_t fromLow = touching.size();
    for (Path& ring : high) (RangeOf(ring).min <= seam ? touching : result).push_back(std::move(ring));
    if (fromLow == 0 || fromLow == touching.size()) {
        for (Path& ring : touching) result.push_back(std::move(ring));
        return result;
    }
    // Where a hole meets the seam, one union may give it back as two holes
    // touching along the seam; a second union of its result joins them.
    Paths joined;
    // Outer rings are positive and holes negative, so the positive fill keeps the area and leaves
    // the holes open. The second pass runs only if a ring still has an edge along the seam; if it
    // fails, the first pass's result stays in `touching`.
    for (int pass = 0; pass < 2; ++pass) {
        MvVCalc engine;
        engine.AddPaths(touching, RoleSubject, true);
        if (!engine.Execute(ClipUnion, joined, FillPositive, FillPositive)) break;  // kept as they are
        touching.swap(joined);
        if (!RunsAlong(touching, seam)) break;
    }
    result.insert(result.end(), std::make_move_iterator(touching.begin()), std::make_move_iterator(touching.end()));
    return result;
}

}  // namespace

// The pointers refer into `paths`, which must stay alive and unchanged in size while they are
// used.
PathRefs RefsOf(const Paths& paths) {
    PathRefs refs;
    refs.reserve(paths.size());
    for (const Path& path : paths) refs.push_back(&path);
    return refs;
}

std::vector<int32_t> StripBordersByRef(std::initializer_list<const PathRefs*> lists, size_t pointsPerStrip) {
    PathRefs all;
    for (const PathRefs* refs : lists) all.insert(all.end(), refs->begin(), refs->end());
    // offsets[i]: the points before path i.
    std::vector<size_t> offsets(all.size() + 1, 0);
    for (size_t i = 0; i < all.size(); ++i) offsets[i + 1] = offsets[i] + all[i]->size();
    const size_t points = offsets.back();
    // With 100,000 points and 24,000 per strip this gives 4 strips. Fewer than two, which includes
    // input without points, returns here, so points - 1 below cannot wrap around.
    const size_t strips = std::min(kMaxStrips, points / PointsPerStrip(pointsPerStrip));
    if (strips < 2) return {};
    // The lowest Y, the quantiles, the highest Y: read from the paths in
    // parts of about equal point counts, each path in one part.
    std::vector<size_t> positions = {0};
    // For 100,000 points and 4 strips the positions are 0, 25000, 50000, 75000 and 99999, in the
    // non-decreasing order that ValuesAtPositions asks for.
    for (size_t k = 1; k < strips; ++k) positions.push_back(k * points / strips);
    positions.push_back(points - 1);
    // The first path that starts at or after the given point. One part's end is the next part's
    // begin, so no path is read twice or missed. Paths of 5, 10 and 5 points in two parts split at
    // point 10: part 0 gets the first two, part 1 the third.
    auto firstPathFrom = [&](size_t point) {
        return static_cast<size_t>(std::lower_bound(offsets.begin(), offsets.end() - 1, point) - offsets.begin());
    };
    const std::vector<int32_t> at = ValuesAtPositions(points, positions, [&](size_t part, size_t parts, auto&& visit) {
        const size_t end = firstPathFrom((part + 1) * points / parts);
        for (size_t i = firstPathFrom(part * points / parts); i < end; ++i)
            for (const IntPoint& p : *all[i]) visit(p.Y);
    });
    const int32_t first = at.front(), last = at.back();
    std::vector<int32_t> borders;
    borders.reserve(strips + 1);
    borders.push_back(first);
    // Many points on one Y give equal quantiles, which would make strips without height. From 0,
    // 5, 5, 9, 9 the borders become 0, 5, 9.
    for (size_t k = 1; k + 1 < at.size(); ++k)
        if (at[k] > borders.back() && at[k] < last) borders.push_back(at[k]);
    borders.push_back(last);
    // Two borders make a single strip, which is reported as no split at all.
    if (borders.size() < 3) return {};
    return borders;
}

std::vector<int32_t> StripBorders(const std::vector<const Paths*>& inputs, size_t pointsPerStrip) {
    PathRefs all;
    for (const Paths* paths : inputs)
        for (const Path& path : *paths) all.push_back(&path);
    return StripBordersByRef({&all}, pointsPerStrip);
}

bool CutPathToStrip(const Path& path, int32_t y0, int32_t y1, Path& out) {
    if (path.size() < 3) return false;
    const YRange r = RangeOf(path);
    // A path that merely touches a border from outside has no area in the strip.
    if (r.max <= y0 || r.min >= y1) return false;
    // A path wholly inside is copied as it is and so skips the border clean-up.
    if (r.min >= y0 && r.max <= y1) {
        out = path;
        return true;
    }
    CutPath(path, y0, y1, out);
    return out.size() >= 3;
}

void CutListedToStrip(const Paths& paths, const std::vector<uint32_t>& listed, int32_t y0, int32_t y1, Paths& out) {
    Path piece;
    for (const uint32_t i : listed)
        if (CutPathToStrip(paths[i], y0, y1, piece)) out.push_back(std::move(piece));
}

std::vector<std::vector<uint32_t>> PathsOfStrips(const std::vector<const Path*>& paths,
                                                 const std::vector<int32_t>& borders) {
    std::vector<std::vector<uint32_t>> of(borders.size() < 2 ? 0 : borders.size() - 1);
    for (size_t i = 0; i < paths.size(); ++i) {
        // Fewer than three points enclose nothing, so such a path is listed nowhere.
        if (paths[i]->size() < 3) continue;
        const YRange r = RangeOf(*paths[i]);
        // The first strip whose lower border lies below the path's top.
        size_t k = static_cast<size_t>(std::upper_bound(borders.begin(), borders.end(), r.min) - borders.begin());
        // A path that starts above the first border begins with strip 0. With borders 0, 10, 20, a
        // path over 10..15 goes to strip 1 alone, and one over 5..10 to strip 0 alone.
        k = k > 0 ? k - 1 : 0;
        for (; k < of.size() && borders[k] < r.max; ++k)
            if (r.min < borders[k + 1]) of[k].push_back(static_cast<uint32_t>(i));
    }
    return of;
}

std::vector<std::vector<uint32_t>> PathsOfStrips(const Paths& paths, const std::vector<int32_t>& borders) {
    return PathsOfStrips(RefsOf(paths), borders);
}

Paths JoinStrips(std::vector<Paths> strips, const std::vector<int32_t>& borders) {
    if (strips.empty()) return {};
    // Band k of a round spans strips [first[k], first[k + 1]).
    std::vector<size_t> first(strips.size() + 1);
    // For five strips `first` runs 0 1 2 3 4 5, then 0 2 4 5, then 0 4 5, then 0 5. The seam of a
    // pair is the border where its second band starts, so the last round joins along borders[4].
    for (size_t k = 0; k <= strips.size(); ++k) first[k] = k;
    while (strips.size() > 1) {
        const size_t joined = (strips.size() + 1) / 2;
        std::vector<Paths> next(joined);
        std::vector<size_t> nextFirst(joined + 1);
        for (size_t k = 0; k < joined; ++k) nextFirst[k] = first[2 * k];
        nextFirst[joined] = first.back();
        mivra::workers::ParallelFor(joined, [&](size_t k) {
            if (2 * k + 1 < strips.size()) {
                next[k] = JoinPair(std::move(strips[2 * k]), std::move(strips[2 * k + 1]), borders[first[2 * k + 1]]);
            } else {
                // With an odd number of bands the last one has no partner and waits for the next
                // round.
                next[k] = std::move(strips[2 * k]);
            }
        });
        strips = std::move(next);
        first = std::move(nextFirst);
    }
    return std::move(strips[0]);
}

bool ExecuteInStrips(ClipOperation operation, const Paths& subject, const Paths& clip, FillRule subjectFill,
                     FillRule clipFill, Paths& solution, uint32_t options, size_t pointsPerStrip) {
    return ExecuteInStripsByRef(operation, RefsOf(subject), RefsOf(clip), subjectFill, clipFill, solution, options,
                                pointsPerStrip);
}

bool ExecuteInStripsByRef(ClipOperation operation, const PathRefs& subject, const PathRefs& clip, FillRule subjectFill,
                          FillRule clipFill, Paths& solution, uint32_t options, size_t pointsPerStrip) {
    // The inputs must not lie in `solution`, as this empties it before they are read.
    solution.clear();
    const std::vector<int32_t> borders =
        (options & OptStrictlySimple) ? std::vector<int32_t>{} : StripBordersByRef({&subject, &clip}, pointsPerStrip);
    if (borders.empty()) return RunEngine(operation, subject, clip, subjectFill, clipFill, solution, options);
    const size_t count = borders.size() - 1;
    std::vector<Paths> strips(count);
    // One char per strip, since std::vector<bool> packs flags into shared words and writes from
    // several threads would collide.
    std::vector<char> refused(count, 0);
    const std::vector<std::vector<uint32_t>> subjectOf = PathsOfStrips(subject, borders);
    const std::vector<std::vector<uint32_t>> clipOf = PathsOfStrips(clip, borders);
    mivra::workers::ParallelFor(count, [&](size_t k) {
        Paths s, c, stripSolution;
        CutListedToStrip(subject, subjectOf[k], borders[k], borders[k + 1], s);
        CutListedToStrip(clip, clipOf[k], borders[k], borders[k + 1], c);
        // Solved into a list of this thread's own (the strips' lists lie side by side).
        if (!RunEngine(operation, s, c, subjectFill, clipFill, stripSolution, options & ~uint32_t{OptReverseOutput}))
            refused[k] = 1;
        strips[k] = std::move(stripSolution);
    });
    // Checked before the join, so that a refused strip is not taken for an empty band; the
    // solution is still empty here.
    if (IsComputationCancelled() || std::find(refused.begin(), refused.end(), 1) != refused.end()) return false;
    solution = JoinStrips(std::move(strips), borders);
    // The strips ran without OptReverseOutput because JoinPair's positive fill needs positive
    // outer rings. The rings are therefore turned once, after the last join.
    if (options & OptReverseOutput)
        for (Path& ring : solution) ReversePath(ring);
    return !IsComputationCancelled();
}

}  // namespace MvVCalcBIB
