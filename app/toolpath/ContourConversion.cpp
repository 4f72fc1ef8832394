#include "app/toolpath/ContourConversion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/core/DebugLog.h"
#include "app/core/SharedLocks.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/core/WorkerSlots.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/toolpath/ArcSource.h"
#include "app/toolpath/PathDirection.h"
#include "app/toolpath/PathNesting.h"
#include "app/toolpath/PolylineContour.h"

namespace {

using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

constexpr double kUnitsPerDot = 25400.0;
constexpr uint32_t kLineTotal = kElementHeaderBytes + kLineElementBytes;
constexpr uint32_t kArcTotal = kElementHeaderBytes + kArcElementBytes;
constexpr double kPi = std::numbers::pi;
// A sweep this close to half a turn cannot tell its side reliably.
constexpr double kHalfTurnBand = 0.05;
// Below this the two sides of the large-arc test are too close to decide.
constexpr double kLargeArcMargin = 0.1;
// A closed run is halved at most this many times before it counts as an
// ordinary run.
constexpr int32_t kClosedRunSplits = 3;

struct DotPoint {
    double x;
    double y;
};

DotPoint DotsOf(const MvVCalcBIB::IntPoint& point) {
    return {point.X / kUnitsPerDot, point.Y / kUnitsPerDot};
}

double DistanceSquared(double ax, double ay, double bx, double by) {
    const double dx = ax - bx;
    const double dy = ay - by;
    return dx * dx + dy * dy;
}

// Points of the paths that one worker converts at a time.
constexpr size_t kContourBlockPoints = 8192;
// Arc sources copied per worker item.
constexpr size_t kArcCopyChunk = 16384;

// The registry record of `key` copied out under the registry's lock.
bool ReadArcSource(const Tarray* registry, int32_t key, ArcSource* source) {
    Tarray* list = const_cast<Tarray*>(registry);
    ArcSourceRecord record{};
    list->Lock();
    const bool found = key >= 1 && key <= list->Count() && list->GetAt(key - 1, &record) != 0;
    list->Unlock();
    if (found) *source = ArcSourceOf(record);
    return found;
}

// True when (x, y) lies on the source's circle; then *stepLimit is its step limit.
bool OnCircle(const ArcSource& source, double* stepLimit, double y, double x) {
    const double distance = DistanceSquared(x, y, source.centreX, source.centreY);
    if (distance < source.innerLimit || distance >= source.outerLimit) return false;
    *stepLimit = source.stepLimit;
    return true;
}

bool SameCircle(const ArcSource& a, const ArcSource& b) {
    return a.centreX == b.centreX && a.centreY == b.centreY && a.radius == b.radius;
}

// The element buffer's contour as a record appended to `records`; nothing
// when the buffer holds no element or the copy is refused.
void StoreContour(const CNCVector& layer, const ContourElements& buffer, std::vector<ContourRecord>& records,
                  const Path& path, const ContourState& state) {
    if (!buffer.buffer || buffer.count < 1) return;
    auto* elements = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(buffer.bytesUsed)));
    if (!elements) return;
    std::memcpy(elements, buffer.buffer, buffer.bytesUsed);
    int32_t bounds[4] = {};
    PathBounds(path, bounds);
    ContourRecord record{};
    record.elementCount = buffer.count;
    record.elements = elements;
    record.minX = static_cast<int32_t>(std::trunc(bounds[0] / kUnitsPerDot + layer.PathOffsetX));
    record.minY = static_cast<int32_t>(std::trunc(bounds[1] / kUnitsPerDot + layer.PathOffsetY));
    record.maxX = static_cast<int32_t>(std::trunc(bounds[2] / kUnitsPerDot + layer.PathOffsetX));
    record.maxY = static_cast<int32_t>(std::trunc(bounds[3] / kUnitsPerDot + layer.PathOffsetY));
    record.closed = 1;
    record.byteLength = static_cast<int32_t>(buffer.bytesUsed);
    record.lastElementOffset = buffer.lastOffset;
    record.state = state;
    records.push_back(record);
}

