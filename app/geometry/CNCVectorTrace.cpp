// Tracing of a vector layer's raster into point chains, and the Photoplot
// step that leads to it.

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/core/WorkerSlots.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/geometry/WalkGroups.h"

namespace {

struct Step {
    int dx;
    int dy;
};

// Neighbour steps, x to the right and y downwards; a lower number is the next
// step clockwise on the screen.
constexpr Step kDirections[8] = {{-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};

// First direction tried after a move (dx, dy), indexed by dx + 3 dy + 4.
constexpr int kClockwiseStart[9] = {1, 2, 2, 0, 7, 4, 7, 6, 5};
constexpr int kCounterClockwiseStart[9] = {3, 4, 5, 2, 3, 6, 1, 0, 7};

bool Within(ChainPoint a, ChainPoint b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}

void UniteBounds(ChainRecord* into, const ChainRecord& other) {
    into->minX = std::min(into->minX, other.minX);
    into->minY = std::min(into->minY, other.minY);
    into->maxX = std::max(into->maxX, other.maxX);
    into->maxY = std::max(into->maxY, other.maxY);
}

bool SingleWorker() {
    auto& slots = mivra::workers::SharedSlots();
    std::lock_guard<std::mutex> hold(slots.lock);
    return slots.limit <= 1;
}

ChainPoint* NewPointBlock(int64_t points) {
    if (points <= 0 || points * static_cast<int64_t>(sizeof(ChainPoint)) > INT32_MAX - 64) return nullptr;
    return static_cast<ChainPoint*>(TrackedAlloc(static_cast<int>(points * sizeof(ChainPoint))));
}

}  // namespace

bool CNCVector::TraceRaster(void* progressToken) {
    if (RasterBits.IsNull()) return false;
    // The visited mask and the walk buffer are the tracer's scratch: made
    // for each trace (or with the raster) and released after it, so that a
    // layer keeps only its raster and its chains and a trace starts with
    // nothing visited.
    if (VisitedMask.IsNull() && !VisitedMask.Create(RasterWidth, RasterHeight, RasterStride)) {
        OutOfMemory = 1;
        return false;
    }
    if (!WalkPointBuffer) AllocPointBuffer();
    ResetPointBuffer();
    FreeChainList();
    AlwaysContinue(this, 0, progressToken);
    CleanUpRaster();
    LastChainKeyLo = 0;
    LastChainKeyHi = 0;
    ScanRaster(progressToken);
    VisitedMask.Reset();
    TrackedFree(&WalkPointBuffer);
    WalkPointCapacity = 0;
    return true;
}

// A single background pixel with ink above, below and to the left and ink to
// its right becomes ink.  The two outermost rows and columns stay as they are.
// A pixel turned to ink is never a neighbour a remaining candidate reads (a
// candidate needs its four neighbours to be ink already, and it is not), so
// every decision reads the raster as it was and the rows can be cleaned in
// any order: bands of rows run on worker threads, first the even bands, then
// the odd ones, so that no two threads touch neighbouring rows at once.
void CNCVector::CleanUpRaster() {
    const int first = 2, last = RasterHeight - 3;
    if (last < first) return;
    const int rows = std::max(2, TraceBandRows);
    const size_t bands = static_cast<size_t>((last - first) / rows + 1);
    for (size_t parity = 0; parity < 2; ++parity)
        mivra::workers::ParallelFor((bands + 1 - parity) / 2, [&](size_t i) {
            const int top = first + static_cast<int>(2 * i + parity) * rows;
            CleanUpRows(top, std::min(last, top + rows - 1));
        });
}

void CNCVector::CleanUpRows(int top, int bottom) {
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* row = RasterBits.Row(y);
        int x = 2;
        while (x <= RasterWidth - 3) {
            const uint8_t byte = row[x >> 3];
            if (byte == 0x00 || byte == 0xFF) {
                x = (x | 7) + 1;
                continue;
            }
            if (IsInk(x, y) || !IsInk(x + 1, y)) {
                x += 1;
                continue;
            }
            if (IsInk(x, y + 1) && IsInk(x, y - 1) && IsInk(x - 1, y)) RasterBits.SetPixel(x, y, false);
            x += 2;
        }
    }
}

