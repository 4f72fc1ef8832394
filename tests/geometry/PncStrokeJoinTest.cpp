// The join of a vector program's strokes against a plain reference: for each
// stroke in list order, scan every later stroke for the first that meets an
// end, turn the bytes round as the case asks and append them.  The cases
// reach what a short test does not: chains grown at both ends in turn (the
// growing stroke turned round again and again), many strokes meeting at one
// point, ends a hair either side of
// the index's cell edges, arcs, closed strokes and strokes whose bytes are not
// whole elements, coordinates where a double's spacing exceeds the meeting
// distance or where the cell number overflows, and points that are not
// finite.  Every record field and every byte must be the reference's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/PncProgram.h"

namespace pnc_join_reference {

// A stroke as the reference holds it: the record's fields and its own bytes.
struct Stroke {
    PncStrokeRecord record;
    std::vector<uint8_t> bytes;
};

double DoubleAt(const std::vector<uint8_t>& bytes, size_t at) {
    double value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The offsets of the elements, or empty when the bytes are not exactly
// `count` lines and arcs.
std::vector<size_t> WholeElements(const std::vector<uint8_t>& bytes, int32_t count) {
    std::vector<size_t> offsets;
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
        int16_t kind;
        std::memcpy(&kind, bytes.data() + at, sizeof kind);
        const size_t size = kind == 40 ? 42 : kind == 80 ? 90 : 0;
        if (size == 0 || at + size > bytes.size()) return {};
        offsets.push_back(at);
        at += size;
    }
    if (at != bytes.size() || static_cast<int32_t>(offsets.size()) != count || offsets.empty()) return {};
    return offsets;
}

struct Point {
    double x, y;
};

Point StartOf(const Stroke& s) {
    return {DoubleAt(s.bytes, 2), DoubleAt(s.bytes, 10)};
}

Point EndOf(const Stroke& s) {
    const size_t last = WholeElements(s.bytes, s.record.elementCount).back();
    return {DoubleAt(s.bytes, last + 18), DoubleAt(s.bytes, last + 26)};
}

bool Meet(Point a, Point b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy <= 1e-8;
}

// Elements in the opposite order, each running the other way: its two points
// exchanged and, for an arc, its two angles.
void TurnRound(Stroke& s) {
    const std::vector<size_t> offsets = WholeElements(s.bytes, s.record.elementCount);
    std::vector<uint8_t> turned;
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
        const size_t size = s.bytes[*it] == 80 ? 90 : 42;
        std::vector<uint8_t> element(s.bytes.begin() + static_cast<std::ptrdiff_t>(*it),
                                     s.bytes.begin() + static_cast<std::ptrdiff_t>(*it + size));
        const auto exchange = [&](size_t a, size_t b) {
            for (size_t k = 0; k < 8; ++k) std::swap(element[2 + a + k], element[2 + b + k]);
        };
        exchange(0, 16);
        exchange(8, 24);
        if (size == 90) exchange(56, 64);
        turned.insert(turned.end(), element.begin(), element.end());
    }
    s.bytes = turned;
}

std::vector<Stroke> Join(std::vector<Stroke> strokes) {
    const size_t n = strokes.size();
    std::vector<bool> alive(n, true), joinable(n);
    for (size_t k = 0; k < n; ++k)
        joinable[k] = !strokes[k].record.closed && !WholeElements(strokes[k].bytes, strokes[k].record.elementCount).empty();
    for (size_t i = 0; i < n; ++i) {
        if (!alive[i] || !joinable[i]) continue;
        Stroke& a = strokes[i];
        for (;;) {
            const Point si = StartOf(a), ei = EndOf(a);
            size_t j = i + 1;
            for (; j < n; ++j) {
                if (!alive[j] || !joinable[j] || strokes[j].record.toolCode != a.record.toolCode) continue;
                const Point sj = StartOf(strokes[j]), ej = EndOf(strokes[j]);
                if (Meet(si, sj) || Meet(si, ej) || Meet(ei, sj) || Meet(ei, ej)) break;
            }
            if (j == n) break;
            Stroke& b = strokes[j];
            const Point sj = StartOf(b), ej = EndOf(b);
            if (Meet(si, sj)) {
                TurnRound(a);
            } else if (Meet(si, ej)) {
                TurnRound(a);
                TurnRound(b);
            } else if (!Meet(ei, sj)) {
                TurnRound(b);
            }
            a.bytes.insert(a.bytes.end(), b.bytes.begin(), b.bytes.end());
            PncStrokeRecord& r = a.record;
            r.elementCount += b.record.elementCount;
            r.byteLength = static_cast<int32_t>(a.bytes.size());
            r.lastElementOffset = static_cast<int32_t>(WholeElements(a.bytes, r.elementCount).back());
            if (r.extentsValid && b.record.extentsValid) {
                r.minX = std::min(r.minX, b.record.minX), r.minY = std::min(r.minY, b.record.minY);
                r.maxX = std::max(r.maxX, b.record.maxX), r.maxY = std::max(r.maxY, b.record.maxY);
            } else {
                r.extentsValid = 0;
            }
            alive[j] = false;
        }
    }
    std::vector<Stroke> left;
    for (size_t k = 0; k < n; ++k)
        if (alive[k]) left.push_back(strokes[k]);
    return left;
}