// Whether a path is converted last point first.  Without a direction
// setting an ordinary path ends with a false orientation, and a cut-layer
// path by its depth; with one, the depth's parity and the board side decide.
bool ShouldReverse(int32_t direction, bool cutLayer, bool bottomSide, int32_t depth, bool oriented) {
    if (direction != 0) {
        const bool matches = (depth % 2 == 0) == oriented;
        return bottomSide ? !matches : matches;
    }
    if (cutLayer) return depth > 0 ? !oriented : oriented;
    return oriented;
}

// The paths in blocks for worker threads, converted last first: block b
// spans the paths from ends[b + 1] up to ends[b], and the blocks follow each
// other downward (ends[0] is the path count, the last end 0).
std::vector<size_t> BlocksLastFirst(const Paths& paths) {
    std::vector<size_t> ends = {paths.size()};
    for (size_t i = paths.size(), points = 0; i-- > 1;) {
        points += paths[i].size();
        if (points >= kContourBlockPoints) {
            ends.push_back(i);
            points = 0;
        }
    }
    if (ends.back() != 0) ends.push_back(0);
    return ends;
}

// The polyline record of a path (its points a tracked block the record
// owns); false when the block is refused.
bool MakePolylineContour(const CNCVector& layer, const Path& path, bool closed, PolylineContour& record) {
    const size_t n = path.size();
    const size_t count = closed ? n + 1 : n;
    if (count > static_cast<size_t>(INT_MAX / 16)) return false;
    auto* points = static_cast<double*>(TrackedAlloc(static_cast<int>(count * 2 * sizeof(double))));
    if (!points) return false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (size_t i = 0; i < count; ++i) {
        const DotPoint p = DotsOf(path[i % n]);
        points[2 * i] = p.x;
        points[2 * i + 1] = p.y;
        if (i == 0 || p.x < minX) minX = p.x;
        if (i == 0 || p.x > maxX) maxX = p.x;
        if (i == 0 || p.y < minY) minY = p.y;
        if (i == 0 || p.y > maxY) maxY = p.y;
    }
    auto round = [](double v) { return static_cast<int32_t>(std::floor(v + 0.5)); };
    record = PolylineContour{};
    record.points = points;
    record.pointCount = static_cast<int32_t>(count);
    record.left = round(minX + layer.PathOffsetX);
    record.top = round(maxY + layer.PathOffsetY);
    record.right = round(maxX + layer.PathOffsetX);
    record.bottom = round(minY + layer.PathOffsetY);
    return true;
}

