// Integer paths to contour records: lines, arcs on registered circles, the
// milling direction by side, the cut layer's enabled contours, and the plain
// polylines of the rub-out passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <numbers>
#include <thread>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/toolpath/ArcSource.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/LpdStep.h"
#include "app/toolpath/PathDirection.h"
#include "app/toolpath/PolylineContour.h"
#include "tests/toolpath/ClipShapes.h"
#include "tests/toolpath/LpdTestSupport.h"
#include "tests/toolpath/WorkerSlotLimit.h"

using namespace mivra::test;
using namespace MvVCalcBIB;

namespace {

IntPoint OnCircle(double cx, double cy, double r, double degrees, int32_t key) {
    const double t = degrees * std::numbers::pi / 180;
    return {Units(cx + r * std::cos(t)), Units(cy + r * std::sin(t)), 0, key};
}

// One element of a contour as read back from its stream.
struct Element {
    bool arc;
    LineRecord line;
    ArcRecord arcRecord;
    double startX() const { return arc ? arcRecord.startX : line.x1; }
    double startY() const { return arc ? arcRecord.startY : line.y1; }
    double endX() const { return arc ? arcRecord.endX : line.x2; }
    double endY() const { return arc ? arcRecord.endY : line.y2; }
};

struct Contour {
    ContourRecord record;
    std::vector<Element> elements;
    int Arcs() const {
        int n = 0;
        for (const Element& e : elements) n += e.arc;
        return n;
    }
    // The element start points as an integer path, for its orientation.
    Path Outline() const {
        Path path;
        for (const Element& e : elements) path.emplace_back(Units(e.startX()), Units(e.startY()));
        return path;
    }
};

std::vector<Contour> ReadContours(const Tarray* list) {
    std::vector<Contour> contours;
    if (!list) return contours;
    for (int i = 0; i < list->Count(); ++i) {
        Contour c{};
        EXPECT_TRUE(list->GetAt(i, &c.record));
        EXPECT_EQ(list->KeyAt(i), static_cast<uint64_t>(i + 1));
        int offset = 0, last = -1;
        StreamElement e;
        while (true) {
            const int at = offset;
            if (!NextStreamElement(c.record.elements, c.record.byteLength, &offset, &e)) break;
            last = at;
            if (e.length == kArcElementBytes) {
                c.elements.push_back({true, {}, ReadArcElement(e.body)});
            } else {
                EXPECT_EQ(e.length, kLineElementBytes);
                c.elements.push_back({false, ReadLineElement(e.body), {}});
            }
        }
        EXPECT_EQ(offset, c.record.byteLength);
        EXPECT_EQ(last, c.record.lastElementOffset);
        EXPECT_EQ(static_cast<int>(c.elements.size()), c.record.elementCount);
        contours.push_back(c);
    }
    return contours;
}

// The sweep of an arc element in radians, positive when the layer-coordinate
// angle grows from start to end.
double SignedSweep(const ArcRecord& arc) {
    double ccw = arc.startAngle - arc.endAngle;
    while (ccw <= 0) ccw += 2 * std::numbers::pi;
    while (ccw > 2 * std::numbers::pi) ccw -= 2 * std::numbers::pi;
    return arc.counterClockwise ? ccw : ccw - 2 * std::numbers::pi;
}

// Whether the point (layer coordinates) lies within the arc's span.
bool ArcSpans(const ArcRecord& arc, double x, double y) {
    const double sweep = SignedSweep(arc);
    double from = std::atan2(arc.startY - arc.centreY, arc.startX - arc.centreX);
    double at = std::atan2(y - arc.centreY, x - arc.centreX) - from;
    if (sweep < 0) at = -at;
    while (at < 0) at += 2 * std::numbers::pi;
    while (at >= 2 * std::numbers::pi) at -= 2 * std::numbers::pi;
    return at > 0 && at < std::fabs(sweep);
}

// Sets the milling direction for one test.
struct DirectionSetting {
    int32_t saved = ContourDirection.load();
    explicit DirectionSetting(int32_t value) { ContourDirection.store(value); }
    ~DirectionSetting() { ContourDirection.store(saved); }
};

// A layer with an arc-source registry and a circle of radius 10 dots at
// (50, 50) registered as key `key`.
struct ArcLayer {
    LpdFixture fixture{0.0};
    CNCVector& layer = *fixture.layer;
    int32_t key = LpdStep(layer).RegisterArcSource(10, 50, 50);
};

TEST(ContourConversion, SquareOnTheCutLayerIsOneEnabledContourOfFourLines) {
    DirectionSetting direction(0);
    LpdFixture f(0.0);
    f.layer->Mode = 2;
    f.layer->PathOffsetX = 100.5;
    f.layer->PathOffsetY = -20.25;
    ContoursToPaths(*f.layer, {SquarePath(10, 10, 30)}, false);
    const auto contours = ReadContours(f.layer->ContourList);
    ASSERT_EQ(contours.size(), 1u);
    const Contour& c = contours[0];
    EXPECT_EQ(c.record.closed, 1);
    EXPECT_EQ(c.record.oriented, 0);
    EXPECT_EQ(c.record.state.on, 1);
    EXPECT_EQ(c.record.state.nestingDepth, 0);
    EXPECT_EQ(c.record.state.pathIndex, 0);
    ASSERT_EQ(c.elements.size(), 4u);
    EXPECT_EQ(c.Arcs(), 0);
    // Bounds truncate toward zero after the origin is added.
    EXPECT_EQ(c.record.minX, 110);
    EXPECT_EQ(c.record.minY, -10);
    EXPECT_EQ(c.record.maxX, 140);
    EXPECT_EQ(c.record.maxY, 19);
    for (size_t i = 0; i < 4; ++i) {
        const Element& e = c.elements[i];
        EXPECT_EQ(e.line.pointCount, 0);
        EXPECT_DOUBLE_EQ(e.endX(), c.elements[(i + 1) % 4].startX());
        EXPECT_DOUBLE_EQ(e.endY(), c.elements[(i + 1) % 4].startY());
        EXPECT_TRUE(e.startX() == 110.5 || e.startX() == 140.5);
        EXPECT_TRUE(e.startY() == -10.25 || e.startY() == 19.75);
    }
}

TEST(ContourConversion, CutLayerEnablesContoursByNestingDepth) {
    struct Case {
        int squares;
        std::vector<uint8_t> onByDepth;
    };
    for (const Case& test : {Case{3, {1, 0, 1}}, Case{2, {1, 0}}, Case{4, {1, 0, 0, 1}}}) {
        DirectionSetting direction(0);
        LpdFixture f(0.0);
        f.layer->Mode = 2;
        Paths paths;
        for (int i = 0; i < test.squares; ++i) paths.push_back(SquarePath(10.0 * i, 10.0 * i, 100 - 20.0 * i));
        ContoursToPaths(*f.layer, paths, false);
        const auto contours = ReadContours(f.layer->ContourList);
        ASSERT_EQ(contours.size(), paths.size());
        for (size_t i = 0; i < contours.size(); ++i) {
            const ContourState& state = contours[i].record.state;
            // The last path is converted first.
            EXPECT_EQ(state.pathIndex, static_cast<int32_t>(paths.size() - 1 - i));
            EXPECT_EQ(state.nestingDepth, state.pathIndex);
            EXPECT_EQ(state.on, test.onByDepth[static_cast<size_t>(state.nestingDepth)])
                << test.squares << " squares, depth " << state.nestingDepth;
            // Without a direction setting the outermost contours end with a
            // false orientation, the nested ones with a true one.
            EXPECT_EQ(PathOrientation(contours[i].Outline()), state.nestingDepth > 0);
        }
    }
}

TEST(ContourConversion, MillingDirectionIsOppositeOnTopAndBottom) {
    for (int32_t setting : {1, 2}) {
        for (int32_t mode : {0, 2}) {
            DirectionSetting direction(setting);
            // An outline with a hole; each given in both orientations.
            for (bool flip : {false, true}) {
                Paths paths = {SquarePath(0, 0, 100), SquarePath(20, 20, 60)};
                if (flip) ReversePaths(paths);
                bool orientation[2][2];  // [side][depth]
                for (bool bottom : {false, true}) {
                    LpdFixture f(0.0);
                    f.layer->Mode = mode;
                    ContoursToPaths(*f.layer, paths, bottom);
                    const auto contours = ReadContours(f.layer->ContourList);
                    ASSERT_EQ(contours.size(), 2u);
                    for (const Contour& c : contours) {
                        const auto depth = static_cast<size_t>(c.record.state.pathIndex);
                        orientation[bottom][depth] = PathOrientation(c.Outline());
                        EXPECT_EQ(c.record.state.reversed, PathOrientation(paths[depth]) != orientation[bottom][depth]);
                    }
                }
                const std::string where = "CDM " + std::to_string(setting) + ", kind " + std::to_string(mode);
                // Top: even depths end with a false orientation, odd with a true one.
                EXPECT_FALSE(orientation[0][0]) << where;
                EXPECT_TRUE(orientation[0][1]) << where;
                EXPECT_NE(orientation[0][0], orientation[1][0]) << where;
                EXPECT_NE(orientation[0][1], orientation[1][1]) << where;
            }
        }
    }
}

TEST(ContourConversion, WithoutDirectionSettingOrdinaryPathsEndWithFalseOrientation) {
    DirectionSetting direction(0);
    for (bool bottom : {false, true}) {
        LpdFixture f(0.0);
        Paths paths = {SquarePath(0, 0, 100), SquarePath(20, 20, 60)};
        ReversePath(paths[1]);
        ContoursToPaths(*f.layer, paths, bottom);
        for (const Contour& c : ReadContours(f.layer->ContourList)) {
            EXPECT_FALSE(PathOrientation(c.Outline()));
            EXPECT_EQ(c.record.state.on, 0);
            EXPECT_EQ(c.record.state.nestingDepth, 0);
        }
    }
}

// At least 22 points: their chords stay within the circle's step limit.
TEST(ContourConversion, FullCircleBecomesFourArcsOrMoreEachUnderHalfATurn) {
    for (int points : {22, 24, 25, 32, 100}) {
        DirectionSetting direction(0);
        ArcLayer a;
        ASSERT_GT(a.key, 0);
        a.layer.PathOffsetX = 100;
        a.layer.PathOffsetY = 200;
        Path circle;
        for (int i = 0; i < points; ++i) circle.push_back(OnCircle(50, 50, 10, 360.0 * i / points, a.key));
        ContoursToPaths(a.layer, {circle}, false);
        const auto contours = ReadContours(a.layer.ContourList);
        ASSERT_EQ(contours.size(), 1u);
        const Contour& c = contours[0];
        double total = 0;
        for (size_t i = 0; i < c.elements.size(); ++i) {
            const Element& e = c.elements[i];
            ASSERT_TRUE(e.arc) << points << " points, element " << i;
            EXPECT_DOUBLE_EQ(e.arcRecord.centreX, 150);
            EXPECT_DOUBLE_EQ(e.arcRecord.centreY, 250);
            EXPECT_DOUBLE_EQ(e.arcRecord.radius, 10);
            EXPECT_EQ(e.arcRecord.fullCircle, 0);
            EXPECT_EQ(e.arcRecord.largeArc, 0);
            EXPECT_LT(std::fabs(SignedSweep(e.arcRecord)), std::numbers::pi);
            total += SignedSweep(e.arcRecord);
            const Element& next = c.elements[(i + 1) % c.elements.size()];
            EXPECT_DOUBLE_EQ(e.endX(), next.startX());
            EXPECT_DOUBLE_EQ(e.endY(), next.startY());
        }
        // Halves of an even count lie at a half turn and are split again;
        // of an odd count one half is written whole.  Pads have even counts.
        EXPECT_GE(c.Arcs(), points % 2 == 0 ? 4 : 3) << points << " points";
        // The arcs turn one way, once round: none takes the other side of its chord.
        EXPECT_NEAR(std::fabs(total), 2 * std::numbers::pi, 1e-9) << points << " points";
        EXPECT_EQ(total > 0, PathOrientation(c.Outline()) == PathOrientation({{0, 0}, {1, 0}, {1, 1}}));
    }
}

// Circle points 15 degrees apart (a chord of 2.6 dots, within the step
// limit of a 10-dot circle) from 0 to 270 degrees.
std::vector<double> ThreeQuarters() {
    std::vector<double> degrees;
    for (int d = 0; d <= 270; d += 15) degrees.push_back(d);
    return degrees;
}

TEST(ContourConversion, ArcRunsOnARegisteredCircle) {
    // A sector: the centre, then points of the circle from 0 to `toDegrees`.
    struct Case {
        const char* name;
        std::vector<double> degrees;
        int arcs;
        int lines;
        std::vector<double> spanned;  // circle points an arc must pass through
    };
    const Case cases[] = {
        {"quarter circle", {0, 11.25, 22.5, 33.75, 45, 56.25, 67.5, 78.75, 90}, 1, 2, {45}},
        {"three-quarter circle", ThreeQuarters(), 2, 2, {30, 90, 180, 240}},
        {"two arc points", {0, 10}, 0, 3, {}},
        {"chord under half a dot", {0, 1, 2}, 0, 4, {}},
    };
    for (const Case& test : cases) {
        DirectionSetting direction(0);
        ArcLayer a;
        Path path = {{Units(50), Units(50)}};
        for (double d : test.degrees) path.push_back(OnCircle(50, 50, 10, d, a.key));
        // A path of false orientation is converted in its own order.
        if (PathOrientation(path)) ReversePath(path);
        ContoursToPaths(a.layer, {path}, false);
        const auto contours = ReadContours(a.layer.ContourList);
        ASSERT_EQ(contours.size(), 1u) << test.name;
        const Contour& c = contours[0];
        EXPECT_EQ(c.Arcs(), test.arcs) << test.name;
        EXPECT_EQ(static_cast<int>(c.elements.size()) - c.Arcs(), test.lines) << test.name;
        EXPECT_EQ(c.record.state.reversed, 0);
        for (const Element& e : c.elements) {
            if (e.arc) {
                EXPECT_LT(std::fabs(SignedSweep(e.arcRecord)), std::numbers::pi) << test.name;
            }
        }
        // Each arc runs through the points it stands for, not round the
        // other side of its chord.
        for (double d : test.spanned) {
            const IntPoint p = OnCircle(50, 50, 10, d, a.key);
            int spanning = 0;
            for (const Element& e : c.elements)
                spanning += e.arc && ArcSpans(e.arcRecord, p.X / 25400.0, p.Y / 25400.0);
            EXPECT_EQ(spanning, 1) << test.name << ", " << d << " degrees";
        }
    }
}

TEST(ContourConversion, RepeatedPointsWriteNoZeroLengthLine) {
    DirectionSetting direction(0);
    for (int32_t mode : {0, 2}) {
        ArcLayer a;
        a.layer.Mode = mode;
        Path path;
        for (const IntPoint& p : SquarePath(0, 0, 40)) path.insert(path.end(), {p, p, p});
        Path arc;
        for (double d : {0.0, 0.0, 15.0, 30.0, 30.0, 45.0}) arc.push_back(OnCircle(50, 50, 10, d, a.key));
        arc.push_back({Units(50), Units(50)});
        arc.push_back({Units(50), Units(50)});
        ContoursToPaths(a.layer, {path, arc}, false);
        const auto contours = ReadContours(a.layer.ContourList);
        ASSERT_EQ(contours.size(), 2u);
        // The sector: one arc and two lines, or five lines on the cut layer.
        EXPECT_EQ(contours[0].elements.size(), mode == 2 ? 5u : 3u);
        EXPECT_EQ(contours[1].elements.size(), 4u) << "kind " << mode;
        for (const Contour& c : contours)
            for (const Element& e : c.elements)
                EXPECT_FALSE(e.startX() == e.endX() && e.startY() == e.endY()) << "kind " << mode;
    }
}

TEST(ContourConversion, ListIsReplacedAndTheIpdListFilledApart) {
    DirectionSetting direction(1);
    LpdFixture f(0.0);
    ContoursToPaths(*f.layer, {SquarePath(0, 0, 10), SquarePath(20, 0, 10)}, false);
    Tarray* contours = f.layer->ContourList;
    ASSERT_EQ(ReadContours(contours).size(), 2u);

    ContoursToPathsAlt(*f.layer, {SquarePath(0, 0, 5)}, true);
    EXPECT_EQ(f.layer->ContourList, contours);
    EXPECT_EQ(ReadContours(f.layer->ContourList).size(), 2u);
    EXPECT_EQ(ReadContours(f.layer->IpdContours).size(), 1u);

    // Paths that give no element leave an empty list; the element buffer is freed.
    ContoursToPaths(*f.layer, {Path{}, Path{{5, 5}}}, false);
    ASSERT_NE(f.layer->ContourList, nullptr);
    EXPECT_EQ(f.layer->ContourList->Count(), 0);
    EXPECT_EQ(f.layer->ElementBuffer, nullptr);
}

TEST(ContourConversion, RefusedBlocksCountEveryDepthAsZeroOrLeaveNoList) {
    DirectionSetting direction(0);
    LpdFixture f(0.0);
    f.layer->Mode = 2;
    const Paths nested = {SquarePath(0, 0, 100), SquarePath(10, 10, 80)};
    // Without the depths every contour is taken as outermost: enabled.
    SetTrackedHeapFailuresForTesting(1);
    ContoursToPaths(*f.layer, nested, false);
    SetTrackedHeapFailuresForTesting(0);
    const auto contours = ReadContours(f.layer->ContourList);
    ASSERT_EQ(contours.size(), 2u);
    for (const Contour& c : contours) {
        EXPECT_EQ(c.record.state.on, 1);
        EXPECT_EQ(c.record.state.nestingDepth, 0);
    }
    // Without a list the layer has none.
    f.layer->Mode = 0;
    SetTrackedHeapFailuresForTesting(1);
    ContoursToPaths(*f.layer, nested, false);
    SetTrackedHeapFailuresForTesting(0);
    EXPECT_EQ(f.layer->ContourList, nullptr);
}

// The paths are converted in blocks on worker threads: the list is the same
// record for record and byte for byte with one worker slot and with eight.
// 900 circles of 48 points on registered arc sources, every third with a
// hole, on an ordinary layer (arcs) and on the cut layer (lines, enabled by
// depth).
TEST(ContourConversion, ManyPathsGiveTheSameListForOneAndEightWorkerSlots) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t direction;
    };
    for (const Case& test : {Case{"arcs", 0, 1}, Case{"cut layer", 2, 0}}) {
        DirectionSetting direction(test.direction);
        LpdFixture f(0.0);
        f.layer->Mode = test.mode;
        Paths paths;
        for (int i = 0; i < 900; ++i) {
            const double cx = 20 + (i % 30) * 25, cy = 20 + (i / 30) * 25;
            const int32_t key = LpdStep(*f.layer).RegisterArcSource(10, cy, cx);
            Path circle;
            for (int k = 0; k < 48; ++k) circle.push_back(OnCircle(cx, cy, 10, k * 7.5, key));
            paths.push_back(circle);
            if (i % 3 == 0) {
                paths.push_back(SquarePath(cx - 3, cy - 3, 6));
                ReversePath(paths.back());
            }
        }
        std::vector<std::vector<uint8_t>> first;
        for (int limit : {1, 8}) {
            const mivra::test::WorkerSlotLimit slots(limit);
            ContoursToPaths(*f.layer, paths, false);
            std::vector<std::vector<uint8_t>> bytes;
            for (const Contour& c : ReadContours(f.layer->ContourList)) {
                const ContourRecord& r = c.record;
                const ContourState& t = r.state;
                const int32_t fields[] = {r.elementCount, r.minX,         r.minY,
                                          r.maxX,         r.maxY,         r.closed,
                                          r.oriented,     r.byteLength,   r.lastElementOffset,
                                          t.on,           t.nestingDepth, t.pathIndex,
                                          t.reversed};
                std::vector<uint8_t> b(reinterpret_cast<const uint8_t*>(fields),
                                       reinterpret_cast<const uint8_t*>(fields) + sizeof fields);
                b.insert(b.end(), r.elements, r.elements + r.byteLength);
                bytes.push_back(std::move(b));
            }
            if (limit == 1) {
                first = std::move(bytes);
                ASSERT_EQ(first.size(), paths.size()) << test.name;
                continue;
            }
            ASSERT_EQ(bytes.size(), first.size()) << test.name;
            for (size_t i = 0; i < bytes.size(); ++i)
                EXPECT_TRUE(bytes[i] == first[i]) << test.name << ", contour " << i;
        }
    }
}

