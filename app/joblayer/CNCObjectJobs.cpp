// The numbered jobs of a job layer: start and wait, the worker procedure and
// the job functions.  One thread per job; the worker limit admits a job
// before its thread starts, so the limit holds however many layers start
// jobs at once.

#include <algorithm>
#include <cstdio>

#include "app/core/ComputationCancelled.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/ForcedInsulation.h"
#include "app/toolpath/OffsetPasses.h"
#include "app/toolpath/PathLists.h"
#include "app/toolpath/PolyVector.h"
#include "app/toolpath/RubOutPaths.h"
#include "app/toolpath/ToolpathComputation.h"
#include "app/toolpath/ToolpathProgressRow.h"
#include "platform/Thread.h"

namespace {

// The workers' stack; the platform raises it to its minimum.
constexpr size_t kJobStackBytes = 128000;
// Path units of the cleaning before post-processing (0.75 dot).
constexpr double kIpdCleanDistance = 19050;

bool Cancelled() {
    return IsComputationCancelled();
}

bool MetricDisplay(ToolpathProgress* host) {
    return host && host->MetricDisplay();
}

}  // namespace

// ---- start, worker, wait --------------------------------------------------

uint8_t CNCObject::StartJob(int n) {
    // Returns 1 once the worker has reported that it runs, and 0 when the number is out of range
    // or no thread could be started. It says nothing about the outcome of the job itself.
    if (n < 0 || n >= kJobs) return 0;
    JobRecord& record = jobs_[n];
    if (jobThreads_[n].Joinable()) {
        // The same number ran before without a wait: let that run end first.
        std::unique_lock<std::mutex> hold(jobLock_);
        jobChanged_.wait(hold, [&] { return record.finished.load(std::memory_order_acquire) != 0; });
        hold.unlock();
        jobThreads_[n].Join();
    }
    joblayer::AdmitWorker();
    record.jobNumber = n;
    record.owner = this;
    record.threadHandle = -1;
    record.running.store(0);
    record.completed.store(0);
    // A previous run leaves both flags at 1. They are reset before the new thread exists, or the
    // wait at the end would pass at once on the old value of started.
    record.finished.store(0, std::memory_order_release);
    record.started.store(0, std::memory_order_release);
    // A worker gives its place back at the end of JobThreadProc. Without a thread that has to
    // happen here, or the limit would stay one place short. The record keeps started at 0, so
    // WaitForJobs passes over it.
    if (!jobThreads_[n].Start([&record] { JobThreadProc(record); }, kJobStackBytes)) {
        joblayer::ReleaseWorker();
        return 0;
    }
    record.threadHandle = 1;
    std::unique_lock<std::mutex> hold(jobLock_);
    // Once this wait is over, a following WaitForJobs counts the job as pending, and Recalculate
    // can tell by the same flag which jobs it started.
    jobChanged_.wait(hold, [&] { return record.started.load(std::memory_order_acquire) != 0; });
    return 1;
}

void CNCObject::JobThreadProc(JobRecord& record) {
    CNCObject* owner = record.owner;
    record.running.store(1);
    // Told before the hand-shake, so observers see the starts in order.
    joblayer::NotifyJobObserver(owner, record.jobNumber, joblayer::JobEvent::Started);
    {
        std::lock_guard<std::mutex> hold(owner->jobLock_);
        record.started.store(1, std::memory_order_release);
    }
    owner->jobChanged_.notify_all();
    if (record.jobNumber <= kLastKnownJob) {
        owner->RunJob(record.jobNumber);
        // Set whenever RunJob returns, also after a cancelled run, so it does not vouch for a
        // result.
        record.completed.store(1);
    }
    joblayer::NotifyJobObserver(owner, record.jobNumber, joblayer::JobEvent::Finished);
    record.running.store(0);
    mivra::platform::MarkThreadEnding();
    // The place goes back before finished is set, so a thread that waited for this job and then
    // admits another finds it already returned.
    joblayer::ReleaseWorker();
    // Notified under the lock: once the waiter sees the flag it may join
    // this thread, and nothing of the object is touched after the unlock.
    std::lock_guard<std::mutex> hold(owner->jobLock_);
    record.finished.store(1, std::memory_order_release);
    owner->jobChanged_.notify_all();
}