// A new contour list of the paths.  Null when the list cannot be made.
Tarray* NewContourList(CNCVector& layer, const Paths& paths, bool bottomSide) {
    const int32_t direction = ContourDirection.load(std::memory_order_relaxed);
    // The cut layer: its contours are enabled by depth and kept as lines.
    const bool cutLayer = layer.Mode == 2;
    NestingRecord* depths = nullptr;
    int32_t zmax = 0;
    if ((cutLayer || direction != 0) && !ComputeNestingDepths(paths, &depths, &zmax))
        DebugPrintf("PolyVector[%i]-contour-to-path: no room for the nesting depths, all taken as 0\n",
                    layer.ToolNumber);
    const int growStep = paths.size() < static_cast<size_t>(INT_MAX) ? static_cast<int>(paths.size()) + 1 : INT_MAX;
    auto* list = new Tarray(sizeof(ContourRecord), 1, growStep);
    if (list->Capacity() == 0) {
        delete list;
        TrackedFree(&depths);
        return nullptr;
    }

    const std::vector<size_t> ends = BlocksLastFirst(paths);
    const size_t blocks = ends.size() - 1;
    std::vector<std::vector<ContourRecord>> records(blocks);
    std::vector<char> refused(blocks, 0);
    const ArcSourceCopy arcs(layer.SourceList);
    mivra::workers::ParallelFor(blocks, [&](size_t b) {
        ContourElements elements;
        Path reversedCopy;
        // Filled on this thread and moved in at the end: the blocks' lists
        // lie side by side, and growing them in place from many threads
        // would share their cache lines.
        std::vector<ContourRecord> blockRecords;
        for (size_t i = ends[b]; i-- > ends[b + 1];) {
            // Without the depths every path counts as outermost.
            const int32_t depth = depths ? depths[i].depth : 0;
            const bool reverse = ShouldReverse(direction, cutLayer, bottomSide, depth, PathOrientation(paths[i]));
            if (reverse) CopyPathReversed(paths[i], reversedCopy);
            const Path& source = reverse ? reversedCopy : paths[i];
            const auto index = static_cast<int32_t>(i);
            if (cutLayer) {
                const uint8_t on = depth == 0 || (depth == zmax && zmax > 1);
                PathToLines(layer, elements, blockRecords, source, on, reverse, index, depth);
            } else {
                PathToLinesAndArcs(layer, arcs, elements, blockRecords, source, index, reverse);
            }
        }
        records[b] = std::move(blockRecords);
        refused[b] = elements.refused ? 1 : 0;
    });
    list->Lock();
    for (std::vector<ContourRecord>& block : records)
        for (ContourRecord& record : block)
            if (!list->Put(&record, static_cast<uint64_t>(list->Count()) + 1)) TrackedFree(&record.elements);
    list->Unlock();
    if (std::find(refused.begin(), refused.end(), 1) != refused.end()) layer.OutOfMemory = 1;
    TrackedFree(&depths);
    return list;
}

// Builds the list outside the vector-swap lock and puts it in place of
// *member under it, so that a drawing pass sees the old list or the new one
// whole and waits only for the exchange.
void ReplaceContours(CNCVector& layer, Tarray* CNCVector::*member, const Paths& paths, bool bottomSide) {
    const auto start = std::chrono::steady_clock::now();
    Tarray* list = NewContourList(layer, paths, bottomSide);
    LockVectorSwap();
    Tarray* old = layer.*member;
    layer.*member = list;
    UnlockVectorSwap();
    CNCVector::FreeContourRecords(&old);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    DebugPrintf("PolyVector[%i]-contour-to-path: [%i ms] (%i)\n", layer.ToolNumber,
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                static_cast<int>(paths.size()));
}

}  // namespace

void ContoursToPaths(CNCVector& layer, const Paths& paths, bool bottomSide) {
    ReplaceContours(layer, &CNCVector::ContourList, paths, bottomSide);
}

void ContoursToPathsAlt(CNCVector& layer, const Paths& paths, bool bottomSide) {
    ReplaceContours(layer, &CNCVector::IpdContours, paths, bottomSide);
}

ContourElements::~ContourElements() {
    TrackedFree(&buffer);
    TrackedFree(&run_);
}

double* ContourElements::RunRoom(size_t points) {
    if (points <= runPoints_) return run_;
    TrackedFree(&run_);
    runPoints_ = 0;
    run_ = static_cast<double*>(TrackedAlloc(static_cast<int>(points * 2 * sizeof(double))));
    if (run_) runPoints_ = points;
    return run_;
}

bool ContourElements::MakeRoom(uint32_t bytes) {
    if (bytesUsed + bytes <= capacity) return true;
    if (!GrowElementBlock(buffer, capacity)) {
        refused = true;
        return false;
    }
    return bytesUsed + bytes <= capacity;
}

void ContourElements::Clear() {
    lastOffset = 0;
    bytesUsed = 0;
    count = 0;
}