TEST(ContourConversion, ArcSourceAccessorsRefuseMissingKeys) {
    ArcLayer a;
    const int32_t twin = LpdStep(a.layer).RegisterArcSource(10, 50, 50);
    const int32_t other = LpdStep(a.layer).RegisterArcSource(12, 50, 50);
    ArcSource source;
    EXPECT_TRUE(GetArcSource(a.layer, a.key, &source));
    EXPECT_FALSE(GetArcSource(a.layer, 0, &source));
    EXPECT_FALSE(GetArcSource(a.layer, other + 1, &source));
    double step = -1;
    const ArcSourceCopy arcs(a.layer.SourceList);
    EXPECT_TRUE(arcs.PointOn(a.key, &step, 50, 60));
    EXPECT_DOUBLE_EQ(step, source.stepLimit);
    EXPECT_FALSE(arcs.PointOn(a.key, &step, 50, 61));
    EXPECT_FALSE(arcs.PointOn(a.key, &step, 50, 50));
    EXPECT_TRUE(arcs.Same(a.key, twin));
    EXPECT_FALSE(arcs.Same(a.key, other));
    EXPECT_FALSE(arcs.Same(0, 0));
    const ArcSourceCopy none(nullptr);
    EXPECT_FALSE(none.Same(a.key, a.key));
    EXPECT_FALSE(none.PointOn(a.key, &step, 50, 60));
}

