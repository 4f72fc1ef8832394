// Group candidates and the shape-match test.

#include "app/stencil/ShapeMatching.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/stencil/ContourGeometry.h"

namespace StencilReport {

namespace {

constexpr double kPi = 3.141592653589793;
// Bounds the work per pair of contours. A finely divided round outline can fill the list with its
// own vertices, and further angles are then dropped.
constexpr size_t kMaxAngles = 256;
constexpr uint32_t kSamples = 64;
constexpr int kMaxRefineIterations = 24;

}  // namespace

// Collects the groups that could match by area, shape key and perimeter, so that the costly test
// in MatchShape runs on few of them. The index is ordered by area, so the candidates are not in
// order of group number.
void CollectGroupCandidates(const Analysis& analysis, const AreaIndex& index, uint32_t first, MatchJob& job) {
    const Contour& p = analysis.contours[job.contour];
    if (p.result == ResultNotEvaluated || p.result == ResultExcluded) return;
    const Settings& s = analysis.settings;
    const double e = s.relAreaTolerance;
    // TryShapeTransform allows a difference relative to the representative's area, which may be
    // the larger one, so the window is divided by 1 - e. With area 1, e 0.02 and no absolute
    // tolerance, f is 0.0204: a representative of 1.0204 allows 2 % of itself, the same 0.0204.
    // This needs e below 1.
    const double f = (p.area * e + s.absAreaTolerance) / (1 - e);
    const double lengthWindow = 4 * s.absLengthTolerance;
    for (auto it = index.lower_bound(p.area - f); it != index.end() && it->first <= p.area + f; ++it) {
        ThrowIfCancelled();
        const uint32_t g = it->second;
        // Groups before first are outside this search, and a group at or above bestGroup could not
        // improve the result.
        if (g < first || g >= job.bestGroup) continue;
        const Contour& rep = analysis.contours[analysis.groups[g].representative];
        if (rep.shapeKey == p.shapeKey &&
            std::fabs(rep.perimeter - p.perimeter) <= lengthWindow + s.relLengthTolerance * rep.perimeter)
            job.candidates.push_back(g);
    }
}

// Finds the matching candidate with the lowest group number, whatever order they come in. If the
// candidates are 7, 3 and 5 and the first two match, bestGroup becomes 7, then 3, and 5 is skipped
// untested.
void MatchGroupCandidates(const Analysis& analysis, MatchJob& job, ShapeMatchScratch& scratch) {
    const Contour& p = analysis.contours[job.contour];
    for (uint32_t g : job.candidates) {
        ThrowIfCancelled();
        if (g >= job.bestGroup) continue;
        ++job.tested;
        double angle, tx, ty;
        // The transform goes to locals first, because MatchShape changes its outputs even when it
        // fails; the job keeps only the values of a match.
        if (MatchShape(p, analysis.contours[analysis.groups[g].representative], analysis, angle, tx, ty, scratch)) {
            job.bestGroup = g;
            job.angle = angle;
            job.tx = tx;
            job.ty = ty;
        }
    }
}

uint32_t WorkerSlotIndex(const WorkerTable& table) {
    const std::thread::id self = std::this_thread::get_id();
    for (uint32_t i = 0; i < table.used && i < kWorkerSlots; ++i)
        if (table.slots[i].thread == self) return i;
    return 0;
}

void MatchContourJob(uint32_t job, MatchContext& context) {
    const uint32_t slot = WorkerSlotIndex(*context.workers);
    // One thread per scratch record: a thread that is not listed would share
    // slot 0 with the calling thread.
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id idle{};
    // When the exchange fails, idle receives the id of the thread holding the slot. If that is
    // this very thread, the call is nested and may go on; another thread's id means two threads
    // would write the same scratch, so the program stops.
    if (!context.inUse[slot].compare_exchange_strong(idle, self) && idle != self) {
        std::fprintf(stderr, "stencil matching: two threads share scratch slot %u\n", slot);
        std::abort();
    }
    // Frees the slot on every exit, including the exception of a cancellation. On a nested call
    // idle equals self, owner is false, and the outer call keeps its claim.
    struct Release {
        std::atomic<std::thread::id>& cell;
        bool owner;
        ~Release() {
            if (owner) cell.store(std::thread::id{});
        }
    } release{context.inUse[slot], idle != self};
    MatchGroupCandidates(*context.analysis, (*context.jobs)[job], (*context.scratch)[slot]);
}

// Brings the angle into the range from 0 up to but not including 2 pi, so -pi/2 is stored as 3
// pi/2, and skips near duplicates. Values that are not finite must go first, or the loops below
// might never end.
void AddCandidateAngle(std::vector<double>& angles, double angle) {
    if (!std::isfinite(angle)) return;
    while (!(angle >= 0)) angle += 2 * kPi;
    while (angle >= 2 * kPi) angle -= 2 * kPi;
    for (double present : angles)
        if (std::fabs(present - angle) < 1e-6) return;
    if (angles.size() >= kMaxAngles) return;
    angles.push_back(angle);
}

// Places count points at equal distances along the closed outline, starting at its first vertex,
// so that long edges weigh more in the fit than clusters of vertices. The outline must not be
// scratch.samples, which is cleared here.
void ResampleOutline(const std::vector<Point>& outline, uint32_t count, ShapeMatchScratch& scratch) {
    const size_t m = outline.size();
    scratch.edgeLengths.clear();
    scratch.edgeLengths.reserve(m);
    double total = 0;
    for (size_t i = 0; i < m; ++i) {
        scratch.edgeLengths.push_back(Distance(outline[i], outline[(i + 1) % m]));
        total += scratch.edgeLengths.back();
    }
    scratch.samples.clear();
    scratch.samples.reserve(count);
    if (count == 0 || m == 0) return;
    size_t k = 0;
    double walked = 0;
    for (uint32_t c = 0; c < count; ++c) {
        // Dividing by count, not count - 1, keeps the last sample from falling on the start again.
        // On a square of side 2 with 64 samples, sample 17 lies at 2.125, which is edge 1 at t =
        // 0.0625.
        const double s = c * total / count;
        // s never decreases, so k only moves forward and one walk serves all samples. The bound on
        // k holds even if rounding puts s past the last edge.
        while (k + 1 < m && walked + scratch.edgeLengths[k] < s) {
            walked += scratch.edgeLengths[k];
            ++k;
        }
        const double length = scratch.edgeLengths[k];
        // Repeated vertices give edges of zero length, which must not be divided by.
        const double t = length > 0 ? (s - walked) / length : 0.0;
        const Point& a = outline[k];
        const Point& b = outline[(k + 1) % m];
        scratch.samples.push_back({a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y)});
    }
}