// The scan walks from every edge pixel not yet visited, row by row.  Which
// pixels it looks at does not depend on what is visited: a visited pixel
// always has a background neighbour (a walk steps only onto ink beside
// background), so it is never one whose surroundings are all ink.  The
// pixels that start walks when not yet visited are therefore searched for in
// bands of rows on worker threads.  A walk reads and marks only edge pixels
// joined to its start, so the starts are split into groups whose walks never
// meet (WalkStartGroups); the groups are walked on worker threads, each in
// scan order, and their chains are stored in scan order on this thread,
// exactly as one pass over the raster would store them.
void CNCVector::ScanRaster(void* progressToken) {
    const int first = 1, last = RasterHeight - 2;
    if (last < first) return;
    const int rows = std::max(1, TraceBandRows);
    const size_t bands = static_cast<size_t>((last - first) / rows + 1);
    // Per band: the start columns, row after row, and where each row ends.
    std::vector<std::vector<int32_t>> starts(bands), rowEnds(bands);
    std::atomic<bool> noRoom{false};
    mivra::workers::ParallelFor(bands, [&](size_t b) {
        const int top = first + static_cast<int>(b) * rows;
        try {
            // Found into vectors of this thread's own: the bands' vectors lie
            // side by side, and growing them in place from many threads
            // would share their cache lines.
            std::vector<int32_t> bandStarts, bandRowEnds;
            FindWalkStarts(top, std::min(last, top + rows - 1), bandStarts, bandRowEnds);
            starts[b] = std::move(bandStarts);
            rowEnds[b] = std::move(bandRowEnds);
        } catch (const std::bad_alloc&) {
            // No room for the band's starts: its walks are left out, as a
            // walk whose point buffer cannot grow ends, and the layer says so.
            std::vector<int32_t>().swap(starts[b]);
            std::vector<int32_t>().swap(rowEnds[b]);
            noRoom.store(true, std::memory_order_relaxed);
        }
    });
    // A band without its starts leaves its rows out of the groups' links:
    // then, and when the groups find no room, one walker takes all starts.
    // So it does under a worker limit of 1, where no thread could take a
    // group and the split would only add its passes over the raster.
    if (noRoom.load() || SingleWorker() || !WalkGroupsApart(starts, rowEnds, first, rows, progressToken))
        WalkBandsInOrder(starts, rowEnds, first, rows, progressToken);
    if (noRoom.load()) OutOfMemory = 1;
}

void CNCVector::WalkBandsInOrder(std::vector<std::vector<int32_t>>& starts, std::vector<std::vector<int32_t>>& rowEnds,
                                 int first, int rows, void* progressToken) {
    for (size_t b = 0; b < starts.size(); ++b) {
        const int top = first + static_cast<int>(b) * rows;
        size_t next = 0;
        for (size_t r = 0; r < rowEnds[b].size(); ++r) {
            const int y = top + static_cast<int>(r);
            for (const size_t end = static_cast<size_t>(rowEnds[b][r]); next < end; ++next)
                if (!IsVisited(starts[b][next], y)) StartWalks(starts[b][next], y);
            if ((y & 15) == 15) AlwaysContinue(this, (y * 100 + 100) / (RasterHeight - 1), progressToken);
        }
        std::vector<int32_t>().swap(starts[b]);
        std::vector<int32_t>().swap(rowEnds[b]);
    }
}

