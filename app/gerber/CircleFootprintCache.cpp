#include "app/gerber/CircleFootprintCache.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/SharedLocks.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"

namespace {

constexpr double kTwoPi = 2 * 3.141592653589793;
constexpr int kCacheGrowStep = 100;
// Larger discs would need more boundary points than an int32 table holds
// comfortably; no caller draws them.
constexpr double kLargestDiameter = 1.0e6;

// Guards the cache, the retired list and the use count (re-entrant, as the
// callers may hold it around several calls).
std::recursive_mutex& CacheLock() {
    static std::recursive_mutex lock;
    return lock;
}

Tarray* cache = nullptr;
std::vector<CircleFootprint> retired;
int usesHeld = 0;

// The job-counter lock, as every user of the cache expects, and the cache's
// own lock, which also holds while the job-counter lock does not exist.
class CacheGuard {
public:
    CacheGuard() {
        LockJobCounters();
        CacheLock().lock();
    }
    ~CacheGuard() {
        CacheLock().unlock();
        UnlockJobCounters();
    }
    CacheGuard(const CacheGuard&) = delete;
    CacheGuard& operator=(const CacheGuard&) = delete;
};

uint64_t KeyOf(double diameter) {
    uint64_t key;
    std::memcpy(&key, &diameter, sizeof key);
    return key;
}

void FreeArrays(CircleFootprint& record) {
    TrackedFree(&record.points);
    TrackedFree(&record.buckets);
}

// Takes every record out of the cache; arrays still in use wait on the
// retired list.
void EmptyCache() {
    CircleFootprint record;
    for (int i = 0; i < cache->Count(); ++i) {
        if (!cache->GetAt(i, &record)) continue;
        if (usesHeld > 0) {
            retired.push_back(record);
        } else {
            FreeArrays(record);
        }
    }
    cache->Clear();
}

bool CreateCache() {
    if (!cache) {
        cache = new Tarray(sizeof(CircleFootprint), 1, kCacheGrowStep);
        if (cache->Capacity() == 0) {
            delete cache;
            cache = nullptr;
        }
    }
    return cache != nullptr;
}

struct Cell {
    int32_t x;
    int32_t y;
    double angle;
};

bool AppendPoint(CircleFootprint& record, int& capacity, const Cell& cell) {
    if (record.pointCount >= capacity) {
        int grown = capacity + capacity / 4 + 10;
        void* larger = __farrealloc(record.points, static_cast<int>(sizeof(CircleFootprintPoint)) * grown);
        if (!larger) return false;
        record.points = static_cast<CircleFootprintPoint*>(larger);
        capacity = grown;
    }
    record.points[record.pointCount++] = {cell.x, cell.y, cell.angle};
    return true;
}

// B lies on an inner corner of the cell staircase (on the centre's side of
// the line through A and C) and is left out.
bool IsInnerCorner(const Cell& a, const Cell& b, const Cell& c) {
    int32_t dx = c.x - a.x;
    int32_t dy = c.y - a.y;
    if (dx == 0 || dx < -1 || dx > 1 || dy < -1 || dy > 1) return false;
    int32_t k = dy / dx;
    int64_t b0 = a.y - static_cast<int64_t>(k) * a.x;
    int64_t e = b.y - static_cast<int64_t>(k) * b.x - b0;
    return (e < 0 && -b0 < 0) || (e > 0 && -b0 > 0);
}

void FillBuckets(CircleFootprint& record) {
    const int count = record.bucketCount;
    for (int i = 0; i < count; ++i) record.buckets[i] = -1;
    for (int j = 0; j < record.pointCount; ++j) {
        double angle = record.points[j].angle;
        if (angle >= kTwoPi) angle -= kTwoPi;
        int64_t i = static_cast<int64_t>(std::floor(angle / record.halfStep + 0.5));
        record.buckets[((i % count) + count) % count] = j;
        record.buckets[((i + count - 1) % count + count) % count] = j;
    }
    const int n = record.pointCount;
    for (int j = 0; j < count; ++j) {
        if (record.buckets[j] >= 0) continue;
        for (int pass = 0; pass < 2 && record.buckets[j] < 0; ++pass) {
            double angle = j * record.halfStep + pass * kTwoPi;
            for (int k = 0; k < n; ++k) {
                int next = (k + 1) % n;
                double from = record.points[k].angle;
                double to = record.points[next].angle;
                if (to < from) to += kTwoPi;
                if (angle > from && angle <= to) {
                    record.buckets[j] = (to - angle >= angle - from) ? k : next;
                    break;
                }
            }
        }
        if (record.buckets[j] < 0) record.buckets[j] = 0;
    }
}

// The boundary cells of the disc of diameter d, in order of growing angle,
// leaving out the inner corners of the staircase.
bool BuildFootprint(double diameter, CircleFootprint& record) {
    std::memset(&record, 0, sizeof record);
    const double a = std::asin(1.0 / diameter);
    int64_t steps = static_cast<int64_t>(std::floor(kTwoPi / a + 256 + 0.5)) / 256 * 256;
    record.diameter = diameter;
    record.angleStep = kTwoPi / static_cast<double>(steps);
    record.radius = diameter / 2 - 0.5;
    record.halfStep = record.angleStep / 2;
    int capacity = static_cast<int>(steps) + 10;
    record.points =
        static_cast<CircleFootprintPoint*>(TrackedAlloc(static_cast<int>(sizeof(CircleFootprintPoint)) * capacity));
    if (!record.points) return false;

    Cell history[3];  // A, B and the newest, C
    int distinct = 0;
    Cell start{};
    // The walk meets the start cell again within a little more than one turn.
    for (int64_t k = 0; k <= 3 * steps; ++k) {
        double t = static_cast<double>(k) * record.angleStep;
        Cell cell{static_cast<int32_t>(std::floor(std::cos(t) * record.radius + 0.5)),
                  static_cast<int32_t>(std::floor(std::sin(t) * record.radius + 0.5)), t};
        if (distinct > 0) {
            const Cell& last = history[distinct >= 3 ? 2 : distinct - 1];
            if (cell.x == last.x && cell.y == last.y) continue;
        }
        if (distinct >= 3 && cell.x == start.x && cell.y == start.y) break;
        if (distinct < 2) {
            history[distinct++] = cell;
            continue;
        }
        if (distinct == 2) start = cell;
        if (distinct >= 3) {
            history[0] = history[1];
            history[1] = history[2];
        }
        history[2] = cell;
        distinct = 3;
        if (!IsInnerCorner(history[0], history[1], history[2]) && !AppendPoint(record, capacity, history[1])) {
            TrackedFree(&record.points);
            return false;
        }
    }
    record.bucketCount = static_cast<int32_t>(2 * std::floor(kTwoPi / record.angleStep + 0.5));
    record.buckets = static_cast<int32_t*>(TrackedAlloc(static_cast<int>(sizeof(int32_t)) * record.bucketCount));
    if (!record.buckets || record.pointCount == 0) {
        FreeArrays(record);
        return false;
    }
    FillBuckets(record);
    return true;
}

}  // namespace