// Improves a rigid transform step by step: each sample is paired with its closest point on b's
// boundary, then the rotation and shift that best fit all pairs replace the old ones. It settles
// near its starting point, which is why MatchShape tries many starting angles.
void RefineTransform(const std::vector<Point>& samples, const std::vector<Point>& b, double& angle, double& tx,
                     double& ty, std::vector<Point>& matches) {
    const size_t n = samples.size();
    if (n == 0) return;
    matches.reserve(n);
    for (int iteration = 0; iteration < kMaxRefineIterations; ++iteration) {
        ThrowIfCancelled();
        matches.clear();
        Point mS{0, 0}, mQ{0, 0};
        for (const Point& s : samples) {
            // The original samples are transformed anew in each round, so rounding errors do not
            // build up.
            const Point t = RotateTranslate(s.X, s.Y, angle, tx, ty);
            const Point q = ClosestBoundaryPoint(t, b);
            matches.push_back(q);
            mS.X += s.X;
            mS.Y += s.Y;
            mQ.X += q.X;
            mQ.Y += q.Y;
        }
        mS.X /= n;
        mS.Y /= n;
        mQ.X /= n;
        mQ.Y /= n;
        double dot = 0, cross = 0;
        for (size_t i = 0; i < n; ++i) {
            const double ux = samples[i].X - mS.X, uy = samples[i].Y - mS.Y;
            const double vx = matches[i].X - mQ.X, vy = matches[i].Y - mQ.Y;
            dot += ux * vx + uy * vy;
            cross += ux * vy - uy * vx;
        }
        // This angle gives the least sum of squared distances between the centred pairs. A single
        // pair u = (1, 0), v = (0, 1) has dot 0 and cross 1, hence a quarter turn.
        const double newAngle = std::atan2(cross, dot);
        const Point c = RotateTranslate(mS.X, mS.Y, newAngle, 0, 0);
        const double newTx = mQ.X - c.X, newTy = mQ.Y - c.Y;
        // atan2 returns at most pi, so a start at 3 pi/2 comes back as -pi/2. That counts as a
        // large change and merely costs another round.
        const double change = std::fabs(newAngle - angle) + std::fabs(newTx - tx) + std::fabs(newTy - ty);
        angle = newAngle;
        tx = newTx;
        ty = newTy;
        if (change < 1e-11) break;
    }
}