// A job is pending from started until finished. Both flags stay at 1 afterwards, so a second call
// does not wait again, and Recalculate can still read which jobs ran.
void CNCObject::WaitForJobs() {
    {
        std::unique_lock<std::mutex> hold(jobLock_);
        jobChanged_.wait(hold, [&] {
            for (const JobRecord& record : jobs_)
                if (record.started.load(std::memory_order_acquire) && !record.finished.load(std::memory_order_acquire))
                    return false;
            return true;
        });
    }
    for (auto& thread : jobThreads_) thread.Join();
}

void CNCObject::ClearJobTable() {
    // Each worker uses its record through a reference, so none may still be running when the
    // fields are reset.
    WaitForJobs();
    for (JobRecord& record : jobs_) {
        record.owner = nullptr;
        record.running.store(0);
        record.jobNumber = 0;
        record.threadHandle = -1;
        record.started.store(0);
        record.finished.store(0);
        record.completed.store(0);
    }
}

// The job numbers form ascending ranges and each test relies on the earlier ones having failed, so
// a new range must go in at its place in that order. The first number of a range becomes index 0:
// kJobFirstTool calls TraceTool(0), which traces the layer at index 1.
void CNCObject::RunJob(int n) {
    if (n == kJobTraceCopper) {
        TraceCopper();
    } else if (n == kJobTraceT1) {
        TraceT1();
    } else if (n == kJobJoined) {
        JoinCopperAndT1();
    } else if (n < kJobFirstPair) {
        TraceTool(n - kJobFirstTool);
    } else if (n < kJobFirstRubOut) {
        PairTools(n - kJobFirstPair);
    } else if (n < kJobFirstIpd) {
        // The quotient picks the first argument, counted from 1, and the remainder the second,
        // counted from 0. kJobFirstRubOut gives (1, 0) and kJobFirstRubOut + kRubOutSlots gives
        // (2, 0).
        RubOutPass((n - kJobFirstRubOut) / kRubOutSlots + 1, (n - kJobFirstRubOut) % kRubOutSlots);
    } else {
        PostProcessTool(n - kJobFirstIpd);
    }
}

// ---- tool-path jobs -------------------------------------------------------

void CNCObject::TraceLayer(int t) {
    // A negative t selects the copper layer, 0 and up the tool layer with that index. A missing
    // layer leaves the flags as they are.
    CNCVector* layer = t < 0 ? copperVector_.get() : toolVector_[t].get();
    if (!layer || Cancelled()) return;
    std::atomic<uint8_t>& stale = t < 0 ? CopperStale : ToolStale[t];
    std::atomic<uint8_t>& traced = t < 0 ? CopperTraced : ToolTraced[t];
    if (!stale.load() && traced.load()) return;
    const int cell = t < 0 ? 2 : t == 0 ? 3 : kCellFirstToolJob + t - 1;
    // Cleared before the contours are replaced and set again only at the very end, so a cancelled
    // run leaves the layer untraced and the next recalculation takes it up again.
    traced = 0;
    ComputeToolpath(*layer, &ProgressCells[cell], JobLayerProgress());
    // A layer without Gerber elements (an image) keeps its traced contours.
    if (!Cancelled() && t >= 0 && layer->ArrayVectorInfo) {
        // The small loops an offset leaves in narrow notches (fish tails)
        // go from the paths of T2 to T8.
        if (t >= 1 && CurrentJobLayerSettings().fishTailFix)
            RemoveFishTails(layer->PolyVector.PolyPaths, layer->ToolWidth * kFishTailLengthPerWidth);
        // Only tool layers get paths here. The copper contours serve as input for JoinCopperAndT1
        // and for the stencil paths.
        ContoursToPaths(*layer, layer->PolyVector.PolyPaths, ContoursForBottom());
    }
    if (Cancelled()) {
        layer->PolyVector.PolyPaths.clear();
        return;
    }
    stale = 0;
    traced = 1;
}

// Records the side the contours are being made for. Recalculate compares it with LayerGroup and
// has the paths made again when the item has changed sides since.
bool CNCObject::ContoursForBottom() {
    const int32_t side = LayerGroup;
    ContourSide.store(side);
    return side == 1;
}

void CNCObject::TraceCopper() {
    TraceLayer(-1);
}

void CNCObject::TraceT1() {
    TraceLayer(0);
}

void CNCObject::TraceTool(int i) {
    if (i >= 0 && i < kTools - 1) TraceLayer(i + 1);
}