// One path to add: its elements' bytes (with any bytes after them), mode
// and closed flag.
struct PathToAdd {
    std::vector<uint8_t> bytes;
    int32_t toolCode = 1;
    bool closed = false;
};

// Adds the paths, joins them and compares every stroke with the reference.
void ExpectJoinMatchesReference(const std::vector<PathToAdd>& paths, const std::string& name) {
    TPNCClass program;
    for (const PathToAdd& p : paths) ASSERT_TRUE(program.AddPath(p.toolCode, p.bytes, p.closed)) << name;
    std::vector<Stroke> input;
    for (int k = 0; k < program.Paths()->Count(); ++k) {
        Stroke s;
        program.Paths()->GetAt(k, &s.record);
        s.bytes.assign(s.record.elements, s.record.elements + s.record.byteLength);
        input.push_back(s);
    }
    const std::vector<Stroke> expected = Join(input);
    program.JoinStrokes();
    ASSERT_EQ(program.Paths()->Count(), static_cast<int>(expected.size())) << name;
    for (size_t k = 0; k < expected.size(); ++k) {
        PncStrokeRecord got{};
        program.Paths()->GetAt(static_cast<int>(k), &got);
        const PncStrokeRecord& want = expected[k].record;
        EXPECT_EQ(got.toolCode, want.toolCode) << name << " stroke " << k;
        EXPECT_EQ(got.closed, want.closed) << name << " stroke " << k;
        EXPECT_EQ(got.elementCount, want.elementCount) << name << " stroke " << k;
        EXPECT_EQ(got.lastElementOffset, want.lastElementOffset) << name << " stroke " << k;
        EXPECT_EQ(got.extentsValid, want.extentsValid) << name << " stroke " << k;
        if (want.extentsValid) {
            const double gotExtents[] = {got.minX, got.minY, got.maxX, got.maxY};
            const double wantExtents[] = {want.minX, want.minY, want.maxX, want.maxY};
            EXPECT_EQ(std::memcmp(gotExtents, wantExtents, sizeof gotExtents), 0) << name << " stroke " << k;
        }
        ASSERT_EQ(got.byteLength, want.byteLength) << name << " stroke " << k;
        EXPECT_EQ(std::memcmp(got.elements, expected[k].bytes.data(), expected[k].bytes.size()), 0)
            << name << " stroke " << k;
    }
}

std::vector<uint8_t> Line(Point a, Point b) {
    std::vector<uint8_t> bytes;
    AppendPncLine(bytes, a.x, a.y, b.x, b.y);
    return bytes;
}

// Random strokes of one to three lines and arcs between points drawn from
// `anchors` moved by one of `offsets` in x and in y; some in the second mode,
// some closed, some with a stray byte after their elements.
std::vector<PathToAdd> RandomStrokes(unsigned seed, int count, const std::vector<double>& anchors,
                                     const std::vector<double>& offsets) {
    std::mt19937 random(seed);
    const auto coordinate = [&]() {
        const double anchor = anchors[random() % anchors.size()];
        return anchor + offsets[random() % offsets.size()];
    };
    std::vector<PathToAdd> paths;
    for (int k = 0; k < count; ++k) {
        PathToAdd path;
        Point from{coordinate(), coordinate()};
        const int elements = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < elements; ++e) {
            const Point to{coordinate(), coordinate()};
            if (random() % 4 == 0) {
                PncArc arc{from.x, from.y, to.x, to.y, (from.x + to.x) / 2, (from.y + to.y) / 2, 1.5, 0.25 * e, -2.0, false};
                AppendPncArc(path.bytes, arc);
            } else {
                AppendPncLine(path.bytes, from.x, from.y, to.x, to.y);
            }
            from = to;
        }
        if (random() % 13 == 0) path.toolCode = 2;
        if (random() % 29 == 0) path.closed = true;
        if (random() % 31 == 0) path.bytes.push_back(7);
        paths.push_back(path);
    }
    return paths;
}

}  // namespace pnc_join_reference

