#include "app/toolpath/PolyVector.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>

#include "app/core/ComputationCancelled.h"
#include "app/core/DebugLog.h"
#include "app/core/TrackedHeap.h"
#include "app/core/WorkerSlots.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/PathDirection.h"
#include "app/toolpath/PathNesting.h"
#include "app/toolpath/ToolpathProgressRow.h"
#include "app/toolpath/clipping/StripExecution.h"

namespace {

using namespace MvVCalcBIB;

// One per path of the accumulated offset list: the depth of the input path
// it came from, and 1 when that input path was an outline (true orientation).
struct LevelRecord {
    int32_t depth;
    uint8_t positive;
};
static_assert(sizeof(LevelRecord) == 8);

// The nesting record of paths that are already offset, with the path's
// orientation; the nesting count reads it through its leading NestingRecord.
struct OrientedNestingRecord {
    NestingRecord nesting;
    uint8_t orientation;
};
static_assert(sizeof(OrientedNestingRecord) == 24);

// A working array in one tracked block, freed when the build ends however it
// ends.  A refused resize keeps the old block, which is freed all the same.
template <typename T>
class TrackedArray {
public:
    TrackedArray() = default;
    explicit TrackedArray(T* block) : block_(block) {}
    ~TrackedArray() { Free(); }
    TrackedArray(const TrackedArray&) = delete;
    TrackedArray& operator=(const TrackedArray&) = delete;