// The copy a conversion reads answers the keys it holds and key 0 (a point
// of no arc) without the registry's lock: here another thread holds the
// lock while they are read (the reads time out after 30 seconds if they
// wait for it); a key registered after the copy is read from the registry.
TEST(ContourConversion, ArcSourceCopyReadsHeldKeysAndKeyZeroWithoutTheLock) {
    ArcLayer a;
    const ArcSourceCopy copy(a.layer.SourceList);
    const int32_t later = LpdStep(a.layer).RegisterArcSource(12, 50, 50);
    ArcSource source, registered;
    ASSERT_TRUE(GetArcSource(a.layer, later, &registered));
    EXPECT_TRUE(copy.Read(later, &source));
    EXPECT_EQ(source.radius, registered.radius);
    EXPECT_EQ(source.centreX, registered.centreX);
    EXPECT_EQ(source.centreY, registered.centreY);

    std::promise<void> locked, done;
    std::thread holder([&] {
        a.layer.SourceList->Lock();
        locked.set_value();
        done.get_future().wait_for(std::chrono::seconds(30));
        a.layer.SourceList->Unlock();
    });
    locked.get_future().wait();
    auto reads = std::async(std::launch::async, [&] {
        ArcSource read;
        double step = -1;
        return !copy.Read(0, &read) && !copy.PointOn(0, &step, 50, 60) && !copy.Same(0, a.key) &&
               copy.Read(a.key, &read) && copy.PointOn(a.key, &step, 50, 60);
    });
    const bool answered = reads.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    done.set_value();
    holder.join();
    EXPECT_TRUE(answered) << "a read waited for the registry's lock";
    EXPECT_TRUE(reads.get());
}