void PathToLines(const CNCVector& layer, ContourElements& elements, std::vector<ContourRecord>& records,
                 const Path& path, uint8_t on, uint8_t reversed, int32_t pathIndex, int32_t nestingDepth) {
    elements.Clear();
    const size_t n = path.size();
    if (n == 0) return;
    for (size_t i = 0; i < n; ++i) {
        const DotPoint a = DotsOf(path[i]);
        const DotPoint b = DotsOf(path[(i + 1) % n]);
        EmitLine(layer, elements, a.x, a.y, b.x, b.y);
    }
    ContourState state{};
    state.on = on;
    state.nestingDepth = nestingDepth;
    state.pathIndex = pathIndex;
    state.reversed = reversed;
    StoreContour(layer, elements, records, path, state);
    elements.Clear();
}

void PathToLinesAndArcs(const CNCVector& layer, const ArcSourceCopy& arcs, ContourElements& elements,
                        std::vector<ContourRecord>& records, const Path& path, int32_t pathIndex, uint8_t reversed) {
    elements.Clear();
    const size_t n = path.size();
    if (n == 0 || n > static_cast<size_t>(INT_MAX / 16 - 8)) return;
    // The walk puts at most n + 1 points into one run.
    double* run = elements.RunRoom(n + 8);
    if (!run) return;
    double stepLimit = 0;
    auto onCircle = [&](int32_t key, DotPoint p) { return arcs.PointOn(key, &stepLimit, p.y, p.x); };

    // Start where the path leaves the first point's circle, so that a run of
    // arc points is not cut where the path wraps around.
    size_t start = 0;
    const int32_t firstKey = path[0].Tag2;
    for (size_t i = 1; i < n; ++i) {
        if (path[i].Tag2 != firstKey && !onCircle(firstKey, DotsOf(path[i]))) {
            start = i;
            break;
        }
    }

    const DotPoint first = DotsOf(path[start]);
    DotPoint prev = first;
    DotPoint runStart = first;
    bool pendingLine = false;
    int32_t current = path[start].Tag2;
    if (!onCircle(current, first)) current = 0;
    int32_t runLength = 0;
    auto append = [&](DotPoint p) {
        run[2 * runLength] = p.x;
        run[2 * runLength + 1] = p.y;
        ++runLength;
    };
    auto line = [&](DotPoint a, DotPoint b) { EmitLine(layer, elements, a.x, a.y, b.x, b.y); };
    // Ends the run: an arc of three points or more, else a line.
    auto flush = [&]() {
        if (runLength >= 3) {
            EmitArc(layer, arcs, elements, runLength, current, 0, run, runStart.x, runStart.y, prev.x, prev.y);
        } else if (runLength > 0) {
            line(runStart, prev);
        }
        const bool wasEmpty = runLength == 0;
        runLength = 0;
        return wasEmpty;
    };
    if (current != 0) {
        append(first);
    } else {
        pendingLine = true;
    }

    for (size_t j = start + 1; j <= start + n; ++j) {
        const MvVCalcBIB::IntPoint& point = path[j % n];
        const DotPoint q = DotsOf(point);
        int32_t key = point.Tag2;
        if (arcs.Same(key, current) || onCircle(current, q)) key = current;
        if (!onCircle(key, q)) key = 0;

        bool newArc = false;
        if (key == 0) {
            flush();
            line(prev, q);
            runStart = q;
            current = 0;
            pendingLine = true;
        } else if (key == current) {
            if (pendingLine) {
                line(runStart, prev);
                pendingLine = false;
            }
            if (runLength == 0) {
                line(runStart, prev);
                runStart = q;
            }
            if (runLength > 0 && DistanceSquared(prev.x, prev.y, q.x, q.y) > stepLimit) {
                newArc = true;
            } else {
                append(q);
            }
        } else {
            newArc = true;
        }
        if (newArc) {
            if (flush() && pendingLine) {
                line(runStart, prev);
                pendingLine = false;
            }
            line(prev, q);
            runStart = q;
            current = key;
            append(q);
        }
        prev = q;
    }
    if (flush() && pendingLine) line(runStart, prev);

    ContourState state{};
    state.pathIndex = pathIndex;
    state.reversed = reversed;
    StoreContour(layer, elements, records, path, state);
    elements.Clear();
}