    bool Allocate(int64_t count) {
        const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
        if (count < 0 || bytes > INT32_MAX) return false;
        block_ = static_cast<T*>(TrackedAlloc(static_cast<int>(bytes)));
        return block_ != nullptr;
    }
    bool Resize(int64_t count) {
        const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
        if (count < 0 || bytes > INT32_MAX) return false;
        T* grown = static_cast<T*>(__farrealloc(block_, static_cast<int>(bytes)));
        if (!grown) return false;
        block_ = grown;
        return true;
    }
    void Free() { TrackedFree(&block_); }
    T& operator[](size_t index) const { return block_[index]; }
    T* get() const { return block_; }

private:
    T* block_ = nullptr;
};

int MillisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

ComputationStatus FailBuild(ToolpathProgressRow& row) {
    row.Fail();
    return ComputationStatus::Failed;
}

// A path of the level loop: its nesting depth, and whether it is an outline
// (engine A's subject) or a hole (engine B's clip).
struct LevelPath {
    const Path* path;
    int32_t depth;
    bool outline;
};

// The level loop of both builds.  Engine A holds the outlines as subjects and
// the clip list as clips, engine B the holes as clips; neither is cleared
// between levels, so level L yields the outlines of depth L or more outside
// the clip list and outside the holes of depth L or more.  Each level adds
// the paths of depth L or more and stops early when cancelled; the result of
// level L goes to levelResults[zmax - L].  `report` is called four times a
// level.
template <typename Report>
void RunLevels(const Paths& clipList, const std::vector<LevelPath>& paths, FillRule outlineFill, int32_t zmax,
               std::vector<Paths>& levelResults, Report report) {
    MvVCalc engineA;
    MvVCalc engineB;
    if (!IsComputationCancelled()) engineA.AddPaths(clipList, RoleClip, true);
    Paths solution;
    for (int32_t level = zmax; level >= 0; --level) {
        for (size_t i = 0; i < paths.size() && !IsComputationCancelled(); ++i) {
            if (paths[i].depth < level) continue;
            if (paths[i].outline) {
                engineA.AddPath(*paths[i].path, RoleSubject, true);
            } else {
                engineB.AddPath(*paths[i].path, RoleClip, true);
            }
        }
        if (IsComputationCancelled()) return;
        report();
        if (IsComputationCancelled()) return;
        engineA.Execute(ClipDifference, solution, outlineFill, FillPositive);
        report();
        if (IsComputationCancelled()) return;
        engineB.AddPaths(solution, RoleSubject, true);
        report();
        if (IsComputationCancelled()) return;
        engineB.Execute(ClipDifference, solution, FillPositive, FillNegative);
        levelResults[static_cast<size_t>(zmax - level)] = std::move(solution);
        solution.clear();
        report();
    }
}

// The level loop over the clip list and the paths, its results appended
// level by level.  A large input runs in horizontal strips on worker threads
// (each strip the whole loop on the paths cut to it), and each level's
// strips are joined (StripExecution).  The row's share of the loop is 16
// percent from 35, spread over the levels' steps.
void IntersectLevels(const Paths& clipList, const std::vector<LevelPath>& paths, FillRule outlineFill, int32_t zmax,
                     ToolpathProgressRow& row, Paths& output) {
    const int step = 16 / (zmax + 1);
    float percent = 35;
    auto report = [&] {
        percent += static_cast<float>(step);
        row.Percent(static_cast<int>(std::floor(percent + 0.5f)));
    };
    const size_t levelCount = static_cast<size_t>(zmax) + 1;
    const PathRefs clipRefs = RefsOf(clipList);
    PathRefs pointers(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) pointers[i] = paths[i].path;
    const std::vector<int32_t> borders = StripBordersByRef({&clipRefs, &pointers});
    if (borders.empty()) {
        std::vector<Paths> levelResults(levelCount);
        RunLevels(clipList, paths, outlineFill, zmax, levelResults, report);
        for (Paths& result : levelResults)
            for (Path& path : result) output.push_back(std::move(path));
        return;
    }
    const size_t strips = borders.size() - 1;
    std::vector<std::vector<Paths>> results(strips, std::vector<Paths>(levelCount));  // [strip][level]
    const std::vector<std::vector<uint32_t>> clipOf = PathsOfStrips(clipList, borders);
    const std::vector<std::vector<uint32_t>> pathsOf = PathsOfStrips(pointers, borders);
    mivra::workers::ParallelFor(strips, [&](size_t k) {
        Paths clip, cut;
        std::vector<LevelPath> pieces;
        Path piece;
        CutListedToStrip(clipList, clipOf[k], borders[k], borders[k + 1], clip);
        for (const uint32_t i : pathsOf[k]) {
            if (!CutPathToStrip(*paths[i].path, borders[k], borders[k + 1], piece)) continue;
            cut.push_back(std::move(piece));
            pieces.push_back({nullptr, paths[i].depth, paths[i].outline});
        }
        for (size_t j = 0; j < pieces.size(); ++j) pieces[j].path = &cut[j];
        // The strips' level lists lie side by side: each strip fills lists
        // of its own thread and moves them in.
        std::vector<Paths> levels(levelCount);
        RunLevels(clip, pieces, outlineFill, zmax, levels, [] {});
        results[k] = std::move(levels);
    });
    for (size_t r = 0; r < 4 * levelCount; ++r) report();
    if (IsComputationCancelled()) return;
    // The levels are joined at the same time, each on worker threads too.
    std::vector<Paths> joined(levelCount);
    mivra::workers::ParallelFor(levelCount, [&](size_t level) {
        std::vector<Paths> stripsOfLevel(strips);
        for (size_t k = 0; k < strips; ++k) stripsOfLevel[k] = std::move(results[k][level]);
        joined[level] = JoinStrips(std::move(stripsOfLevel), borders);
    });
    for (Paths& level : joined)
        for (Path& path : level) output.push_back(std::move(path));
}

ComputationStatus FinishBuild(CNCVector& layer, ToolpathProgressRow& row, const Paths& output) {
    DebugPrintf("PolyVector[%i]-intersection: [%i ms] (%i)\n", layer.ToolNumber, row.ElapsedMs(),
                static_cast<int>(output.size()));
    row.Finish();
    return IsComputationCancelled() ? ComputationStatus::Cancelled : ComputationStatus::Done;
}

void LogNestingCount(const CNCVector& layer, std::chrono::steady_clock::time_point sortStart, size_t count,
                     int32_t zmax) {
    DebugPrintf("PolyVector[%i]-sort_poly_order: [%i ms] (%i) z_max=%i\n", layer.ToolNumber,
                MillisecondsSince(sortStart), static_cast<int>(count), zmax);
}

}  // namespace

void TagPathPoints(Path& path, uint32_t value) {
    for (IntPoint& point : path) point.Tag1 = value;
}

void TagPathList(Paths& paths, uint32_t base) {
    for (size_t i = 0; i < paths.size(); ++i) TagPathPoints(paths[i], base + static_cast<uint32_t>(i) + 1);
}

bool PathBridgesClipPaths(const Path& path, bool whole) {
    if (path.empty()) return false;
    bool seen = false;
    bool allTagged = true;
    uint32_t previous = 0;
    for (const IntPoint& point : path) {
        if (point.Tag1 < kClipListTagBase) {
            allTagged = false;
            continue;
        }
        if (seen && point.Tag1 != previous) return true;
        previous = point.Tag1;
        seen = true;
    }
    return whole && allTagged;
}

