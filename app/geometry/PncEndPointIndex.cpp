#include "app/geometry/PncEndPointIndex.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/HugePages.h"

namespace {

// How far cell coordinate b lies above a (b >= a): exact while it is small
// (both are whole numbers), 0 for the same cell, also when both are infinite.
double CellGap(double a, double b) {
    return a == b ? 0.0 : b - a;
}

}  // namespace

void PncEndPointIndex::Reserve(size_t ends) {
    mivra::ReserveWithHugePages(entries_, ends);
}

void PncEndPointIndex::Add(int32_t end, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    entries_.push_back({std::floor(x / kCell), std::floor(y / kCell), end});
}

void PncEndPointIndex::Seal(int32_t ends) {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.cx != b.cx ? a.cx < b.cx : (a.cy != b.cy ? a.cy < b.cy : a.end < b.end);
    });
    struct Key {
        double cx, cy;
    };
    // At most one cell per entry; pages of the room not used are never touched.
    std::vector<Key> keys;
    mivra::ReserveWithHugePages(keys, entries_.size());
    mivra::ReserveWithHugePages(cells_, entries_.size());
    mivra::ReserveWithHugePages(cellOfEnd_, static_cast<size_t>(ends));
    mivra::ReserveWithHugePages(strokes_, entries_.size());
    cellOfEnd_.assign(static_cast<size_t>(ends), -1);
    strokes_.resize(entries_.size());
    for (size_t k = 0; k < entries_.size(); ++k) {
        const Entry& e = entries_[k];
        if (keys.empty() || keys.back().cx != e.cx || keys.back().cy != e.cy) {
            keys.push_back({e.cx, e.cy});
            cells_.push_back({static_cast<int32_t>(k), 0});
        }
        ++cells_.back().count;
        strokes_[k] = e.end / 2;
        cellOfEnd_[static_cast<size_t>(e.end)] = static_cast<int32_t>(cells_.size() - 1);
    }
    std::vector<Entry>().swap(entries_);

    // Neighbour pairs (lower cell, higher cell): the next cell of a column,
    // and the cells of the next column within one row, found by a pointer
    // that moves up that column as the cells of this one rise.
    const int32_t cellCount = static_cast<int32_t>(keys.size());
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t column = 0; column < cellCount;) {
        int32_t columnEnd = column;
        while (columnEnd < cellCount && keys[columnEnd].cx == keys[column].cx) ++columnEnd;
        int32_t nextEnd = columnEnd;
        while (nextEnd < cellCount && keys[nextEnd].cx == keys[columnEnd].cx) ++nextEnd;
        const bool nextAdjacent = columnEnd < cellCount && CellGap(keys[column].cx, keys[columnEnd].cx) <= 1;
        int32_t from = columnEnd;
        for (int32_t c = column; c < columnEnd; ++c) {
            const double cy = keys[c].cy;
            if (c + 1 < columnEnd && CellGap(cy, keys[c + 1].cy) <= 1) pairs.emplace_back(c, c + 1);
            if (!nextAdjacent) continue;
            while (from < nextEnd && keys[from].cy < cy && CellGap(keys[from].cy, cy) > 1) ++from;
            for (int32_t q = from; q < nextEnd && (keys[q].cy <= cy || CellGap(cy, keys[q].cy) <= 1); ++q)
                pairs.emplace_back(c, q);
        }
        column = columnEnd;
    }
    neighbourBegin_.assign(static_cast<size_t>(cellCount) + 1, 0);
    for (const auto& [a, b] : pairs)
        ++neighbourBegin_[static_cast<size_t>(a) + 1], ++neighbourBegin_[static_cast<size_t>(b) + 1];
    for (size_t c = 1; c < neighbourBegin_.size(); ++c) neighbourBegin_[c] += neighbourBegin_[c - 1];
    neighbours_.resize(2 * pairs.size());
    std::vector<int32_t> filled(neighbourBegin_.begin(), neighbourBegin_.end() - 1);
    for (const auto& [a, b] : pairs) {
        neighbours_[static_cast<size_t>(filled[static_cast<size_t>(a)]++)] = b;
        neighbours_[static_cast<size_t>(filled[static_cast<size_t>(b)]++)] = a;
    }
}
