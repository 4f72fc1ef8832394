// The polygon vector of a layer: nesting levels, tags, the progress row and
// log lines, cancellation and refused working blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/core/DebugLog.h"
#include "app/core/ProgressRowState.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/PathDirection.h"
#include "app/toolpath/PathNesting.h"
#include "app/toolpath/PolyVector.h"
#include "tests/core/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/toolpath/ClipShapes.h"
#include "tests/toolpath/RecordingProgress.h"

using namespace mivra::test;
using namespace MvVCalcBIB;

namespace {

// An axis-aligned box in dots: an outline (true orientation) or a hole.
Path Box(double x0, double y0, double x1, double y1, bool outline = true) {
    Path path = {{Units(x0), Units(y0)}, {Units(x1), Units(y0)}, {Units(x1), Units(y1)}, {Units(x0), Units(y1)}};
    if (!outline) std::reverse(path.begin(), path.end());
    return path;
}

double PathAreaDots(const Path& path) {
    return PathArea(path) / (kUnitsPerDot * kUnitsPerDot);
}

// Copper C inside hole H inside copper O, and a clip box over O's corner.
const Paths kNested = {Box(0, 0, 100, 100), Box(20, 20, 80, 80, false), Box(40, 40, 60, 60)};
const Paths kCornerClip = {Box(0, 0, 10, 10)};

// Raises the stop flag when the row reaches a percentage, and lowers it again
// when the test ends.
struct StopAt {
    StopAt(RecordingProgress& host, int percent) {
        host.onPercent = [percent](int posted) {
            if (posted == percent) ComputationCancelled.store(1);
        };
    }
    ~StopAt() { ComputationCancelled.store(0); }
};

struct PolyVectorFixture : ::testing::Test {
    TestEnvironment env;
    LogCapture log;
    std::unique_ptr<CNCVector> layer =
        std::make_unique<CNCVector>(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    RecordingProgress host;
    std::atomic<uint8_t> cell{77};
    Paths output = {Box(500, 500, 510, 510)};  // a previous result, always replaced

    PolyVectorFixture() {
        layer->ToolNumber = 3;
        layer->FileTitle = "top.gbr";
    }

    ComputationStatus Build(Paths clipList, const Paths& input, double shrink, double grow) {
        return BuildPolyVector(*layer, clipList, input, &cell, &host, "DRV&FI", shrink, grow, output);
    }
    ComputationStatus BuildOriented(const Paths& clipList, const Paths& input) {
        return BuildPolyVectorOriented(*layer, clipList, input, &cell, &host, "Rubout CIS.1 x", output);
    }

    bool Logged(const std::string& pattern) { return std::regex_search(log.Text(), std::regex(pattern)); }
    // Both log lines of a finished build.
    void ExpectLogLines(size_t inputCount, int zmax, size_t outputCount) {
        EXPECT_TRUE(Logged("PolyVector\\[3\\]-sort_poly_order: \\[\\d+ ms\\] \\(" + std::to_string(inputCount) +
                           "\\) z_max=" + std::to_string(zmax) + "\n"))
            << log.Text();
        EXPECT_TRUE(Logged("PolyVector\\[3\\]-intersection: \\[\\d+ ms\\] \\(" + std::to_string(outputCount) + "\\)\n"))
            << log.Text();
    }
    void ExpectFinishedRow() {
        ASSERT_FALSE(host.posts.empty());
        EXPECT_EQ(host.finished, std::make_pair(host.posts[0].first, 100));
        EXPECT_EQ(cell.load(), 100);
    }
};

// 0 twice, then `stages` before the level loop, then four steps per level.
std::vector<int> RowPercents(std::vector<int> stages, int zmax) {
    std::vector<int> percents = {0, 0};
    percents.insert(percents.end(), stages.begin(), stages.end());
    const int step = 16 / (zmax + 1);
    for (int i = 1; i <= 4 * (zmax + 1); ++i) percents.push_back(35 + i * step);
    return percents;
}

TEST_F(PolyVectorFixture, IslandInAHoleKeepsItsOwnOutlineLevelByLevel) {
    ASSERT_TRUE(PathOrientation(kNested[0]) && !PathOrientation(kNested[1]) && PathOrientation(kNested[2]));
    ASSERT_EQ(Build(kCornerClip, kNested, 2, 3), ComputationStatus::Done);

    // Level 2: C shrunk by 2 (an exact square); level 1: nothing, C lies in H
    // grown; level 0: O shrunk by 2, less the clip box, less H grown by 3.
    ASSERT_EQ(output.size(), 3u);
    EXPECT_NEAR(PathAreaDots(output[0]), 16.0 * 16.0, 1e-9);
    double outlines = 0, holes = 0;
    for (size_t i = 1; i < output.size(); ++i) (PathArea(output[i]) > 0 ? outlines : holes) += PathAreaDots(output[i]);
    EXPECT_NEAR(outlines, 96.0 * 96.0 - 8.0 * 8.0, 1e-9);
    // H grown by 3: a 66-dot square with corners of radius 3, drawn with
    // chords inside the arcs (they lose a few percent of the corner circle).
    const double grownHole = 66.0 * 66.0 - (4 - std::numbers::pi) * 9.0;
    EXPECT_LE(-holes, grownHole + 1e-6);
    EXPECT_GE(-holes, grownHole - 0.05 * std::numbers::pi * 9.0);

    // Tags: C's points are the third offset result; the corner where the clip
    // box cut O carries the clip list's tag.
    for (const IntPoint& point : output[0]) EXPECT_EQ(point.Tag1, kOffsetResultTagBase + 3);
    bool clipCorner = false;
    for (const IntPoint& point : output[1]) {
        if (point.X == Units(10) && point.Y == Units(10)) clipCorner = point.Tag1 == kClipListTagBase + 1;
    }
    EXPECT_TRUE(clipCorner);

    EXPECT_EQ(host.Percents(), RowPercents({5, 30, 35}, 2));
    ExpectFinishedRow();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(host.posts[0].first));
    EXPECT_EQ(host.printed, std::string("DRV&FI ... \x04\x04\x04\x04") + hex + " ('top.gbr')\n");
    ExpectLogLines(3, 2, 3);
}

TEST_F(PolyVectorFixture, HoleThatClosesAroundCopperWhenGrownKeepsThatCopper) {
    // A C-shaped hole whose 4-dot gap closes when it grows by 3: the grown
    // hole is a ring, and the copper it encloses stays.
    auto at = [](double x, double y) { return IntPoint(Units(x), Units(y)); };
    Path hole = {at(20, 20), at(80, 20), at(80, 48), at(70, 48), at(70, 30), at(30, 30),
                 at(30, 70), at(70, 70), at(70, 52), at(80, 52), at(80, 80), at(20, 80)};
    std::reverse(hole.begin(), hole.end());
    ASSERT_EQ(Build({}, {Box(0, 0, 100, 100), hole}, 2, 3), ComputationStatus::Done);
    std::vector<double> islands;
    for (const Path& path : output) {
        if (PathArea(path) > 0) islands.push_back(PathAreaDots(path));
    }
    std::sort(islands.begin(), islands.end());
    ASSERT_EQ(islands.size(), 2u);
    // The enclosed copper: 3 dots in from the hole's inner edge, and a little
    // more where the grown gap's two round corners meet.
    EXPECT_GE(islands[0], 34.0 * 34.0 - 1e-6);
    EXPECT_LE(islands[0], 34.0 * 34.0 + 3.0);
    EXPECT_NEAR(islands[1], 96.0 * 96.0, 1e-6);
}

TEST_F(PolyVectorFixture, EmptyInputGivesEmptyOutputAndAFullRow) {
    ASSERT_EQ(Build(kCornerClip, {}, 2, 3), ComputationStatus::Done);
    EXPECT_TRUE(output.empty());
    EXPECT_EQ(host.Percents(), RowPercents({5, 30, 35}, 0));
    ExpectFinishedRow();
    ExpectLogLines(0, 0, 0);

    host = RecordingProgress();
    ASSERT_EQ(BuildOriented(kCornerClip, {}), ComputationStatus::Done);
    EXPECT_TRUE(output.empty());
    EXPECT_EQ(host.Percents(), RowPercents({30, 35}, 0));
    ExpectFinishedRow();
}

TEST_F(PolyVectorFixture, SeventeenLevelsKeepTheRowAt35UntilTheEnd) {
    Paths rings;
    for (int i = 0; i <= 16; ++i) rings.push_back(Box(i * 5, i * 5, 200 - i * 5, 200 - i * 5));
    ASSERT_EQ(Build({}, rings, 1, 1), ComputationStatus::Done);
    std::vector<int> expected = {0, 0, 5, 30, 35};
    expected.resize(expected.size() + 4 * 17, 35);
    EXPECT_EQ(host.Percents(), expected);
    ExpectFinishedRow();
    ExpectLogLines(17, 16, output.size());
}

TEST(PathNesting, DepthCountsOnlyPathsThatHoldTheFirstPointStrictlyInside) {
    const Paths paths = {
        Box(0, 0, 100, 100),
        {{Units(0), Units(25)},
         {Units(50), Units(25)},
         {Units(50), Units(75)},
         {Units(0), Units(75)}},  // starts on the edge
        Box(10, 30, 40, 70),      // inside both
        Box(200, 0, 300, 100),    // apart
        {},
    };
    NestingRecord* records = nullptr;
    int32_t zmax = -1;
    const int blocks = TrackedBlocksInUse();
    ASSERT_TRUE(ComputeNestingDepths(paths, &records, &zmax));
    const std::vector<int32_t> expected = {0, 0, 2, 0, 0};
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(records[i].depth, expected[i]) << "path " << i;
    EXPECT_EQ(zmax, 2);
    EXPECT_EQ(records[3].bounds[0], Units(200));
    EXPECT_EQ(records[3].bounds[3], Units(100));
    TrackedFree(&records);
    EXPECT_EQ(TrackedBlocksInUse(), blocks);
}

TEST_F(PolyVectorFixture, ClipTagsStayAndASecondCallGivesTheSameResult) {
    Paths clipList = {Box(0, 0, 10, 10), Box(90, 90, 100, 100)};
    ASSERT_EQ(BuildPolyVector(*layer, clipList, kNested, &cell, &host, "IPD IS T1", 2, 3, output),
              ComputationStatus::Done);
    const Paths first = output;
    for (size_t i = 0; i < clipList.size(); ++i) {
        for (const IntPoint& point : clipList[i]) EXPECT_EQ(point.Tag1, kClipListTagBase + i + 1);
    }
    ASSERT_EQ(BuildPolyVector(*layer, clipList, kNested, &cell, &host, "IPD IS T1", 2, 3, output),
              ComputationStatus::Done);
    ASSERT_EQ(output.size(), first.size());
    for (size_t i = 0; i < output.size(); ++i) {
        ASSERT_EQ(output[i], first[i]);
        for (size_t p = 0; p < output[i].size(); ++p) EXPECT_EQ(output[i][p].Tag1, first[i][p].Tag1);
    }
    for (size_t i = 0; i < clipList.size(); ++i) {
        for (const IntPoint& point : clipList[i]) EXPECT_EQ(point.Tag1, kClipListTagBase + i + 1);
    }
}

TEST(PathTags, BridgingClipPaths) {
    auto tagged = [](std::vector<uint32_t> tags) {
        Path path;
        for (size_t i = 0; i < tags.size(); ++i) path.push_back(IntPoint(static_cast<int32_t>(i), 0, tags[i]));
        return path;
    };
    const uint32_t clip3 = kClipListTagBase + 4, clip4 = kClipListTagBase + 5;
    const uint32_t offset = kOffsetResultTagBase + 1;
    struct Case {
        const char* name;
        Path path;
        bool whole, partial;  // result with and without the whole flag
    } cases[] = {
        {"all from clip path 3", tagged({clip3, clip3, clip3}), true, false},
        {"clip paths 3 and 4", tagged({clip3, clip3, clip4}), true, true},
        {"3 and 4 between offset points", tagged({offset, clip3, offset, clip4, offset}), true, true},
        {"one clip path and offset points", tagged({offset, clip3, clip3}), false, false},
        {"offset points only", tagged({offset, offset, offset}), false, false},
        {"tag just below the clip base", tagged({kClipListTagBase - 1, kClipListTagBase - 1}), false, false},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathBridgesClipPaths(c.path, true), c.whole) << c.name;
        EXPECT_EQ(PathBridgesClipPaths(c.path, false), c.partial) << c.name;
    }
    Paths list(3, Box(0, 0, 1, 1));
    TagPathList(list, 7);
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i][2].Tag1, 8 + i);
}