ComputationStatus BuildPolyVector(CNCVector& layer, Paths& clipList, const Paths& input, std::atomic<uint8_t>* progress,
                                  ToolpathProgress* host, const std::string& label, double shrink, double grow,
                                  Paths& output) {
    ToolpathProgressRow row(host, progress, label, layer.FileTitle);
    output.clear();
    const double shrinkUnits = -shrink * 25400.0;
    const double growUnits = grow * 25400.0;
    TagPathList(clipList, kClipListTagBase);

    const auto sortStart = std::chrono::steady_clock::now();
    NestingRecord* nestingBlock = nullptr;
    int32_t zmax = 0;
    if (!ComputeNestingDepths(input, &nestingBlock, &zmax)) return FailBuild(row);
    TrackedArray<NestingRecord> nesting(nestingBlock);
    const int64_t n = static_cast<int64_t>(input.size());
    // Room for 3n + 1 records in a block of 3n + 2; each time the count
    // reaches the room, the block grows by n + 1 records and the room by n.
    int64_t room = 3 * n + 1;
    TrackedArray<LevelRecord> levels;
    if (!levels.Allocate(room + 1)) return FailBuild(row);
    LogNestingCount(layer, sortStart, input.size(), zmax);
    row.Percent(5);

    // Each path's offset on its own, in blocks on worker threads; tagged and
    // gathered in the paths' order after.
    constexpr size_t kOffsetBlock = 64;
    std::vector<Paths> offsets(input.size());
    mivra::workers::ParallelFor((input.size() + kOffsetBlock - 1) / kOffsetBlock, [&](size_t block) {
        MvVCalcOffset offsetter(2.0, 0.25);
        offsetter.ArcDeviation *= 127000.0;
        const size_t end = std::min(input.size(), (block + 1) * kOffsetBlock);
        for (size_t k = block * kOffsetBlock; k < end && !IsComputationCancelled(); ++k) {
            offsetter.Reset();
            offsetter.AddPath(input[k], JoinRound, EndPolygon);
            offsetter.Execute(offsets[k], PathOrientation(input[k]) ? shrinkUnits : growUnits);
        }
    });
    uint32_t counter = kOffsetResultTagBase;
    Paths accumulated;
    for (size_t k = 0; k < input.size(); ++k) {
        const bool positive = PathOrientation(input[k]);
        Paths offset = std::move(offsets[k]);
        for (Path& result : offset) {
            TagPathPoints(result, ++counter);
            // Outlines go in turned negative, holes positive, whatever the
            // offsetter made of them.
            accumulated.emplace_back();
            if (PathOrientation(result) || !positive) {
                CopyPathReversed(result, accumulated.back());
            } else {
                accumulated.back() = std::move(result);
            }
            const size_t count = accumulated.size();
            levels[count - 1] = LevelRecord{nesting[k].depth, static_cast<uint8_t>(positive)};
            if (static_cast<int64_t>(count) >= room) {
                if (!levels.Resize(room + n + 1)) return FailBuild(row);
                room += n;
            }
        }
    }

    row.Percent(30);
    std::vector<LevelPath> levelPaths(accumulated.size());
    for (size_t i = 0; i < accumulated.size(); ++i)
        levelPaths[i] = {&accumulated[i], levels[i].depth, levels[i].positive != 0};
    row.Percent(35);
    IntersectLevels(clipList, levelPaths, FillNegative, zmax, row, output);
    levels.Free();
    nesting.Free();
    return FinishBuild(layer, row, output);
}

ComputationStatus BuildPolyVectorOriented(CNCVector& layer, const Paths& clipList, const Paths& input,
                                          std::atomic<uint8_t>* progress, ToolpathProgress* host,
                                          const std::string& label, Paths& output) {
    ToolpathProgressRow row(host, progress, label, layer.FileTitle);
    output.clear();

    const auto sortStart = std::chrono::steady_clock::now();
    TrackedArray<OrientedNestingRecord> nesting;
    if (!nesting.Allocate(static_cast<int64_t>(input.size()) + 1)) return FailBuild(row);
    for (size_t i = 0; i < input.size(); ++i) {
        OrientedNestingRecord& record = nesting[i];
        record = OrientedNestingRecord{{0, {0, 0, 0, 0}}, static_cast<uint8_t>(PathOrientation(input[i]))};
        PathBounds(input[i], record.nesting.bounds);
    }
    const int32_t zmax = CountNestingDepths(input, &nesting.get()->nesting, sizeof(OrientedNestingRecord));
    LogNestingCount(layer, sortStart, input.size(), zmax);

    row.Percent(30);
    std::vector<LevelPath> levelPaths(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        levelPaths[i] = {&input[i], nesting[i].nesting.depth, nesting[i].orientation != 0};
    row.Percent(35);
    IntersectLevels(clipList, levelPaths, FillPositive, zmax, row, output);
    nesting.Free();
    return FinishBuild(layer, row, output);
}