TEST(ContourConversion, PolylinesOfTheRuboutPasses) {
    LpdFixture f(0.0);
    f.layer->PathOffsetX = 0.5;
    f.layer->PathOffsetY = -0.5;
    const Paths paths = {SquarePath(0, 0, 10), SquarePath(20.25, 30, 5), Path{}};
    for (bool closed : {true, false}) {
        Tarray* list = nullptr;
        ASSERT_TRUE(PathsToContourArray(*f.layer, paths, &list, closed));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Count(), 2);
        PolylineContour first{}, second{};
        list->Get(&first, 1);
        list->Get(&second, 2);
        EXPECT_EQ(first.pointCount, closed ? 5 : 4);
        EXPECT_DOUBLE_EQ(first.points[0], 20.25);
        EXPECT_DOUBLE_EQ(first.points[1], 30);
        if (closed) {
            EXPECT_EQ(first.points[8], first.points[0]);
            EXPECT_EQ(first.points[9], first.points[1]);
        }
        // left, top, right, bottom: floor(v + 0.5) with the origin added.
        EXPECT_EQ(first.left, 21);
        EXPECT_EQ(first.top, 35);
        EXPECT_EQ(first.right, 26);
        EXPECT_EQ(first.bottom, 30);
        EXPECT_EQ(second.left, 1);
        EXPECT_EQ(second.top, 10);
        // A second call appends to the same list.
        ASSERT_TRUE(PathsToContourArray(*f.layer, {SquarePath(0, 0, 1)}, &list, closed));
        EXPECT_EQ(list->Count(), 3);
        for (int i = 0; i < list->Count(); ++i) {
            PolylineContour record{};
            list->GetAt(i, &record);
            TrackedFree(&record.points);
        }
        delete list;
    }
    Tarray* untouched = nullptr;
    EXPECT_TRUE(PathsToContourArray(*f.layer, {}, &untouched, true));
    EXPECT_EQ(untouched, nullptr);
}