bool EmitLine(const CNCVector& layer, ContourElements& elements, double startX, double startY, double endX,
              double endY) {
    if (startX == endX && startY == endY) return true;
    if (!elements.MakeRoom(kLineTotal)) return false;
    const LineRecord record{startX + layer.PathOffsetX, startY + layer.PathOffsetY, endX + layer.PathOffsetX,
                            endY + layer.PathOffsetY, 0};
    elements.lastOffset = static_cast<int32_t>(elements.bytesUsed);
    WriteLineElement(elements.buffer + elements.bytesUsed, record);
    elements.bytesUsed += kLineTotal;
    ++elements.count;
    return true;
}

bool EmitArc(const CNCVector& layer, const ArcSourceCopy& arcs, ContourElements& elements, int32_t count, int32_t key,
             int32_t depth, const double* points, double startX, double startY, double endX, double endY) {
    const int32_t middle = count / 2;
    const double middleX = points[2 * middle];
    const double middleY = points[2 * middle + 1];
    if (!elements.MakeRoom(kArcTotal)) return false;
    ArcSource source;
    if (!arcs.Read(key, &source)) return false;

    // Two arcs meeting at the middle point; the second one's result.
    auto split = [&]() {
        EmitArc(layer, arcs, elements, middle + 1, key, depth + 1, points, startX, startY, middleX, middleY);
        return EmitArc(layer, arcs, elements, count - middle, key, depth + 1, points + 2 * middle, middleX, middleY,
                       endX, endY);
    };
    if (count >= 5 && startX == endX && startY == endY && depth < kClosedRunSplits) return split();

    const double chordSquared = DistanceSquared(startX, startY, endX, endY);
    if (std::sqrt(chordSquared) < 0.5 || count == 2) {
        if (count < 3) {
            EmitLine(layer, elements, startX, startY, endX, endY);
        } else {
            for (int32_t i = 0; i + 1 < count; ++i)
                EmitLine(layer, elements, points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3]);
            EmitLine(layer, elements, points[2 * count - 2], points[2 * count - 1], endX, endY);
        }
        return true;
    }

    const double startAngle = -std::atan2(startY - source.centreY, startX - source.centreX);
    const double endAngle = -std::atan2(endY - source.centreY, endX - source.centreX);
    double sweep = startAngle - endAngle;
    if (sweep < 0) sweep += 2 * kPi;
    const bool halfTurn = sweep >= kPi;
    // The middle point lies on the longer of the two arcs from start to end
    // when it sees the chord under an acute angle.
    const double sides =
        DistanceSquared(startX, startY, middleX, middleY) + DistanceSquared(endX, endY, middleX, middleY);
    const bool large = chordSquared < sides;
    if (large || (sweep > kPi - kHalfTurnBand && sweep < kPi + kHalfTurnBand) ||
        std::fabs(chordSquared - sides) < kLargeArcMargin) {
        if (count == 2) {
            EmitLine(layer, elements, startX, startY, endX, endY);
            return false;
        }
        return split();
    }

    ArcRecord arc{};
    arc.startX = startX + layer.PathOffsetX;
    arc.startY = startY + layer.PathOffsetY;
    arc.endX = endX + layer.PathOffsetX;
    arc.endY = endY + layer.PathOffsetY;
    arc.centreX = source.centreX + layer.PathOffsetX;
    arc.centreY = source.centreY + layer.PathOffsetY;
    arc.startAngle = startAngle;
    arc.endAngle = endAngle;
    arc.counterClockwise = halfTurn ? 0 : 1;
    arc.radius = source.radius;
    elements.lastOffset = static_cast<int32_t>(elements.bytesUsed);
    WriteArcElement(elements.buffer + elements.bytesUsed, arc);
    elements.bytesUsed += kArcTotal;
    ++elements.count;
    return true;
}