TEST_F(PolyVectorFixture, OrientedPathsTakeTheirRoleFromTheirOrientation) {
    Paths clipList = kCornerClip;
    ASSERT_EQ(BuildOriented(clipList, kNested), ComputationStatus::Done);
    ASSERT_EQ(output.size(), 3u);
    EXPECT_DOUBLE_EQ(PathAreaDots(output[0]), 20.0 * 20.0);
    double outlines = 0, holes = 0;
    for (size_t i = 1; i < output.size(); ++i) (PathArea(output[i]) > 0 ? outlines : holes) += PathAreaDots(output[i]);
    EXPECT_DOUBLE_EQ(outlines, 100.0 * 100.0 - 10.0 * 10.0);
    EXPECT_DOUBLE_EQ(holes, -60.0 * 60.0);
    EXPECT_EQ(clipList[0][0].Tag1, 0u) << "the oriented build tags nothing";
    for (const IntPoint& point : output[0]) EXPECT_EQ(point.Tag1, 0u);
    EXPECT_EQ(host.Percents(), RowPercents({30, 35}, 2));
    ExpectFinishedRow();
    ExpectLogLines(3, 2, 3);
}

TEST_F(PolyVectorFixture, StopKeepsWhatWasAppendedAndPostsCancelled) {
    struct Case {
        int stopAt;
        size_t kept;                 // output paths made before the stop
    } cases[] = {{35, 0}, {55, 1}};  // before the levels; after level 2's last step
    for (const Case& c : cases) {
        host = RecordingProgress();
        log.Clear();
        const int bytes = TrackedBytesInUse();
        {
            StopAt stop(host, c.stopAt);
            EXPECT_EQ(Build(kCornerClip, kNested, 2, 3), ComputationStatus::Cancelled);
            EXPECT_EQ(host.endText, "Cancelled");
            EXPECT_EQ(host.endState, ProgressRowState::kCancelled);
        }
        EXPECT_EQ(output.size(), c.kept) << "stop at " << c.stopAt;
        EXPECT_EQ(host.Percents().back(), c.stopAt);
        EXPECT_EQ(cell.load(), 100);
        EXPECT_EQ(TrackedBytesInUse(), bytes);
        EXPECT_TRUE(Logged("PolyVector\\[3\\]-intersection: \\[\\d+ ms\\] \\(" + std::to_string(c.kept) + "\\)\n"));
    }
    host = RecordingProgress();
    {
        StopAt stop(host, 45);
        EXPECT_EQ(BuildOriented(kCornerClip, kNested), ComputationStatus::Cancelled);
    }
    EXPECT_EQ(host.endText, "Cancelled");
    EXPECT_TRUE(output.empty());
}

