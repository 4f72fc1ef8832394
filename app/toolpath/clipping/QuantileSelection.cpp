#include "app/toolpath/clipping/QuantileSelection.h"

namespace MvVCalcBIB {

namespace {

// Puts the values that belong at the non-decreasing positions [at, end)
// (all within [from, to)) in their places, as a sort would: the middle one
// first, then the positions below it in the part below it and those above
// in the part above, so that each value is looked at about log(positions)
// times.
void SelectAtPositions(std::vector<int32_t>& values, size_t from, size_t to, const size_t* at, const size_t* end) {
    while (at != end) {
        const size_t* middle = at + (end - at) / 2;
        const auto base = values.begin();
        std::nth_element(base + static_cast<std::ptrdiff_t>(from), base + static_cast<std::ptrdiff_t>(*middle),
                         base + static_cast<std::ptrdiff_t>(to));
        SelectAtPositions(values, from, *middle, at, middle);
        from = *middle + 1;
        at = middle + 1;
        // Equal positions after the middle one are in place already.
        while (at != end && *at < from) ++at;
    }
}

}  // namespace

namespace quantile_detail {

std::vector<int32_t> SelectInPlace(std::vector<int32_t>& values, const std::vector<size_t>& positions) {
    SelectAtPositions(values, 0, values.size(), positions.data(), positions.data() + positions.size());
    std::vector<int32_t> found;
    found.reserve(positions.size());
    for (const size_t at : positions) found.push_back(values[at]);
    return found;
}

Buckets BucketsOver(const std::vector<std::pair<int32_t, int32_t>>& ranges) {
    int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (const auto& [low, high] : ranges) lowest = std::min(lowest, low), highest = std::max(highest, high);
    Buckets buckets;
    buckets.lowest = lowest;
    const uint64_t span = static_cast<uint64_t>(int64_t{highest} - lowest);
    while ((span >> buckets.shift) >= kBuckets) ++buckets.shift;
    return buckets;
}

void PlaceSlots(Buckets& buckets, const std::vector<std::vector<uint32_t>>& counts,
                const std::vector<size_t>& positions) {
    // Where each bucket starts in the sorted order.
    std::vector<size_t> starts(kBuckets + 1, 0);
    for (size_t b = 0; b < kBuckets; ++b) {
        size_t inBucket = 0;
        for (const std::vector<uint32_t>& count : counts) inBucket += count[b];
        starts[b + 1] = starts[b] + inBucket;
    }
    buckets.slotOf.assign(kBuckets, -1);
    for (const size_t at : positions) {
        const auto b = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
        if (buckets.slotOf[b] < 0) {
            buckets.slotOf[b] = static_cast<int32_t>(buckets.slotStart.size());
            buckets.slotStart.push_back(starts[b]);
        }
        buckets.slotOfPosition.push_back(buckets.slotOf[b]);
    }
}

std::vector<int32_t> SelectInSlots(const Buckets& buckets, std::vector<std::vector<std::vector<int32_t>>>& gathered,
                                   const std::vector<size_t>& positions) {
    std::vector<int32_t> found(positions.size());
    mivra::workers::ParallelFor(buckets.slotStart.size(), [&](size_t slot) {
        std::vector<int32_t> values;
        for (std::vector<std::vector<int32_t>>& bySlot : gathered) {
            values.insert(values.end(), bySlot[slot].begin(), bySlot[slot].end());
            bySlot[slot] = {};
        }
        std::vector<size_t> ranks;
        for (size_t k = 0; k < positions.size(); ++k)
            if (buckets.slotOfPosition[k] == static_cast<int32_t>(slot))
                ranks.push_back(positions[k] - buckets.slotStart[slot]);
        const std::vector<int32_t> selected = SelectInPlace(values, ranks);
        for (size_t k = 0, r = 0; k < positions.size(); ++k)
            if (buckets.slotOfPosition[k] == static_cast<int32_t>(slot)) found[k] = selected[r++];
    });
    return found;
}

}  // namespace quantile_detail

}  // namespace MvVCalcBIB