bool ClipPaths(const MvVCalcBIB::Path& subject, const MvVCalcBIB::Path& clip, MvVCalcBIB::ClipOperation operation,
               MvVCalcBIB::Paths& result) {
    ThrowIfCancelled();
    MvVCalcBIB::MvVCalc engine(MvVCalcBIB::OptStrictlySimple);
    engine.AddPath(subject, MvVCalcBIB::RoleSubject, true);
    engine.AddPath(clip, MvVCalcBIB::RoleClip, true);
    const bool done = engine.Execute(operation, result, MvVCalcBIB::FillNonZero, MvVCalcBIB::FillNonZero);
    // Checked again because a stop may have been requested while the clipping ran.
    ThrowIfCancelled();
    return done;
}

// The absolute value is taken of the sum, not of each path, so areas of opposite sign offset each
// other.
long double PathsArea(const MvVCalcBIB::Paths& paths) {
    long double sum = 0;
    for (const MvVCalcBIB::Path& path : paths) sum += StencilReport::PathArea(path);
    return sum < 0 ? -sum : sum;
}

// Tests one transform in order of rising cost: coordinate range, boundary distance, identical
// vertices, and last the area of the symmetric difference.
bool TryShapeTransform(const std::vector<Point>& a, const std::vector<Point>& b, const Contour& contourB,
                       const Analysis& analysis, double angle, double tx, double ty, ShapeMatchScratch& scratch) {
    const Settings& s = analysis.settings;
    scratch.transformed.clear();
    scratch.rounded.clear();
    scratch.transformed.reserve(a.size());
    scratch.rounded.reserve(a.size());
    for (const Point& p : a) {
        const Point t = RotateTranslate(p.X, p.Y, angle, tx, ty);
        scratch.transformed.push_back(t);
        const double x = std::floor(t.X * s.scale + 0.5);
        const double y = std::floor(t.Y * s.scale + 0.5);
        // A NaN compares false with every bound: it fails here as well.
        if (!(x >= -2147483648.0 && x <= 2147483647.0 && y >= -2147483648.0 && y <= 2147483647.0)) return false;
        scratch.rounded.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    const double tol = s.absLengthTolerance;
    // Both directions are needed: a notch or spike in one outline can be far from the other
    // although every point of the other lies close to the first.
    if (!BoundaryWithin(scratch.transformed, b, tol) || !BoundaryWithin(b, scratch.transformed, tol)) return false;
    const MvVCalcBIB::Path& pathB = contourB.path;
    // Equal vertices in the same order mean no difference in area, so the clipping can be skipped.
    // A different starting vertex only leads to the full test.
    if (scratch.rounded.size() > 2 && scratch.rounded.size() == pathB.size()) {
        bool same = true;
        for (size_t i = 0; i < pathB.size() && same; ++i) same = scratch.rounded[i] == pathB[i];
        if (same) return true;
    }
    scratch.difference.clear();
    if (!ClipPaths(scratch.rounded, pathB, MvVCalcBIB::ClipXor, scratch.difference)) return false;
    // Dividing by the scale twice converts square units to mm²: at 1000 units per mm, 5000 square
    // units are 0.005 mm².
    const double d = static_cast<double>(PathsArea(scratch.difference) / s.scale / s.scale);
    return s.relAreaTolerance * contourB.area + s.absAreaTolerance >= d;
}

bool MatchShape(const Contour& a, const Contour& b, const Analysis& analysis, double& angle, double& tx, double& ty,
                ShapeMatchScratch& scratch) {
    const Settings& s = analysis.settings;
    const double tol = s.absLengthTolerance;
    // Written as a negated comparison so that a NaN radius is rejected too; the width test below
    // does the same.
    if (!(std::fabs(a.maxRadius - b.maxRadius) <= 4 * tol)) return false;
    if (!(std::fabs(a.minWidth - b.minWidth) <= 2 * tol + 2 / s.scale)) return false;
    PathToPoints(a.path, s.scale, scratch.pointsA);
    PathToPoints(b.path, s.scale, scratch.pointsB);
    if (scratch.pointsA.empty() || scratch.pointsB.empty()) return false;

    scratch.angles.clear();
    scratch.angles.reserve(kMaxAngles);
    AddCandidateAngle(scratch.angles, 0);
    const Point* farthest = &scratch.pointsA[0];
    double farthestDistance = Distance(a.centroid, *farthest);
    for (const Point& q : scratch.pointsA) {
        const double d = Distance(a.centroid, q);
        if (d > farthestDistance) {
            farthestDistance = d;
            farthest = &q;
        }
    }
    const double alphaA = std::atan2(farthest->Y - a.centroid.Y, farthest->X - a.centroid.X);
    // Any vertex of b about as far out as its maximum radius may be the image of a's farthest
    // vertex. If that vertex lies at 30 degrees and q at 120, the angle to try is 90.
    for (const Point& q : scratch.pointsB)
        if (2 * tol >= b.maxRadius - Distance(b.centroid, q))
            AddCandidateAngle(scratch.angles, std::atan2(q.Y - b.centroid.Y, q.X - b.centroid.X) - alphaA);
    // Steps of 15 degrees from 15 to 345 cover shapes whose farthest vertices give no useful
    // direction; 0 is already in the list.
    for (int k = 1; k <= 23; ++k) AddCandidateAngle(scratch.angles, k * kPi / 12);

    // Turns a by theta and shifts it so that the centroids coincide. It writes the caller's
    // outputs directly, so the transform that passes is already in place on return.
    auto centroidTransform = [&](double theta) {
        angle = theta;
        const Point c = RotateTranslate(a.centroid.X, a.centroid.Y, theta, 0, 0);
        tx = b.centroid.X - c.X;
        ty = b.centroid.Y - c.Y;
    };
    for (double theta : scratch.angles) {
        ThrowIfCancelled();
        centroidTransform(theta);
        if (TryShapeTransform(scratch.pointsA, scratch.pointsB, b, analysis, angle, tx, ty, scratch)) return true;
    }
    // The samples do not depend on the angle, so one resampling serves the whole second pass,
    // which is reached only when no unrefined angle fits.
    ResampleOutline(scratch.pointsA, kSamples, scratch);
    for (double theta : scratch.angles) {
        ThrowIfCancelled();
        // Each start is set afresh, because the refinement of the previous angle has overwritten
        // angle, tx and ty.
        centroidTransform(theta);
        RefineTransform(scratch.samples, scratch.pointsB, angle, tx, ty, scratch.matches);
        if (TryShapeTransform(scratch.pointsA, scratch.pointsB, b, analysis, angle, tx, ty, scratch)) return true;
    }
    return false;
}

}  // namespace StencilReport