// One outline of five pads joined by bridges two dots wide: shrunk by two
// dots it falls apart into five pieces, more than the level records' first
// room of four for one input path.
Path ChainOfPads() {
    MvVCalc engine;
    for (int i = 0; i < 5; ++i) engine.AddPath(Box(i * 30, 0, i * 30 + 20, 20), RoleSubject, true);
    for (int i = 0; i < 4; ++i) engine.AddPath(Box(i * 30 + 19, 9, i * 30 + 31, 11), RoleSubject, true);
    Paths united;
    engine.Execute(ClipUnion, united, FillNonZero, FillNonZero);
    return united.size() == 1 ? united[0] : Path();
}

TEST_F(PolyVectorFixture, RefusedWorkingBlockFailsTheBuildAndFreesEverything) {
    const Paths chain = {ChainOfPads()};
    ASSERT_FALSE(chain[0].empty());
    ASSERT_EQ(Build({}, chain, 2, 2), ComputationStatus::Done);
    ASSERT_EQ(output.size(), 5u) << "the pieces outgrow the first room";

    // The log's scratch block would count among the allocations.
    SetDebugLogEnabled(false);
    struct Case {
        const char* name;
        int allocation;
    } cases[] = {{"nesting records", 1}, {"level records", 2}, {"grown level records", 3}};
    for (const Case& c : cases) {
        host = RecordingProgress();
        output = {Box(0, 0, 1, 1)};
        const int bytes = TrackedBytesInUse(), blocks = TrackedBlocksInUse();
        SetTrackedHeapFailureAtForTesting(c.allocation);
        EXPECT_EQ(Build(kCornerClip, chain, 2, 2), ComputationStatus::Failed) << c.name;
        SetTrackedHeapFailureAtForTesting(0);
        EXPECT_EQ(host.endText, "Failed") << c.name;
        EXPECT_EQ(host.endState, ProgressRowState::kCancelled) << c.name;
        EXPECT_EQ(host.finished.second, -1) << c.name << ": never shown as done";
        EXPECT_TRUE(output.empty()) << c.name;
        EXPECT_EQ(TrackedBytesInUse(), bytes) << c.name;
        EXPECT_EQ(TrackedBlocksInUse(), blocks) << c.name;
    }
    host = RecordingProgress();
    const int blocks = TrackedBlocksInUse();
    SetTrackedHeapFailureAtForTesting(1);
    EXPECT_EQ(BuildOriented(kCornerClip, kNested), ComputationStatus::Failed);
    SetTrackedHeapFailureAtForTesting(0);
    SetDebugLogEnabled(true);
    EXPECT_EQ(host.endText, "Failed");
    EXPECT_EQ(TrackedBlocksInUse(), blocks);
}

}  // namespace
