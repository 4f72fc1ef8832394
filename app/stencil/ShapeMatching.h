#pragma once
// Grouping apertures by shape: the candidate search over the groups' area
// index and the shape-match test, which carries one outline onto another by
// a rotation about the origin and a translation and accepts it when both
// boundaries lie within absLengthTolerance of each other and their symmetric
// difference is small.  Jobs run on up to eight threads; each thread works
// with the scratch record of its own slot.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "app/stencil/StencilReport.h"

namespace StencilReport {

// Group area (the representative's, mm²) -> group index.
using AreaIndex = std::multimap<double, uint32_t>;

struct MatchJob {
    uint32_t contour = 0;
    uint32_t bestGroup = 0;  // starts at the limit; only lower groups are tried
    uint32_t tested = 0;
    double angle = 0, tx = 0, ty = 0;  // the accepted transform of bestGroup
    std::vector<uint32_t> candidates;
};

constexpr int kWorkerSlots = 8;
// Slot 0 is the calling thread's, slots 1.. its workers'.
struct WorkerTable {
    struct Slot {
        uint32_t words[3] = {0, 0, 0};
        std::thread::id thread;
    };
    std::array<Slot, kWorkerSlots> slots;
    uint32_t used = 0;
};

struct ShapeMatchScratch {
    std::vector<Point> pointsA, pointsB, transformed, samples, matches;
    std::vector<double> angles;
    std::vector<double> edgeLengths;
    MvVCalcBIB::Path rounded;
    MvVCalcBIB::Paths difference;
};

struct MatchContext {
    Analysis* analysis = nullptr;
    std::vector<MatchJob>* jobs = nullptr;
    WorkerTable* workers = nullptr;
    std::vector<ShapeMatchScratch>* scratch = nullptr;  // one per slot
    // The thread inside each slot's scratch record right now; two threads
    // in one slot are a fault of the caller and stop the program.
    std::array<std::atomic<std::thread::id>, kWorkerSlots> inUse{};
};

void CollectGroupCandidates(const Analysis& analysis, const AreaIndex& index, uint32_t first, MatchJob& job);
void MatchGroupCandidates(const Analysis& analysis, MatchJob& job, ShapeMatchScratch& scratch);
void MatchContourJob(uint32_t job, MatchContext& context);
uint32_t WorkerSlotIndex(const WorkerTable& table);
bool MatchShape(const Contour& a, const Contour& b, const Analysis& analysis, double& angle, double& tx, double& ty,
                ShapeMatchScratch& scratch);
bool TryShapeTransform(const std::vector<Point>& a, const std::vector<Point>& b, const Contour& contourB,
                       const Analysis& analysis, double angle, double tx, double ty, ShapeMatchScratch& scratch);
void AddCandidateAngle(std::vector<double>& angles, double angle);
void ResampleOutline(const std::vector<Point>& outline, uint32_t count, ShapeMatchScratch& scratch);
void RefineTransform(const std::vector<Point>& samples, const std::vector<Point>& b, double& angle, double& tx,
                     double& ty, std::vector<Point>& matches);
bool ClipPaths(const MvVCalcBIB::Path& subject, const MvVCalcBIB::Path& clip, MvVCalcBIB::ClipOperation operation,
               MvVCalcBIB::Paths& result);
long double PathsArea(const MvVCalcBIB::Paths& paths);

}  // namespace StencilReport