// Polygons of 16 to 47 points in a row, 28,000 points in all: more than
// one block of the conversion.
Paths RowOfPolygons(int count) {
    Paths paths;
    for (int i = 0; i < count; ++i) {
        const int n = 16 + i % 32;
        Path polygon;
        for (int k = 0; k < n; ++k) {
            const double t = 2 * std::numbers::pi * k / n;
            polygon.push_back({Units(3.0 * i + std::cos(t)), Units(std::sin(t))});
        }
        paths.push_back(polygon);
    }
    return paths;
}

struct Polyline {
    int32_t pointCount, left, top, right, bottom;
    std::vector<double> points;
    bool operator==(const Polyline&) const = default;
};

// The list's records as read back; the list and its blocks are freed.
std::vector<Polyline> TakePolylines(Tarray*& list) {
    std::vector<Polyline> read;
    for (int i = 0; list && i < list->Count(); ++i) {
        PolylineContour record{};
        list->GetAt(i, &record);
        read.push_back({record.pointCount, record.left, record.top, record.right, record.bottom,
                        std::vector<double>(record.points, record.points + 2 * record.pointCount)});
        TrackedFree(&record.points);
    }
    delete list;
    list = nullptr;
    return read;
}

// The records are made in blocks on worker threads: the list holds them in
// the paths' order, last first, each as the path converted alone gives it.
TEST(ContourConversion, PolylinesOfManyPathsFollowThePathsLastFirst) {
    LpdFixture f(0.0);
    const Paths paths = RowOfPolygons(900);
    std::vector<Polyline> alone;
    for (size_t i = paths.size(); i-- > 0;) {
        Tarray* single = nullptr;
        ASSERT_TRUE(PathsToContourArray(*f.layer, {paths[i]}, &single, true));
        alone.push_back(TakePolylines(single).at(0));
    }
    for (int limit : {1, 8}) {
        const mivra::test::WorkerSlotLimit slots(limit);
        Tarray* list = nullptr;
        ASSERT_TRUE(PathsToContourArray(*f.layer, paths, &list, true));
        EXPECT_TRUE(TakePolylines(list) == alone) << limit << " slots";
    }
}