// False, with nothing visited or stored, when a group finds no room.
bool CNCVector::WalkGroupsApart(const std::vector<std::vector<int32_t>>& starts,
                                const std::vector<std::vector<int32_t>>& rowEnds, int first, int rows,
                                void* progressToken) {
    WalkGroups groups;
    std::vector<std::vector<WalkedChain>> walked(static_cast<size_t>(std::clamp(TraceWalkGroups, 1, 64)));
    try {
        std::vector<BandWalkStarts> bands(starts.size());
        for (size_t b = 0; b < bands.size(); ++b)
            bands[b] = {first + static_cast<int>(b) * rows, &starts[b], &rowEnds[b]};
        groups = WalkStartGroups(RasterBits, bands, static_cast<int>(walked.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::atomic<bool> refused{false};
    mivra::workers::ParallelFor(walked.size(), [&](size_t g) {
        if (refused.load(std::memory_order_relaxed)) return;
        bool done = false;
        // The chains go into a list of this thread's own first (the groups'
        // lists lie side by side).
        std::vector<WalkedChain> chains;
        try {
            done = WalkGroup(groups, g, starts, rowEnds, first, rows, chains);
        } catch (const std::bad_alloc&) {
        }
        walked[g] = std::move(chains);
        if (!done) refused.store(true, std::memory_order_relaxed);
    });
    if (refused.load()) {
        for (auto& chains : walked)
            for (WalkedChain& chain : chains) TrackedFree(&chain.points);
        VisitedMask.Fill(false);
        return false;
    }
    StoreWalkedChains(walked, progressToken);
    return true;
}

// Group g walks from each of its starts not yet visited, in scan order, and
// keeps each walk's points in a block of the chain's size; false when its
// walk buffer is refused or cannot grow.
bool CNCVector::WalkGroup(const WalkGroups& groups, size_t g, const std::vector<std::vector<int32_t>>& starts,
                          const std::vector<std::vector<int32_t>>& rowEnds, int first, int rows,
                          std::vector<WalkedChain>& walked) {
    constexpr uint32_t kFirstWalkBytes = 32768;
    Walk walk;
    walk.points = static_cast<ChainPoint*>(TrackedAlloc(static_cast<int>(kFirstWalkBytes + 16)));
    if (!walk.points) return false;
    walk.capacity = kFirstWalkBytes;
    // Freed however the walks end (a refused record throws).
    struct Release {
        Walk& walk;
        ~Release() { TrackedFree(&walk.points); }
    } release{walk};
    for (size_t b = 0; b < starts.size(); ++b) {
        if (((groups.present[b] >> g) & 1u) == 0) continue;
        const uint8_t* labels = groups.groupOf[b].data();
        const size_t count = groups.groupOf[b].size();
        size_t r = 0;
        for (size_t next = 0;; ++next) {
            const void* found = std::memchr(labels + next, static_cast<int>(g), count - next);
            if (!found) break;
            next = static_cast<size_t>(static_cast<const uint8_t*>(found) - labels);
            while (static_cast<size_t>(rowEnds[b][r]) <= next) ++r;
            const ChainPoint start{starts[b][next], first + static_cast<int>(b) * rows + static_cast<int>(r)};
            if (IsVisited(start.x, start.y)) continue;
            for (bool clockwise : {true, false}) {
                walk.x = walk.prevX = start.x;
                walk.y = walk.prevY = start.y;
                walk.bytes = 0;
                walk.count = 0;
                while (StepWalk<true>(walk, clockwise)) {
                }
                if (walk.refused) return false;
                if (walk.count < 2) continue;
                walked.push_back({start, clockwise, walk.bytes, nullptr, walk.count});
                ChainPoint* points = NewPointBlock(static_cast<int64_t>(walk.count) + 2);
                if (points) std::memcpy(points, walk.points, sizeof(ChainPoint) * static_cast<size_t>(walk.count));
                walked.back().points = points;
            }
        }
    }
    return true;
}

// Every start walks at most once, clockwise first, so the chains go into
// the list in the order of their starts in the scan.
void CNCVector::StoreWalkedChains(std::vector<std::vector<WalkedChain>>& walked, void* progressToken) {
    struct Stored {
        uint64_t order;
        uint32_t group;
        uint32_t index;
    };
    std::vector<Stored> order;
    for (size_t g = 0; g < walked.size(); ++g)
        for (size_t i = 0; i < walked[g].size(); ++i) {
            const WalkedChain& chain = walked[g][i];
            order.push_back({(ChainKeyOf(chain.start) << 1) | (chain.clockwise ? 0u : 1u), static_cast<uint32_t>(g),
                             static_cast<uint32_t>(i)});
        }
    std::sort(order.begin(), order.end(), [](const Stored& a, const Stored& b) { return a.order < b.order; });
    int reportedRow = 0;
    for (const Stored& stored : order) {
        const WalkedChain& chain = walked[stored.group][stored.index];
        for (; reportedRow < chain.start.y; ++reportedRow)
            if ((reportedRow & 15) == 15)
                AlwaysContinue(this, (reportedRow * 100 + 100) / (RasterHeight - 1), progressToken);
        WalkClockwise = chain.clockwise ? 1 : 0;
        // A block refused to the walk leaves the chain out, as storing it would.
        if (chain.points) StoreChainPoints(ChainList, chain.points, chain.count, WalkClockwise, chain.bytes);
    }
}

void CNCVector::FindWalkStarts(int top, int bottom, std::vector<int32_t>& starts, std::vector<int32_t>& rowEnds) const {
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* above = RasterBits.Row(y - 1);
        const uint8_t* row = RasterBits.Row(y);
        const uint8_t* below = RasterBits.Row(y + 1);
        int x = 1;
        while (x <= RasterWidth - 2) {
            if (row[x >> 3] == 0xFF) {
                x = (x | 7) + 1;
                continue;
            }
            if (!IsInk(x, y)) {
                x += 1;
                continue;
            }
            const int left = (x - 1) >> 3, here = x >> 3, right = (x + 1) >> 3;
            if ((above[left] | above[here] | above[right] | row[left] | row[here] | row[right] | below[left] |
                 below[here] | below[right]) == 0) {
                x = (x | 7) + 1;
                continue;
            }
            // With ink all around, neither walk can take a step.
            if (!IsInk(x - 1, y - 1) || !IsInk(x, y - 1) || !IsInk(x + 1, y - 1) || !IsInk(x - 1, y) ||
                !IsInk(x + 1, y) || !IsInk(x - 1, y + 1) || !IsInk(x, y + 1) || !IsInk(x + 1, y + 1)) {
                starts.push_back(x);
            }
            x += 1;
        }
        rowEnds.push_back(static_cast<int32_t>(starts.size()));
    }
}

void CNCVector::StartWalks(int x, int y) {
    Walk walk = OwnWalk();
    for (bool clockwise : {true, false}) {
        walk.x = walk.prevX = x;
        walk.y = walk.prevY = y;
        walk.bytes = 0;
        walk.count = 0;
        while (StepWalk<false>(walk, clockwise)) {
        }
        if (walk.count >= 2) {
            KeepOwnWalk(walk);
            WalkClockwise = clockwise ? 1 : 0;
            StoreChain(ChainList);
        }
    }
    KeepOwnWalk(walk);
    ResetPointBuffer();
}

CNCVector::Walk CNCVector::OwnWalk() const {
    Walk walk;
    walk.x = WalkX;
    walk.y = WalkY;
    walk.prevX = PrevX;
    walk.prevY = PrevY;
    walk.points = WalkPointBuffer;
    walk.bytes = WalkPointBytes;
    walk.capacity = WalkPointCapacity;
    walk.count = WalkPointCount;
    return walk;
}

void CNCVector::KeepOwnWalk(const Walk& walk) {
    WalkX = walk.x;
    WalkY = walk.y;
    PrevX = walk.prevX;
    PrevY = walk.prevY;
    WalkPointBuffer = walk.points;
    WalkPointBytes = walk.bytes;
    WalkPointCapacity = walk.capacity;
    WalkPointCount = walk.count;
    if (walk.refused) OutOfMemory = 1;
}

bool CNCVector::WalkClockwiseStep() {
    return WalkStep(true);
}

bool CNCVector::WalkStep(bool clockwise) {
    Walk walk = OwnWalk();
    const bool moved = StepWalk<false>(walk, clockwise);
    KeepOwnWalk(walk);
    return moved;
}

// The background bits of the eight neighbours of (x, y), bit d for the
// neighbour in direction d (kDirections); (x, y) lies at least one pixel
// inside the raster.
unsigned CNCVector::NeighbourBackground(int x, int y) const {
    // Pixels x - 1, x and x + 1 of a row as bits 2, 1 and 0.
    const int shift = 13 - ((x - 1) & 7);
    auto three = [&](int row) {
        const uint8_t* bits = RasterBits.Row(row);
        const unsigned word = (static_cast<unsigned>(bits[(x - 1) >> 3]) << 8) | bits[(x + 1) >> 3];
        return (word >> shift) & 7u;
    };
    const unsigned up = three(y - 1), mid = three(y), down = three(y + 1);
    return ((down >> 2) & 1u) | (((down >> 1) & 1u) << 1) | ((down & 1u) << 2) | ((mid & 1u) << 3) | ((up & 1u) << 4) |
           (((up >> 1) & 1u) << 5) | (((up >> 2) & 1u) << 6) | (((mid >> 2) & 1u) << 7);
}

template <bool groupsApart>
bool CNCVector::StepWalk(Walk& walk, bool clockwise) {
    if (walk.x < 1 || walk.y < 1) return false;
    const int move = (walk.x - walk.prevX) + 3 * (walk.y - walk.prevY) + 4;
    int k = clockwise ? kClockwiseStart[move] : kCounterClockwiseStart[move];
    if (walk.x <= RasterWidth - 2 && walk.y <= RasterHeight - 2) {
        // All eight neighbours lie inside: their ink is read once, from
        // three rows, as bit d for direction d.
        const unsigned ink = ~NeighbourBackground(walk.x, walk.y) & 0xFFu;
        for (int tries = 0; tries < 8; ++tries) {
            const int candidate = k;
            k = clockwise ? (k + 7) & 7 : (k + 1) & 7;
            if (((ink >> candidate) & 1u) == 0 || ((ink >> k) & 1u) != 0) continue;
            const int cx = walk.x + kDirections[candidate].dx, cy = walk.y + kDirections[candidate].dy;
            if (!IsVisited(cx, cy)) return MoveWalk<groupsApart>(walk, cx, cy, VisitedMask);
        }
        return false;
    }
    for (int tries = 0; tries < 8; ++tries) {
        const Step candidate = kDirections[k];
        k = clockwise ? (k + 7) & 7 : (k + 1) & 7;
        const Step check = kDirections[k];
        const int cx = walk.x + candidate.dx, cy = walk.y + candidate.dy;
        const int kx = walk.x + check.dx, ky = walk.y + check.dy;
        if (!RasterBits.Contains(cx, cy) || !RasterBits.Contains(kx, ky)) continue;
        if (IsInk(cx, cy) && !IsInk(kx, ky) && !IsVisited(cx, cy))
            return MoveWalk<groupsApart>(walk, cx, cy, VisitedMask);
    }
    return false;
}

template <bool groupsApart>
bool CNCVector::MoveWalk(Walk& walk, int x, int y, Raster1& visited) {
    auto mark = [&visited](int px, int py) {
        uint8_t& byte = visited.Row(py)[px >> 3];
        const auto bit = static_cast<uint8_t>(0x80 >> (px & 7));
        if constexpr (groupsApart)
            std::atomic_ref<uint8_t>(byte).fetch_or(bit, std::memory_order_relaxed);
        else
            byte |= bit;
    };
    walk.prevX = walk.x;
    walk.prevY = walk.y;
    walk.x = x;
    walk.y = y;
    walk.bytes += 8;
    if (walk.bytes >= walk.capacity && !GrowWalkPoints(walk)) return false;
    if (walk.count == 0) {
        walk.points[0] = {walk.prevX, walk.prevY};
        walk.points[1] = {walk.x, walk.y};
        walk.count = 2;
        mark(walk.prevX, walk.prevY);
        mark(walk.x, walk.y);
    } else {
        mark(walk.x, walk.y);
        walk.points[walk.count++] = {walk.x, walk.y};
    }
    return true;
}

bool CNCVector::ReversePoints(ChainRecord* chain) {
    ChainPoint* reversed = NewPointBlock(static_cast<int64_t>(chain->count) + 2);
    if (!reversed) return false;
    std::reverse_copy(chain->points, chain->points + chain->count, reversed);
    TrackedFree(&chain->points);
    chain->points = reversed;
    chain->oriented = 1;
    return true;
}

uint64_t CNCVector::FreeChainKey(uint64_t key) const {
    // A counter value that is itself taken is passed over, so that no chain
    // ever replaces another.
    while (ChainList->Find(key) >= 0) key = NextChainCounterKey();
    return key;
}

bool CNCVector::StoreChain(Tarray* list) {
    if (WalkPointCount <= 0) return false;
    ChainPoint* points = NewPointBlock(static_cast<int64_t>(WalkPointCount) + 2);
    if (!points) return true;
    std::memcpy(points, WalkPointBuffer, sizeof(ChainPoint) * static_cast<size_t>(WalkPointCount));
    StoreChainPoints(list, points, WalkPointCount, WalkClockwise, WalkPointBytes);
    return true;
}

void CNCVector::StoreChainPoints(Tarray* list, ChainPoint* points, int32_t count, uint8_t clockwise, uint32_t bytes) {
    ChainRecord chain{};
    chain.points = points;
    chain.count = count;
    chain.minX = chain.maxX = chain.points[0].x;
    chain.minY = chain.maxY = chain.points[0].y;
    for (int i = 1; i < chain.count; ++i) {
        chain.minX = std::min(chain.minX, chain.points[i].x);
        chain.maxX = std::max(chain.maxX, chain.points[i].x);
        chain.minY = std::min(chain.minY, chain.points[i].y);
        chain.maxY = std::max(chain.maxY, chain.points[i].y);
    }
    ChainMinX = chain.minX;
    ChainMaxX = chain.maxX;
    ChainMinY = chain.minY;
    ChainMaxY = chain.maxY;
    chain.closed = chain.count > 1 && Within(chain.points[chain.count - 1], chain.points[0]);
    chain.oriented = clockwise;
    chain.tag = bytes;
    chain.subList = ChainSubList;

    list->Lock();
    bool joined = false;
    const uint64_t lastKey =
        (static_cast<uint64_t>(static_cast<uint32_t>(LastChainKeyHi)) << 32) | static_cast<uint32_t>(LastChainKeyLo);
    if (!chain.closed && lastKey != 0) {
        ChainRecord previous{};
        if (list->Get(&previous, lastKey) && !previous.closed) joined = !JoinChains(list, &previous, lastKey, &chain);
    }
    if (!joined) {
        uint64_t key = ChainKeyOf(chain.points[0]);
        if (list->Find(key) >= 0) key = FreeChainKey(NextChainCounterKey());
        LastChainKeyLo = static_cast<int32_t>(key & 0xFFFFFFFFu);
        LastChainKeyHi = static_cast<int32_t>(key >> 32);
        if (!chain.oriented) ReversePoints(&chain);
        if (!list->Put(&chain, key)) TrackedFree(&chain.points);
    }
    list->Unlock();
}

bool CNCVector::JoinChains(Tarray* list, ChainRecord* previous, uint64_t previousKey, ChainRecord* added) {
    ChainRecord& p = *previous;
    ChainRecord& n = *added;
    if (p.oriented == n.oriented) {
        ChainRecord* a;
        ChainRecord* b;
        if (n.points[n.count - 1] == p.points[0]) {
            a = &n;
            b = &p;
        } else if (p.points[p.count - 1] == n.points[0]) {
            a = &p;
            b = &n;
        } else {
            return true;
        }
        const int64_t joinedCount = static_cast<int64_t>(a->count) + b->count - 1;
        if (joinedCount + 3 > INT32_MAX / static_cast<int64_t>(sizeof(ChainPoint))) return true;
        auto* grown = static_cast<ChainPoint*>(
            TrackedReserve(a->points, static_cast<unsigned>((a->count + b->count + 2) * sizeof(ChainPoint))));
        if (!grown) return true;
        a->points = grown;
        std::memcpy(a->points + a->count - 1, b->points, sizeof(ChainPoint) * static_cast<size_t>(b->count));
        a->count = static_cast<int32_t>(joinedCount);
        TrackedFree(&b->points);
        if (!a->oriented) ReversePoints(a);
        UniteBounds(a, *b);
        a->closed = a->count >= 2 && a->points[a->count - 1] == a->points[0];
        if (!list->Put(a, previousKey)) TrackedFree(&a->points);
        return false;
    }

    ChainRecord& o = p.oriented ? p : n;
    ChainRecord& u = p.oriented ? n : p;
    bool startToStart = false;
    bool endToEnd = false;
    if (o.points[0] == u.points[0]) startToStart = true;
    if (o.points[o.count - 1] == u.points[u.count - 1]) {
        startToStart = false;
        endToEnd = true;
    }
    if (!startToStart && !endToEnd) return true;
    ChainPoint* block = NewPointBlock(static_cast<int64_t>(u.count) + o.count + 2);
    if (!block) return true;
    ChainPoint* out = block;
    if (startToStart) {
        out = std::reverse_copy(u.points, u.points + u.count, out);
        std::copy(o.points + 1, o.points + o.count, out);
    } else {
        out = std::copy(o.points, o.points + o.count - 1, out);
        std::reverse_copy(u.points, u.points + u.count, out);
    }
    o.count += u.count - 1;
    TrackedFree(&o.points);
    TrackedFree(&u.points);
    o.points = block;
    UniteBounds(&o, u);
    o.closed = o.count >= 2 && Within(o.points[o.count - 1], o.points[0]);
    if (!list->Put(&o, previousKey)) TrackedFree(&o.points);
    return false;
}

bool CNCVector::Photoplot(CNCVector* source, std::atomic<uint8_t>* progress, PhotoplotHost* host) {
    if (PhotoplotBusy.exchange(true)) return true;
    const auto started = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    };
    if (Mode != 0) {
        uint64_t rowId = 0;
        if (host) {
            rowId = host->NewProgressRowId();
            host->ProgressPercent(rowId, 0);
        }
        if (progress) progress->store(0, std::memory_order_relaxed);
        if (host) {
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016" PRIX64, rowId);
            const std::string width = host->FormatToolWidth(ToolWidth);
            char line[1024];
            std::snprintf(line, sizeof line, "Photoplot T%i(%s) ... %s%s ('%s')", ToolNumber - 1, width.c_str(),
                          "\x04\x04\x04\x04", hex, FileTitle.c_str());
            host->ProgressPrint(line);
            host->ProgressPercent(rowId, 0);
            if (source) host->RenderPhotoplotBitmap(*this, source, Mode);
        }
        TraceRaster(nullptr);
        ProcessArcs();
        ProcessLines();
        if (progress) progress->store(100, std::memory_order_relaxed);
        if (host) host->ProgressPercentTime(rowId, 100, elapsedMs());
    }
    DebugPrintf("TOTAL PROCESS TIME: %i MS", elapsedMs());
    return true;
}

int CNCVector::ProcessArcs() {
    CreateArcList();
    return 0;
}

void CNCVector::ProcessLines() {
    if (LinesBusy.exchange(true)) return;
    CreateLineList();
    LinesBusy.store(false);
}

std::optional<PreviewBitmap> CNCVector::MakePreviewBitmap(int width, int height) const {
    constexpr int64_t kMaxPreviewPixels = int64_t{1} << 26;
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxPreviewPixels) return std::nullopt;
    PreviewBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixels.assign(static_cast<size_t>(width) * height, 0);
    FillPreview(width, height, bitmap.pixels.data());
    return bitmap;
}

