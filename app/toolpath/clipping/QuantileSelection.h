#pragma once
// The values a sort would put at given positions, without sorting or
// copying every value: the quantiles that place the borders of the strip
// runs.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/core/WorkerSlots.h"

namespace MvVCalcBIB {

namespace quantile_detail {

// Fewer values than this are gathered and selected on the calling thread.
constexpr size_t kCountedFrom = size_t{1} << 18;
// Values per part of a counted list at least, and parts at most.
constexpr size_t kPartValues = size_t{1} << 16;
constexpr size_t kMaxParts = 32;
constexpr size_t kBuckets = size_t{1} << 14;

std::vector<int32_t> SelectInPlace(std::vector<int32_t>& values, const std::vector<size_t>& positions);

// The values' range cut into kBuckets buckets, and the buckets that hold a
// position, each with a slot.
struct Buckets {
    int32_t lowest = 0;
    int shift = 0;
    std::vector<int32_t> slotOf;          // per bucket: its slot, or -1
    std::vector<size_t> slotStart;        // per slot: its bucket's first position in sorted order
    std::vector<int32_t> slotOfPosition;  // per position
    size_t Of(int32_t v) const { return static_cast<size_t>(static_cast<uint64_t>(int64_t{v} - lowest) >> shift); }
};
// The buckets over the parts' ranges (an empty part's is {INT32_MAX, INT32_MIN}).
Buckets BucketsOver(const std::vector<std::pair<int32_t, int32_t>>& ranges);
// The slots of the positions from the parts' bucket counts.
void PlaceSlots(Buckets& buckets, const std::vector<std::vector<uint32_t>>& counts,
                const std::vector<size_t>& positions);
// The positions' values, each selected among its slot's values as gathered
// part by part.
std::vector<int32_t> SelectInSlots(const Buckets& buckets, std::vector<std::vector<std::vector<int32_t>>>& gathered,
                                   const std::vector<size_t>& positions);

}  // namespace quantile_detail

// The values that an ascending sort of `count` values would put at
// `positions` (non-decreasing, each below count), in the positions' order;
// the same values for any number of threads.  The values are read through
// readPart(part, parts, visit), which calls visit(value) for every value of
// part `part` of `parts` (the parts together hold every value once).  A
// short list is gathered and selected in place; a long one is counted into
// buckets of its range on worker threads, and only the values of the
// buckets that hold a position are gathered and sorted out.
template <typename ReadPart>
std::vector<int32_t> ValuesAtPositions(size_t count, const std::vector<size_t>& positions, ReadPart readPart) {
    using namespace quantile_detail;
    if (positions.empty() || count == 0) return {};
    if (count < kCountedFrom) {
        std::vector<int32_t> values;
        values.reserve(count);
        readPart(0, 1, [&](int32_t v) { values.push_back(v); });
        return SelectInPlace(values, positions);
    }
    const size_t parts = std::min(kMaxParts, count / kPartValues);
    std::vector<std::pair<int32_t, int32_t>> ranges(parts);
    mivra::workers::ParallelFor(parts, [&](size_t part) {
        int32_t low = INT32_MAX, high = INT32_MIN;
        readPart(part, parts, [&](int32_t v) {
            low = std::min(low, v);
            high = std::max(high, v);
        });
        ranges[part] = {low, high};
    });
    Buckets buckets = BucketsOver(ranges);
    std::vector<std::vector<uint32_t>> counts(parts);
    mivra::workers::ParallelFor(parts, [&](size_t part) {
        std::vector<uint32_t> count(kBuckets, 0);
        readPart(part, parts, [&](int32_t v) { ++count[buckets.Of(v)]; });
        counts[part] = std::move(count);
    });
    PlaceSlots(buckets, counts, positions);
    counts = {};
    std::vector<std::vector<std::vector<int32_t>>> gathered(parts);
    mivra::workers::ParallelFor(parts, [&](size_t part) {
        // Filled on this thread and moved in (the parts' lists lie side by side).
        std::vector<std::vector<int32_t>> bySlot(buckets.slotStart.size());
        readPart(part, parts, [&](int32_t v) {
            const int32_t slot = buckets.slotOf[buckets.Of(v)];
            if (slot >= 0) bySlot[static_cast<size_t>(slot)].push_back(v);
        });
        gathered[part] = std::move(bySlot);
    });
    return SelectInSlots(buckets, gathered, positions);
}

}  // namespace MvVCalcBIB
