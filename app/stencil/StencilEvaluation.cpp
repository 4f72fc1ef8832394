// The evaluation driver and the analyzer.

#include "app/stencil/StencilEvaluation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "app/stencil/ContourGeometry.h"
#include "app/stencil/ContourRelations.h"
#include "app/stencil/ShapeMatching.h"

namespace StencilReport {

namespace {

// Contours are grouped in batches: matching against the groups of earlier
// batches runs on the threads, and what no such group takes is compared,
// in input order, with the groups its own batch founded.
constexpr size_t kFirstBatch = 16;
// The batch size doubles from 16 and stays at 4096 from the ninth batch on. The cap bounds how
// many contours one batch can leave to the single-threaded comparison with the groups that batch
// founded.
constexpr size_t kLargestBatch = 4096;

// Runs work(i) for i in [0, count) on `threads` threads, the calling thread
// in slot 0 of table and its workers in slots 1..; the table is complete
// before any of them starts.  The first exception stops the others and is
// thrown again here.
void RunParallel(int threads, size_t count, WorkerTable& table, const std::function<void(size_t)>& work) {
    // There are no more threads than items: 3 items on 8 threads start 2 workers beside the
    // caller, and a count of 0 starts none. table.slots is a fixed array, so threads must not
    // exceed kWorkerSlots; RunEvaluation clamps it before the calls.
    const int workers = static_cast<int>(std::min<size_t>(std::max(threads, 1), std::max<size_t>(count, 1))) - 1;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    // A thread's id is known only once the thread exists. The workers wait here until the caller
    // has entered all ids, as otherwise one could search the table for its slot while it is still
    // being written.
    std::latch ready(1);
    auto loop = [&] {
        try {
            // fetch_add gives each index to one thread only. stop is read before an index is
            // taken, so an item already running is finished, not interrupted.
            for (size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) work(i);
        } catch (...) {
            // An exception that left a worker's thread function would end the program, so it is
            // caught here and only the first one is kept.
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers);
    table = WorkerTable{};
    table.slots[0].thread = std::this_thread::get_id();
    for (int w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            ready.wait();
            loop();
        });
    for (int w = 0; w < workers; ++w) table.slots[w + 1].thread = pool[w].get_id();
    table.used = workers + 1;
    ready.count_down();
    loop();
    // The workers use next, stop, failure and work by reference, so all must have ended before
    // this function returns or throws. After the joins failure can be read without the lock.
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

// Turns a refused progress call or a pending stop into Cancelled, which then leaves RunEvaluation.
// The message is dropped because Cancelled carries its own text.
void ProgressOrStop(const RunOptions& options, double stage, double done, double total) {
    std::string message;
    if (!ReportProgress(options.progress, options.progressData, stage, done, total, message)) throw Cancelled();
}

// Equal paths give equal hashes, but not the reverse, so OmitDuplicates still compares the points.
// Each coordinate keeps its low 32 bits, X in the upper half and Y in the lower: the point (1, 2)
// enters as 0x100000002.
size_t PathHash(const MvVCalcBIB::Path& path) {
    size_t h = path.size();
    for (const MvVCalcBIB::IntPoint& p : path)
        h = h * 1000003u ^ (static_cast<uint64_t>(static_cast<uint32_t>(p.X)) << 32 | static_cast<uint32_t>(p.Y));
    return h;
}

// Start point and direction count: the same square begun at another corner is not the same here.
// The size test has to come first because std::equal reads as many points of b as a has.
bool SamePoints(const MvVCalcBIB::Path& a, const MvVCalcBIB::Path& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Leaves out every contour whose input repeats an earlier one point for point.
void OmitDuplicates(Analysis& analysis) {
    // Maps a path's hash to positions in kept, not in analysis.contours.
    std::unordered_multimap<size_t, size_t> seen;
    std::vector<Contour> kept;
    kept.reserve(analysis.contours.size());
    for (Contour& c : analysis.contours) {
        const size_t h = PathHash(c.inputPath);
        bool duplicate = false;
        // Looks at every kept contour with this hash until one matches. Empty paths never count as
        // duplicates, so each of them stays in the list.
        for (auto [it, end] = seen.equal_range(h); it != end && !duplicate; ++it)
            duplicate = SamePoints(kept[it->second].inputPath, c.inputPath) && !c.inputPath.empty();
        if (duplicate) {
            ++analysis.duplicatesOmitted;
            continue;
        }
        // kept.size() is the position the contour is about to get, so the entry has to be made
        // before the push_back.
        seen.emplace(h, kept.size());
        kept.push_back(std::move(c));
    }
    // Contours move up to fill the gaps while their orderKey stays as it was. This has to happen
    // before any group or relation stores a contour index.
    analysis.contours = std::move(kept);
}

// The founder is both the representative and the first member, and the group's size and angle are
// copied from it. The caller decides whether the group enters the area index; without an entry
// there, no later contour can find it.
uint32_t FoundGroup(Analysis& analysis, uint32_t contour) {
    const Contour& c = analysis.contours[contour];
    StencilGroup group;
    group.representative = contour;
    group.members.push_back(contour);
    group.length = c.rectLength;
    group.width = c.rectWidth;
    group.previewAngle = c.rectAngle;
    analysis.groups.push_back(std::move(group));
    return static_cast<uint32_t>(analysis.groups.size() - 1);
}

// While the threads match, groups and index are only read; both grow solely in the serial pass
// that follows. What a contour is compared with therefore depends on the batch limits and the
// input order, not on the timing of the threads.
void FormGroups(Analysis& analysis, const RunOptions& options) {
    const size_t count = analysis.contours.size();
    AreaIndex index;
    WorkerTable table;
    std::vector<ShapeMatchScratch> scratch(kWorkerSlots);
    std::vector<MatchJob> jobs;
    // Position of each contour's job in the current batch, or -1 for a contour that is not
    // matched.
    std::vector<int64_t> jobOf(count, -1);
    MatchContext context;
    context.analysis = &analysis;
    context.jobs = &jobs;
    context.workers = &table;
    context.scratch = &scratch;

    size_t batch = kFirstBatch;
    // begin moves on by the old size before the size doubles, so batches start at 0, 16, 48, 112
    // and so on.
    for (size_t begin = 0; begin < count; begin += batch, batch = std::min(batch * 2, kLargestBatch)) {
        const size_t end = std::min(count, begin + batch);
        // Groups below limit come from earlier batches. A job whose bestGroup still equals limit
        // after the threads are done has found no match.
        const uint32_t limit = static_cast<uint32_t>(analysis.groups.size());
        jobs.clear();
        for (size_t i = begin; i < end; ++i) {
            const int32_t result = analysis.contours[i].result;
            jobOf[i] = -1;
            if (result == ResultNotEvaluated || result == ResultExcluded) continue;
            jobOf[i] = static_cast<int64_t>(jobs.size());
            MatchJob job;
            job.contour = static_cast<uint32_t>(i);
            job.bestGroup = limit;
            jobs.push_back(std::move(job));
        }
        // Without earlier groups there is nothing to match, so all jobs of the first batch go
        // straight to the serial pass. Each call writes only its own job and the scratch record of
        // its thread.
        if (limit > 0)
            RunParallel(options.threads, jobs.size(), table, [&](size_t j) {
                CollectGroupCandidates(analysis, index, 0, jobs[j]);
                MatchContourJob(static_cast<uint32_t>(j), context);
            });
        // In input order: join the group found, else a group of this batch,
        // else found a group.  The calling thread uses its own slot 0.
        table = WorkerTable{};
        table.slots[0].thread = std::this_thread::get_id();
        table.used = 1;
        for (size_t i = begin; i < end; ++i) {
            Contour& c = analysis.contours[i];
            if (c.result == ResultExcluded) continue;
            if (c.result == ResultNotEvaluated) {
                // A contour that was not evaluated gets a group of its own, left out of the area
                // index so that nothing joins it.
                FoundGroup(analysis, static_cast<uint32_t>(i));
                continue;
            }
            MatchJob& job = jobs[jobOf[i]];
            if (job.bestGroup >= limit) {
                job.candidates.clear();
                // The bound is raised to the present group count so that the groups founded since
                // limit can be tried. With limit 5 and 7 groups now, 5 and 6 are candidates and a
                // bestGroup of 7 means no match.
                job.bestGroup = static_cast<uint32_t>(analysis.groups.size());
                CollectGroupCandidates(analysis, index, limit, job);
                MatchGroupCandidates(analysis, job, scratch[0]);
            }
            if (job.bestGroup < analysis.groups.size()) {
                analysis.groups[job.bestGroup].members.push_back(static_cast<uint32_t>(i));
            } else {
                const uint32_t g = FoundGroup(analysis, static_cast<uint32_t>(i));
                // Entered at once, so that the next contours of this batch can already join the
                // group.
                index.emplace(c.area, g);
            }
        }
        ProgressOrStop(options, 3, static_cast<double>(end), static_cast<double>(count));
    }
}

// Each contour counts once: as excluded, as part of the volume, or as missing its volume. A total
// of 0 with volumeCalculated false means that nothing could be summed, not that the volume is
// zero.
void SumTotals(Analysis& analysis) {
    const double thickness = analysis.settings.thickness;
    analysis.thicknessValid = std::isfinite(thickness) && thickness > 0;
    double volume = 0;
    bool summed = false;
    for (const Contour& c : analysis.contours) {
        if (c.result == ResultExcluded) {
            ++analysis.excludedCount;
        } else if (c.result != ResultNotEvaluated && c.evaluation.valid && std::isfinite(c.evaluation.params.volume)) {
            volume += c.evaluation.params.volume;
            summed = true;
        } else {
            ++analysis.volumeMissing;
        }
    }
    analysis.volumeCalculated = analysis.thicknessValid && summed;
    analysis.totalVolume = analysis.volumeCalculated ? volume : 0;
    // Volumes are in mm³, and 1000 mm³ make one millilitre.
    analysis.totalVolumeMl = analysis.totalVolume / 1000;
}

// The length of a closed outline in mm.
double OutlineLength(const MvVCalcBIB::Path& path, double scale) {
    double length = 0;
    for (size_t i = 0; i < path.size(); ++i)
        length += Distance(ToPoint(path[i], scale), ToPoint(path[(i + 1) % path.size()], scale));
    return length;
}

}  // namespace

Settings DefaultSettings(const StencilUserValues& values, double scale) {
    Settings s;
    s.scale = scale;
    s.thickness = values.thickness;
    s.minAreaRatio = values.minAreaRatio;
    s.minAspectRatio = values.minAspectRatio;
    s.maxLostAreaPercent = values.maxLostAreaPercent;
    // At most half the opening radius, which keeps the condition in ValidateSettings that the
    // radius exceed this tolerance. With aspect ratio 1.5 and thickness 0.125 the product is
    // 0.046875, so 0.01 is taken.
    s.normTolerance = std::min(0.01, values.minAspectRatio * values.thickness * 0.25);
    s.reserved7 = 1;
    // Never below one unit, as ValidateSettings demands: at 10 units per mm this gives 0.1 instead
    // of 0.02.
    s.absLengthTolerance = std::max(0.02, 1 / scale);
    s.relAreaTolerance = 0.02;
    s.absAreaTolerance = 0.002;
    s.relLengthTolerance = 0.02;
    s.nestingTolerance = 0;
    s.reserved13 = 0;
    s.reserved14 = 1;
    s.reserved15 = 1;
    s.reservedWord1 = 1;
    s.reservedWord2 = 1;
    return s;
}

void AddApertures(Analysis& analysis, const MvVCalcBIB::Paths& polygons) {
    // A hole belongs to the smallest outer ring that holds its first point:
    // a ring inside another ring's hole lies inside that ring's outline too.
    std::vector<size_t> outers;
    std::vector<double> areas(polygons.size(), 0);
    for (size_t i = 0; i < polygons.size(); ++i)
        if ((areas[i] = MvVCalcBIB::PathArea(polygons[i])) > 0) outers.push_back(i);
    std::vector<bool> holed(polygons.size(), false);
    for (const MvVCalcBIB::Path& hole : polygons) {
        if (hole.empty() || MvVCalcBIB::PathArea(hole) >= 0) continue;
        // polygons.size() stands for no owner yet.
        size_t owner = polygons.size();
        for (size_t o : outers)
            if ((owner == polygons.size() || areas[o] < areas[owner]) &&
                MvVCalcBIB::PointInPolygon(hole[0], polygons[o]) != 0)
                owner = o;
        if (owner < polygons.size()) holed[owner] = true;
    }
    for (size_t o : outers) {
        Contour c;
        c.orderKey = static_cast<uint32_t>(analysis.contours.size());
        c.role = holed[o] ? RoleFillHoleBoundary : RoleAperture;
        c.inputPath = polygons[o];
        analysis.contours.push_back(std::move(c));
    }
}

// The order matters: duplicates go first because all later steps use contour indexes, relations
// need every contour prepared, and grouping and totals need the final results.
void RunEvaluation(Analysis& analysis, const RunOptions& options) {
    if (!ValidateSettings(analysis.settings)) throw std::runtime_error("Invalid stencil settings.");
    analysis.groups.clear();
    analysis.excludedCount = analysis.volumeMissing = analysis.duplicatesOmitted = 0;
    analysis.totalVolume = analysis.totalVolumeMl = 0;
    analysis.volumeCalculated = analysis.thicknessValid = false;
    OmitDuplicates(analysis);

    const size_t count = analysis.contours.size();
    StageContext stage;
    stage.analysis = &analysis;
    stage.analyzer = options.analyzer ? options.analyzer : AnalyzeAperture;
    stage.analyzerData = options.analyzerData;
    ProgressOrStop(options, 1, 0, static_cast<double>(count));
    WorkerTable table;
    // Each call changes only its own contour and the contour list keeps its size, so the threads
    // need no lock.
    RunParallel(std::clamp(options.threads, 1, kWorkerSlots), count, table, [&](size_t i) {
        PrepareContour(static_cast<uint32_t>(i), stage);
        AnalyzeContour(static_cast<uint32_t>(i), stage);
    });
    ProgressOrStop(options, 2, static_cast<double>(count), static_cast<double>(count));
    RelateContours(analysis);
    RunOptions grouping = options;
    grouping.threads = std::clamp(options.threads, 1, kWorkerSlots);
    FormGroups(analysis, grouping);
    SumTotals(analysis);
}

bool AnalyzeAperture(const MvVCalcBIB::Path& inputPath, const Analysis& analysis, Evaluation& evaluation, void*) {
    const Settings& s = analysis.settings;
    TStencilContourParams& p = evaluation.params;
    p = TStencilContourParams{};
    evaluation.valid = false;
    evaluation.offsetEvaluated = false;
    const long double signedArea = StencilReport::PathArea(inputPath);
    p.area = static_cast<double>((signedArea < 0 ? -signedArea : signedArea) / s.scale / s.scale);
    p.perimeter = OutlineLength(inputPath, s.scale);
    // Written as a negation so that NaN is refused as well.
    if (!(p.area > 0 && p.perimeter > 0)) {
        evaluation.message = "Aperture has no area.";
        return false;
    }
    p.volume = p.area * s.thickness;
    // A 1 mm square at thickness 0.125 has area 1 and perimeter 4, which gives 1 / (4 × 0.125) =
    // 2.
    p.areaRatio = p.area / (p.perimeter * s.thickness);
    p.areaRatioPass = p.areaRatio >= s.minAreaRatio;
    p.offsetPass = true;
    if (s.maxLostAreaPercent > 0) {
        // With aspect ratio 1.5 and thickness 0.125 the radius is 0.09375 mm. A slot narrower than
        // twice that, 0.1875 mm, vanishes in the inward offset and counts as wholly lost; a 1 mm
        // square loses only its corners, about 0.75 percent.
        p.offsetRadius = s.minAspectRatio * s.thickness / 2;
        const double radiusUnits = p.offsetRadius * s.scale;
        // Arcs of the opening within half a micrometre.
        MvVCalcBIB::MvVCalcOffset offset(2.0, std::max(0.25, 0.0005 * s.scale));
        MvVCalcBIB::Paths inner;
        offset.AddPath(inputPath, MvVCalcBIB::JoinRound, MvVCalcBIB::EndPolygon);
        offset.Execute(inner, -radiusUnits);
        ThrowIfCancelled();
        offset.Reset();
        offset.AddPaths(inner, MvVCalcBIB::JoinRound, MvVCalcBIB::EndPolygon);
        offset.Execute(p.openedPaths, radiusUnits);
        ThrowIfCancelled();
        p.openedArea = static_cast<double>(PathsArea(p.openedPaths)) / s.scale / s.scale;
        // Rounding to whole units can make the opened area slightly larger than the original,
        // hence the floor at 0.
        p.lostArea = std::max(0.0, p.area - p.openedArea);
        p.lostAreaPercent = std::clamp(100 * p.lostArea / p.area, 0.0, 100.0);
        // The lost pieces: what lies outside the opened outline grown by two
        // units, so that the rounding along straight edges joins no pieces.
        MvVCalcBIB::Paths cover;
        offset.Reset();
        offset.AddPaths(p.openedPaths, MvVCalcBIB::JoinMiter, MvVCalcBIB::EndPolygon);
        offset.Execute(cover, 2);
        ThrowIfCancelled();
        MvVCalcBIB::MvVCalc engine(MvVCalcBIB::OptStrictlySimple);
        MvVCalcBIB::Paths lost;
        engine.AddPath(inputPath, MvVCalcBIB::RoleSubject, true);
        engine.AddPaths(cover, MvVCalcBIB::RoleClip, true);
        engine.Execute(MvVCalcBIB::ClipDifference, lost, MvVCalcBIB::FillNonZero, MvVCalcBIB::FillNonZero);
        ThrowIfCancelled();
        for (MvVCalcBIB::Path& piece : lost) {
            // A sliver a unit or two wide is rounding, not a lost piece.
            const double a = static_cast<double>(StencilReport::PathArea(piece)) / s.scale / s.scale;
            // A long strip has to be wider than about four units to stay. At 1000 units per mm, a
            // strip of 0.1 by 0.003 mm has area 0.0003 against a limit of 0.000412 and is dropped.
            if (!(a > OutlineLength(piece, s.scale) * 2 / s.scale)) continue;
            p.largestLostArea = std::max(p.largestLostArea, a);
            p.lostPieces.push_back(std::move(piece));
        }
        p.lostPieceCount = static_cast<uint32_t>(p.lostPieces.size());
        p.offsetPass = p.lostAreaPercent <= s.maxLostAreaPercent;
        evaluation.offsetEvaluated = true;
    }
    p.pass = p.areaRatioPass && p.offsetPass;
    evaluation.valid = true;
    return true;
}

}  // namespace StencilReport