void CNCVector::FillPreview(int width, int height, uint32_t* pixels) const {
    if (RasterBits.IsNull() || width <= 0 || height <= 0) return;
    std::fill(pixels, pixels + static_cast<size_t>(width) * height, 0u);
    const double sx = static_cast<double>(RasterWidth) / width;
    const double sy = static_cast<double>(RasterHeight) / height;
    auto bound = [](double value, int limit) { return std::clamp(static_cast<int>(value), 0, limit); };
    for (int i = 0; i < height; ++i) {
        const int row0 = bound(i * sy, RasterHeight), row1 = bound((i + 1) * sy, RasterHeight);
        for (int j = 0; j < width; ++j) {
            const int col0 = bound(j * sx, RasterWidth), col1 = bound((j + 1) * sx, RasterWidth);
            const int64_t area = static_cast<int64_t>(row1 - row0) * (col1 - col0);
            int64_t ink = 0;
            for (int y = row0; y < row1; ++y) {
                const uint8_t* row = RasterBits.Row(y);
                int x = col0;
                for (; x < col1 && (x & 7); ++x) ink += IsInk(x, y);
                for (; x + 8 <= col1; x += 8) ink += 8 - std::popcount(row[x >> 3]);
                for (; x < col1; ++x) ink += IsInk(x, y);
            }
            if (ink != 0) {
                const auto v = static_cast<uint32_t>(static_cast<double>(ink) * 253.999 / static_cast<double>(area));
                pixels[static_cast<size_t>(i) * width + j] = v * 0x010101u;
            }
        }
    }
}