namespace pjr = pnc_join_reference;

TEST(PncStrokeJoin, ChainGrownAtBothEndsMatchesTheReference) {
    // Pieces taken alternately at the two ends, some given the other way
    // round: the growing stroke is turned round at almost every join.
    for (const int segments : {2, 3, 10, 101, 601}) {
        std::vector<pjr::PathToAdd> paths;
        const int middle = segments / 2;
        const auto piece = [&](int k, bool reversed) {
            pjr::Point a{k * 0.01, 0.001 * (k % 3)}, b{(k + 1) * 0.01, 0.001 * ((k + 1) % 3)};
            if (reversed) std::swap(a, b);
            paths.push_back({pjr::Line(a, b), 1, false});
        };
        piece(middle, false);
        for (int step = 1; middle + step < segments || middle - step >= 0; ++step) {
            if (middle + step < segments) piece(middle + step, step % 3 == 0);
            if (middle - step >= 0) piece(middle - step, step % 2 == 0);
        }
        pjr::ExpectJoinMatchesReference(paths, "both ends " + std::to_string(segments));
    }
}

TEST(PncStrokeJoin, StrokesMeetingAtOnePointMatchTheReference) {
    // Every stroke starts at (or a hair from) the same point, some in the
    // other mode, some starting just beyond the meeting distance: the
    // search walks one crowded cell and stops at the first that meets.
    std::vector<pjr::PathToAdd> paths;
    std::mt19937 random(77);
    for (int k = 0; k < 600; ++k) {
        const double angle = 0.01 * k, hair[] = {0, 0.5e-4, 1.2e-4, -0.8e-4};
        const pjr::Point from{hair[random() % 4], hair[random() % 4]}, to{std::cos(angle), std::sin(angle)};
        pjr::PathToAdd path{pjr::Line(k % 5 == 0 ? to : from, k % 5 == 0 ? from : to), 1, false};
        if (random() % 7 == 0) path.toolCode = 2;
        paths.push_back(path);
    }
    pjr::ExpectJoinMatchesReference(paths, "one point");
}

TEST(PncStrokeJoin, RandomStrokesMatchTheReference) {
    // Anchors on the index's cell corners (cells are 2e-4 wide, ends meet
    // within 1e-4), offsets either side of the meeting distance and of the
    // cell edges.
    std::vector<double> corners;
    for (int k = -3; k <= 3; ++k) corners.push_back(k * 2e-4);
    const std::vector<double> nearEdges = {0, 0.99e-4, -0.99e-4, 1e-4, -1e-4, 1.01e-4, -1.01e-4, 0.5e-4, 2e-4, -0.0};
    for (unsigned seed = 1; seed <= 6; ++seed)
        pjr::ExpectJoinMatchesReference(pjr::RandomStrokes(seed, 500, corners, nearEdges), "cells " + std::to_string(seed));

    // A sparser plane: long chains and branches among many strokes.
    std::vector<double> grid;
    for (int k = 0; k < 40; ++k) grid.push_back(k * 0.01);
    for (unsigned seed = 7; seed <= 9; ++seed)
        pjr::ExpectJoinMatchesReference(pjr::RandomStrokes(seed, 800, grid, {0, 0.5e-4, -0.7e-4}), "plane " + std::to_string(seed));

    // Far out: where a double's spacing is near or above the meeting
    // distance (4.5e11, 1e12, 2e12), where the cell number is above 2^53 or
    // overflows (1e300, the largest double), and tiny numbers; offsets of
    // a spacing or two and of 0.9e-4.
    const double far[] = {4.5e11, -1e12, 2e12, 1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1e-300};
    for (size_t k = 0; k < std::size(far); ++k) {
        const double x = far[k];
        const double up = std::nextafter(x, INFINITY), down = std::nextafter(x, -INFINITY);
        const std::vector<double> anchors = {x, up, down, std::nextafter(up, INFINITY)};
        pjr::ExpectJoinMatchesReference(pjr::RandomStrokes(100 + static_cast<unsigned>(k), 300, anchors, {0, 0.9e-4, -0.9e-4}),
                                        "far " + std::to_string(x));
    }

    // Points that are not finite never meet and are not in the index.
    pjr::ExpectJoinMatchesReference(
        pjr::RandomStrokes(200, 300, {0, 1e-4, INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN()}, {0}),
        "not finite");
}
