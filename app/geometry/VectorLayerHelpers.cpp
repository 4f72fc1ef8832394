/*
 * Supplies the vector layers with arc subdivision, a rectangle overlap test, a progress callback
 * that never stops a loop, and the release of lists whose records own memory. The functions are
 * independent of each other; the one piece of shared state is the atomic ArcTolerance, which
 * ArcSegmentCount reads as its size threshold.
 */
#include "app/geometry/VectorLayerHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/VectorLayerRecords.h"

std::atomic<double> ArcTolerance{0.1};

int32_t ArcSegmentCount(int32_t maximumCount, ArcRadius arcRadius, ChordTolerance chordTolerance) {
    const double radius = arcRadius.value;
    const double tolerance = chordTolerance.value;
    if (!(radius > 1.1 * ArcTolerance.load(std::memory_order_relaxed))) return 0;
    // A tolerance beyond the diameter (or not positive) is clamped so that
    // the count stays defined: at least 6, at most the maximum.
    const double ratio = std::clamp((radius - tolerance) / radius, -1.0, 1.0);
    // One segment within the tolerance spans 2 * acos(ratio), so a full turn needs pi /
    // acos(ratio) of them. Radius 10 and tolerance 0.1 give 22.2, plus 3 is 25.2, made even as 24.
    const double raw = std::numbers::pi / std::acos(ratio) + 3;
    int32_t n = raw < 1e9 ? static_cast<int32_t>(raw) & ~1 : maximumCount;  // a tolerance of 0 gives infinity
    if (n > maximumCount) n = maximumCount;
    // Applied last, so 6 wins even over a smaller maximum.
    if (n < 6) n = 6;
    return n;
}

bool RectsOverlap(const TRect& a, const TRect& b) {
    auto inside = [](int32_t x, int32_t y, const TRect& r) {
        return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    };
    auto anyCorner = [&](const TRect& r, const TRect& other) {
        return inside(r.left, r.top, other) || inside(r.right, r.top, other) || inside(r.left, r.bottom, other) ||
               inside(r.right, r.bottom, other);
    };
    if (anyCorner(a, b) || anyCorner(b, a)) return true;
    // Two crossing bars hold none of each other's corners, for example 0..10 by 4..6 and 4..6 by
    // 0..10.
    const bool aSpansBInX = a.left <= b.left && a.right >= b.right;
    const bool aSpansBInY = a.top <= b.top && a.bottom >= b.bottom;
    const bool bSpansAInX = b.left <= a.left && b.right >= a.right;
    const bool bSpansAInY = b.top <= a.top && b.bottom >= a.bottom;
    return (aSpansBInX && bSpansAInY) || (bSpansAInX && aSpansBInY);
}

bool AlwaysContinue(CNCVector*, int, void*) {
    return true;
}

void FreeArrayOfArrays(Tarray* list, bool deleteList) {
    if (!list) return;
    // Sized for the larger of the two layouts, so both the copy from the list and the read of the
    // owned fields stay inside the buffer.
    std::vector<uint8_t> record(std::max<size_t>(static_cast<size_t>(list->RecordSize()), sizeof(OwnedBlockRecord)));
    list->Lock();
    for (int i = list->Count() - 1; i >= 0; --i) {
        if (!list->GetAt(i, record.data())) continue;
        OwnedBlockRecord owned;
        std::memcpy(&owned, record.data(), sizeof owned);
        delete owned.subList;
        TrackedFree(&owned.block);
    }
    list->Clear();
    list->Unlock();
    if (deleteList) delete list;
}