// A refused block ends the list before its path, whichever worker meets it,
// and the records made beyond it are freed.
TEST(ContourConversion, RefusedPolylineEndsTheListBeforeItsPath) {
    LpdFixture f(0.0);
    const Paths paths = RowOfPolygons(900);
    Tarray* whole = nullptr;
    ASSERT_TRUE(PathsToContourArray(*f.layer, paths, &whole, true));
    const std::vector<Polyline> all = TakePolylines(whole);
    for (int limit : {1, 8})
        for (int refused : {1, 300, 850}) {
            const mivra::test::WorkerSlotLimit slots(limit);
            const int blocksBefore = TrackedBlocksInUse();
            Tarray* list = nullptr;
            SetTrackedHeapFailureAtForTesting(refused);
            const bool complete = PathsToContourArray(*f.layer, paths, &list, true);
            SetTrackedHeapFailureAtForTesting(0);
            EXPECT_FALSE(complete) << limit << " slots, allocation " << refused;
            const std::vector<Polyline> kept = TakePolylines(list);
            EXPECT_LT(kept.size(), all.size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin()))
                << limit << " slots, allocation " << refused << ": not the list's first " << kept.size();
            EXPECT_EQ(TrackedBlocksInUse(), blocksBefore) << "blocks left behind";
        }
}