bool GetArcSource(const CNCVector& layer, int32_t key, ArcSource* source) {
    return layer.SourceList && ReadArcSource(layer.SourceList, key, source);
}

ArcSourceCopy::ArcSourceCopy(const Tarray* registry) : registry_(registry) {
    if (!registry) return;
    Tarray* list = const_cast<Tarray*>(registry);
    list->Lock();
    // Read in chunks on worker threads while the lock keeps writers out.
    const size_t count = static_cast<size_t>(std::max(list->Count(), 0));
    records_.resize(count);
    std::atomic<size_t> readable{count};
    mivra::workers::ParallelFor((count + kArcCopyChunk - 1) / kArcCopyChunk, [&](size_t c) {
        ArcSourceRecord record{};
        for (size_t i = c * kArcCopyChunk; i < std::min(count, (c + 1) * kArcCopyChunk); ++i) {
            if (!list->GetAt(static_cast<int>(i), &record)) {
                size_t known = readable.load();
                while (i < known && !readable.compare_exchange_weak(known, i)) {
                }
                break;
            }
            records_[i] = ArcSourceOf(record);
        }
    });
    records_.resize(readable.load());
    list->Unlock();
}

bool ArcSourceCopy::Read(int32_t key, ArcSource* source) const {
    // Key 0 (a point of no arc) names no record: answered without the
    // registry's lock, which the conversion's threads would otherwise take
    // for nearly every point of a path without arcs.
    if (!registry_ || key < 1) return false;
    if (static_cast<size_t>(key) <= records_.size()) {
        *source = records_[static_cast<size_t>(key) - 1];
        return true;
    }
    return ReadArcSource(registry_, key, source);
}

bool ArcSourceCopy::PointOn(int32_t key, double* stepLimit, double y, double x) const {
    ArcSource source;
    return Read(key, &source) && OnCircle(source, stepLimit, y, x);
}

bool ArcSourceCopy::Same(int32_t keyA, int32_t keyB) const {
    if (!registry_ || keyA == 0 || keyB == 0) return false;
    if (keyA == keyB) return true;
    ArcSource a, b;
    return Read(keyA, &a) && Read(keyB, &b) && SameCircle(a, b);
}

bool PathsToContourArray(CNCVector& layer, const Paths& paths, Tarray** list, bool closed) {
    if (paths.empty()) return true;
    if (!*list) {
        const int growStep = paths.size() < static_cast<size_t>(INT_MAX) ? static_cast<int>(paths.size()) + 1 : INT_MAX;
        auto* created = new Tarray(sizeof(PolylineContour), 1, growStep);
        if (created->Capacity() == 0) {
            delete created;
            return false;
        }
        *list = created;
    }
    // The records are made in blocks on worker threads and put in the
    // paths' order (last first); a block stops at a refused path, and the
    // list then ends before it, as when the paths are taken one by one.
    const std::vector<size_t> ends = BlocksLastFirst(paths);
    const size_t blocks = ends.size() - 1;
    std::vector<std::vector<PolylineContour>> made(blocks);
    std::vector<char> refused(blocks, 0);
    mivra::workers::ParallelFor(blocks, [&](size_t b) {
        // Filled on this thread and moved in (the blocks' lists lie side by side).
        std::vector<PolylineContour> records;
        PolylineContour record;
        for (size_t i = ends[b]; i-- > ends[b + 1];) {
            if (paths[i].empty()) continue;
            if (!MakePolylineContour(layer, paths[i], closed, record)) {
                refused[b] = 1;
                break;
            }
            records.push_back(record);
        }
        made[b] = std::move(records);
    });
    bool complete = true;
    Tarray& contours = **list;
    for (size_t b = 0; b < blocks; ++b) {
        for (PolylineContour& record : made[b]) {
            if (complete && contours.Put(&record, static_cast<uint64_t>(contours.Count()) + 1)) continue;
            complete = false;
            TrackedFree(&record.points);
        }
        if (refused[b]) complete = false;
    }
    return complete;
}