void CNCObject::JoinCopperAndT1() {
    CNCVector* copper = copperVector_.get();
    CNCVector* t1 = toolVector_[0].get();
    // Both contour lists must be complete. Recalculate waits for the tracing jobs before it starts
    // this one, and a layer whose tracing was cancelled ends the job here.
    if (Cancelled() || !copper || !t1 || !CopperTraced.load() || !ToolTraced[0].load()) return;
    // Half the tool width plus half the arc limit: a width of 10 and a limit of 2 give 6.
    const double d = (t1->ToolWidth + CurrentJobLayerSettings().arcLimit) * 0.5;
    JoinedDone = 0;
    BuildPolyVector(*copper, copper->PolyVector.PolyPaths, t1->PolyVector.PolyPaths, &ProgressCells[4],
                    JobLayerProgress(), "DRV&FI", d, d, copper->PolyVector.PolyPaths3);
    if (Cancelled()) {
        copper->PolyVector.PolyPaths3.clear();
        return;
    }
    ProcessForcedInsulation(*copper);
    JoinedDone = 1;
}

void CNCObject::ProcessForcedInsulation(CNCVector& copper) {
    // The polygon vector is in path units about the layer's path origin.
    copper.ForcedOriginX = copper.PathOffsetX;
    copper.ForcedOriginY = copper.PathOffsetY;
    ComputeForcedInsulation(copper, OperationTools().insulation[0], CurrentJobLayerSettings().layerResolution,
                            JobLayerProgress(), &ProgressCells[4]);
    FindJoinedCopper(copper);
    // The joined contours and the places found in them are dropped together, so a cancelled run
    // leaves neither behind.
    if (Cancelled()) {
        copper.PolyVector.PolyPaths3.clear();
        copper.JoinedPlaces.clear();
    }
}

// Pair i combines tool layer i with the next one, i + 1, and leaves its result in the PolyPaths2
// of layer i. The contours of both layers are only read, which lets neighbouring pairs run at
// once.
void CNCObject::PairTools(int i) {
    if (i < 0 || i >= kPairs || Cancelled()) return;
    CNCVector* a = toolVector_[i].get();
    CNCVector* b = toolVector_[i + 1].get();
    if (!a || !b || !ToolTraced[i].load() || !ToolTraced[i + 1].load()) return;
    const JobLayerSettings settings = CurrentJobLayerSettings();
    // With the next tool switched off or not wider than this one there is nothing to combine. The
    // pair counts as done with an empty list, and ExportToolPaths is not called.
    if (!OperationTools().enabled[i + 1] || !(a->ToolWidth < b->ToolWidth)) {
        a->PolyVector.PolyPaths2.clear();
        PairDone[i] = 1;
        return;
    }
    ToolpathProgress* host = JobLayerProgress();
    const bool metric = MetricDisplay(host);
    char label[160];
    if (i == 0) {
        std::snprintf(label, sizeof label, "Insulation IS T0&T%i(%s)", i + 1,
                      FormatToolWidth(b->ToolWidth, metric).c_str());
    } else {
        std::snprintf(label, sizeof label, "Insulation IS T%i(%s)&T%i(%s)", i,
                      FormatToolWidth(a->ToolWidth, metric).c_str(), i + 1,
                      FormatToolWidth(b->ToolWidth, metric).c_str());
    }
    // A larger percentage takes off more of the smaller tool and so shortens the distance. With
    // widths 10 and 30, 50 percent and an arc limit of 1, it is (30 - 5 + 1) * 0.5 = 13.
    const double d = (b->ToolWidth - a->ToolWidth * settings.pairPercent * 0.01 + ArcLimit()) * 0.5;
    PairDone[i] = 0;
    // The clip list is tagged while it is used; a's own list is read at the
    // same time by the pair job below it, so the tags go on a copy.
    MvVCalcBIB::Paths clip = a->PolyVector.PolyPaths;
    BuildPolyVector(*b, clip, b->PolyVector.PolyPaths, &ProgressCells[kCellFirstPair + i], host, label, d, d,
                    a->PolyVector.PolyPaths2);
    if (Cancelled()) {
        a->PolyVector.PolyPaths2.clear();
        return;
    }
    ExportToolPaths(i);
    PairDone[i] = 1;
}