// A copy of a registry larger than one chunk of the copy reads every record
// as the registry holds it.
TEST(ContourConversion, ArcSourceCopyOfALargeRegistryReadsEveryRecord) {
    ArcLayer a;
    for (int i = 1; i < 40000; ++i) LpdStep(a.layer).RegisterArcSource(1 + i % 97, 0.5 * i, 0.25 * i);
    const mivra::test::WorkerSlotLimit slots(8);
    const ArcSourceCopy copy(a.layer.SourceList);
    ASSERT_EQ(a.layer.SourceList->Count(), 40000);
    int wrong = 0;
    for (int32_t key = 1; key <= 40000; ++key) {
        ArcSource copied{}, registered{};
        ASSERT_TRUE(GetArcSource(a.layer, key, &registered)) << key;
        ASSERT_TRUE(copy.Read(key, &copied)) << key;
        if (std::memcmp(&copied, &registered, sizeof copied) != 0 && ++wrong <= 5) ADD_FAILURE() << "key " << key;
    }
    EXPECT_EQ(wrong, 0);
}

// A contour list of thousands of records, freed on worker threads, leaves
// no tracked block behind.
TEST(ContourConversion, ALargeContourListIsFreedWhole) {
    DirectionSetting direction(0);
    LpdFixture f(0.0);
    const mivra::test::WorkerSlotLimit slots(8);
    Paths squares;
    for (int i = 0; i < 5000; ++i) squares.push_back(SquarePath(3.0 * (i % 100), 3.0 * (i / 100), 1));
    const int blocksBefore = TrackedBlocksInUse();
    ContoursToPaths(*f.layer, squares, false);
    ASSERT_EQ(ReadContours(f.layer->ContourList).size(), squares.size());
    EXPECT_GT(TrackedBlocksInUse(), blocksBefore + 4000);
    f.layer->FreeContourList();
    EXPECT_EQ(f.layer->ContourList, nullptr);
    EXPECT_EQ(TrackedBlocksInUse(), blocksBefore);
}

}  // namespace
