#pragma once
// The jobs of an LPD polarity group and how they are merged.
//
// A job is one shape's contribution to the group.  Realised, it is a proper
// polygon set: outer rings with positive area, holes negative, no point
// covered twice.  Unions and differences of proper sets are decomposable:
// the union of many sets equals the union, taken in any grouping, of the
// unions of its parts.  That lets the group be united in spatial tiles on
// worker threads and the tiles merged pairwise; each merge hands to the
// clipping engine only the rings whose boxes meet a ring of the other side,
// and passes the others through unchanged.
//
// Units: 1/25,400 dot (integer path units).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

struct LpdJobPart;
class LpdJobList;

struct LpdJob {
    enum class Kind : uint8_t {
        kPlain,      // the paths as they stand (already a proper set)
        kOffset,     // paths[0] offset by delta with round joins
        kComposite,  // parts united or subtracted in order
    };
    Kind kind = Kind::kPlain;
    MvVCalcBIB::Paths paths;
    double delta = 0;           // units; positive grows
    double arcDeviation = 635;  // units
    // The areas that paths[0] encloses twice or more in the negative sense,
    // offset by coverageDelta and reversed, are cut from the job's result.
    bool doubleCoverage = false;
    double coverageDelta = 0;
    std::vector<LpdJobPart> parts;
};

struct LpdJobPart {
    LpdJob job;
    bool subtract = false;
};

// The job's proper polygon set; empty when the computation was cancelled
// while it was made (a result made then is never handed on).
MvVCalcBIB::Paths RealiseLpdJob(const LpdJob& job);

// Points a tile of a union holds, about.
constexpr size_t kUnionTilePoints = 6000;

// The union of proper polygon sets (FillPositive), in tiles of about
// pointsPerTile points when there are more than three tiles' worth.
MvVCalcBIB::Paths UnionOfSets(std::vector<MvVCalcBIB::Paths> sets, size_t pointsPerTile = kUnionTilePoints);

// a united with b, or a less b; both proper sets.  Rings of one side whose
// boxes meet no ring box of the other side pass through unchanged.
MvVCalcBIB::Paths MergeSets(MvVCalcBIB::Paths a, MvVCalcBIB::Paths b, bool difference);

// Realises the jobs and unites them: tiles of the jobs' boxes on worker
// threads, merged pairwise, as UnionOfSets unites the jobs' sets in order.
// Each job is freed once realised, and a plain job's packed set is read
// back only when its tile is united, so that the group is never held twice.
// Empty when cancelled.
MvVCalcBIB::Paths UniteJobs(LpdJobList jobs);

// Threads the merges use at most; 0 means as many as the free worker slots
// allow (app/core/WorkerSlots).
extern std::atomic<int> LpdWorkerThreads;

// Runs body(0) .. body(count - 1) on the calling thread and helpers in the
// free worker slots, at most LpdWorkerThreads threads, and returns when all
// have run; fewer than minParallel items run on the calling thread.
void ParallelFor(size_t count, const std::function<void(size_t)>& body, size_t minParallel = 2);