// Takes its contours from PolyPaths2, so it must run after the pair's list is complete. The filter
// fills a separate list, and PolyPaths2 keeps its short loops for PostProcessTool.
bool CNCObject::ExportToolPaths(int t) {
    CNCVector* layer = GetToolLayer(t);
    if (!layer) return false;
    if (CurrentJobLayerSettings().cornerPrecision > 0.01) {
        // Loops too short to be worth milling at this corner precision go.
        MvVCalcBIB::Paths kept;
        FilterShortPaths(layer->PolyVector.PolyPaths2, kept, CornerDistance());
        ContoursToPaths(*layer, kept, ContoursForBottom());
    } else {
        ContoursToPaths(*layer, layer->PolyVector.PolyPaths2, ContoursForBottom());
    }
    return true;
}

// ---- isolation post-processing --------------------------------------------

void CNCObject::PostProcessTool(int t) {
    if (t < 0 || t >= kTools) return;
    const JobLayerSettings settings = CurrentJobLayerSettings();
    ToolpathProgress* host = JobLayerProgress();
    char label[96];
    std::snprintf(label, sizeof label, "T%i(%s)", t + 1,
                  FormatToolWidth(OperationTools().insulation[t].Mil(), MetricDisplay(host)).c_str());
    CNCVector* layer = toolVector_[t].get();
    // Recalculate starts this job for every tool, so those without a layer, and below those
    // without usable contours, end here before a progress row is opened.
    if (Cancelled() || !layer) return;
    // The last tool has no partner, and the range test also keeps the index within PairDone. A
    // finished pair takes precedence over the plain contours.
    const bool pair = t < kPairs && PairDone[t].load();
    if (!ToolTraced[t].load() && !pair) return;
    const MvVCalcBIB::Paths& source = pair ? layer->PolyVector.PolyPaths2 : layer->PolyVector.PolyPaths;
    const double s = pair ? -1.0 : 1.0;
    const double D = layer->ToolWidth;

    std::atomic<uint8_t>& cell = ProgressCells[kCellFirstIpd + t];
    ToolpathProgressRow row(host, &cell, std::string("IPD ") + label, DisplayName);
    const IpdSettings& ipd = settings.ipd;
    const double c = ArcLimit();
    const double maxPrime = c + ipd.maxMil;
    const double minPrime = c + ipd.minMil;
    const double m = ipd.minMil + ipd.maxMil;
    const double o = ipd.widthFactor * D;
    const double f = IpdSizeFactor(ipd.size);
    // The size factor, capped at the arc limit plus the smaller of m and o.
    const double u = f <= std::min(m, o) + c ? f : c + std::min(m, o);
    // With D = 10, c = 1, minMil = 2, maxMil = 6, a width factor of 0.5 and f = 9, the cap makes u
    // = 6. Then o1 = 3.5, o2 = 5 and o3 = 3 + 7 + 6 = 16. For a pair o1 and o2 turn negative,
    // while o3 keeps its sign.
    const double o1 = (D - minPrime) * 0.5 * s;
    const double o2 = (maxPrime + minPrime) * 0.5 * s;
    const double o3 = minPrime + maxPrime + u;

    MvVCalcBIB::Paths cleaned, listA, listB, listC, result;
    row.Percent(1);
    // Each step tests for cancellation by itself instead of returning, so the row still runs to
    // 100 and is finished.
    if (!Cancelled()) MvVCalcBIB::CleanPolygons(source, cleaned, kIpdCleanDistance);
    row.Percent(2);
    if (!Cancelled()) OffsetPolyVector(*layer, 0, cleaned, o1, listA);
    row.Percent(25);
    if (!Cancelled()) OffsetPolyVector(*layer, 0, listA, o2, listB);
    row.Percent(50);
    const std::string combineLabel = std::string("IPD IS ") + label;
    // A pair grows listB by o3 in a step of its own and combines the outcome with listA. Otherwise
    // BuildPolyVector receives o3 as both of its distances.
    if (s < 0) {
        if (!Cancelled()) OffsetPolyVector(*layer, 0, listB, o3, listC);
        row.Percent(60);
        if (!Cancelled()) BuildPolyVectorOriented(*layer, listC, listA, &cell, host, combineLabel, result);
    } else if (!Cancelled()) {
        BuildPolyVector(*layer, listA, listB, &cell, host, combineLabel, o3, o3, result);
    }
    row.Percent(95);
    // The result list is local and reaches the layer only through this call; the traced and paired
    // contours stay as they were.
    if (!Cancelled()) ContoursToPathsAlt(*layer, result, ContoursForBottom());
    row.Percent(100);
    row.Finish();
}