bool InitFootprintCache() {
    CacheGuard guard;
    return CreateCache();
}

bool GetRoundFootprint(double diameter, CircleFootprint* destination) {
    std::memset(destination, 0, sizeof *destination);
    if (!(diameter >= 2.0 && diameter <= kLargestDiameter)) return false;
    const uint64_t key = KeyOf(diameter);
    {
        CacheGuard guard;
        if (!CreateCache()) return false;
        if (cache->Get(destination, key)) return true;
    }
    // Built outside the lock, so that other diameters are served meanwhile.
    CircleFootprint built;
    if (!BuildFootprint(diameter, built)) {
        DebugPrintf("error: no memory for the footprint of diameter %.3f\r\n", diameter);
        return false;
    }
    CacheGuard guard;
    if (!CreateCache()) {
        FreeArrays(built);
        return false;
    }
    if (cache->Get(destination, key)) {
        // Another caller stored the same diameter meanwhile.
        FreeArrays(built);
        return true;
    }
    if (!cache->Put(&built, key)) {
        FreeArrays(built);
        std::memset(destination, 0, sizeof *destination);
        return false;
    }
    *destination = built;
    return true;
}

bool ClearFootprintCache(bool rebuild) {
    CacheGuard guard;
    if (!cache) return rebuild ? CreateCache() : false;
    EmptyCache();
    return true;
}

bool FreeFootprintCache() {
    CacheGuard guard;
    if (!cache) return false;
    EmptyCache();
    delete cache;
    cache = nullptr;
    return true;
}

FootprintUse::FootprintUse() {
    std::lock_guard<std::recursive_mutex> guard(CacheLock());
    ++usesHeld;
}

FootprintUse::~FootprintUse() {
    std::lock_guard<std::recursive_mutex> guard(CacheLock());
    if (--usesHeld > 0) return;
    for (CircleFootprint& record : retired) FreeArrays(record);
    retired.clear();
}

int RetiredFootprintCount() {
    std::lock_guard<std::recursive_mutex> guard(CacheLock());
    return static_cast<int>(retired.size());
}
