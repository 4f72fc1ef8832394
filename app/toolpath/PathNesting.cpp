#include "app/toolpath/PathNesting.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/TrackedHeap.h"

namespace {

NestingRecord& RecordAt(NestingRecord* records, size_t stride, size_t index) {
    return *reinterpret_cast<NestingRecord*>(reinterpret_cast<char*>(records) + index * stride);
}

}  // namespace

void PathBounds(const MvVCalcBIB::Path& path, int32_t bounds[4]) {
    if (path.empty()) return;
    int32_t minX = path[0].X, minY = path[0].Y, maxX = path[0].X, maxY = path[0].Y;
    for (const MvVCalcBIB::IntPoint& point : path) {
        minX = std::min(minX, point.X);
        minY = std::min(minY, point.Y);
        maxX = std::max(maxX, point.X);
        maxY = std::max(maxY, point.Y);
    }
    bounds[0] = minX;
    bounds[1] = minY;
    bounds[2] = maxX;
    bounds[3] = maxY;
}

namespace {

// Boxes filed in a grid of cells over all boxes, so that the paths that may
// hold a point are found among the few boxes of the point's cell.  A box
// that spans many cells is kept in one list that every query reads.  Only a
// box that holds the point (bounds inclusive) can hold it strictly inside,
// so the filter drops no path the point test would count.
class BoxGrid {
public:
    BoxGrid(const MvVCalcBIB::Paths& paths, NestingRecord* records, size_t stride) {
        bool any = false;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].empty()) continue;
            const NestingRecord& r = RecordAt(records, stride, i);
            if (!any) {
                minX_ = r.bounds[0], minY_ = r.bounds[1], maxX_ = r.bounds[2], maxY_ = r.bounds[3];
                any = true;
            }
            minX_ = std::min(minX_, static_cast<int64_t>(r.bounds[0]));
            minY_ = std::min(minY_, static_cast<int64_t>(r.bounds[1]));
            maxX_ = std::max(maxX_, static_cast<int64_t>(r.bounds[2]));
            maxY_ = std::max(maxY_, static_cast<int64_t>(r.bounds[3]));
        }
        if (!any) return;
        const auto side = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(paths.size()))));
        columns_ = std::clamp<int64_t>(side, 1, 1024);
        rows_ = columns_;
        cellWidth_ = (maxX_ - minX_) / columns_ + 1;
        cellHeight_ = (maxY_ - minY_) / rows_ + 1;
        cells_.resize(static_cast<size_t>(columns_ * rows_));
        const int64_t spread = std::max<int64_t>(16, columns_ * rows_ / 16);
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].empty()) continue;
            const NestingRecord& r = RecordAt(records, stride, i);
            const int64_t c0 = Column(r.bounds[0]), c1 = Column(r.bounds[2]);
            const int64_t r0 = Row(r.bounds[1]), r1 = Row(r.bounds[3]);
            if ((c1 - c0 + 1) * (r1 - r0 + 1) > spread) {
                wide_.push_back(static_cast<uint32_t>(i));
                continue;
            }
            for (int64_t row = r0; row <= r1; ++row)
                for (int64_t column = c0; column <= c1; ++column)
                    cells_[static_cast<size_t>(row * columns_ + column)].push_back(static_cast<uint32_t>(i));
        }
    }

    // Calls visit(i) for every box that may hold the point: each box once.
    template <typename Visit>
    void ForCandidates(const MvVCalcBIB::IntPoint& point, Visit visit) const {
        for (uint32_t i : wide_) visit(i);
        if (cells_.empty() || point.X < minX_ || point.X > maxX_ || point.Y < minY_ || point.Y > maxY_) return;
        for (uint32_t i : cells_[static_cast<size_t>(Row(point.Y) * columns_ + Column(point.X))]) visit(i);
    }

private:
    int64_t Column(int64_t x) const { return std::clamp<int64_t>((x - minX_) / cellWidth_, 0, columns_ - 1); }
    int64_t Row(int64_t y) const { return std::clamp<int64_t>((y - minY_) / cellHeight_, 0, rows_ - 1); }

    int64_t minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
    int64_t columns_ = 0, rows_ = 0, cellWidth_ = 1, cellHeight_ = 1;
    std::vector<std::vector<uint32_t>> cells_;
    std::vector<uint32_t> wide_;
};

}  // namespace

int32_t CountNestingDepths(const MvVCalcBIB::Paths& paths, NestingRecord* records, size_t stride) {
    const BoxGrid grid(paths, records, stride);
    int32_t zmax = 0;
    for (size_t j = 0; j < paths.size(); ++j) {
        NestingRecord& record = RecordAt(records, stride, j);
        record.depth = 0;
        if (paths[j].empty()) continue;
        const MvVCalcBIB::IntPoint& first = paths[j][0];
        grid.ForCandidates(first, [&](uint32_t i) {
            if (i == j) return;
            const int32_t* box = RecordAt(records, stride, i).bounds;
            if (first.X < box[0] || first.X > box[2] || first.Y < box[1] || first.Y > box[3]) return;
            if (MvVCalcBIB::PointInPolygon(first, paths[i]) == 1) ++record.depth;
        });
        zmax = std::max(zmax, record.depth);
    }
    return zmax;
}

bool ComputeNestingDepths(const MvVCalcBIB::Paths& paths, NestingRecord** records, int32_t* zmax) {
    *records = nullptr;
    *zmax = 0;
    const size_t count = paths.size();
    if (count > (static_cast<size_t>(INT32_MAX) - sizeof(NestingRecord)) / sizeof(NestingRecord)) return false;
    auto* block = static_cast<NestingRecord*>(TrackedAlloc(static_cast<int>((count + 1) * sizeof(NestingRecord))));
    if (!block) return false;
    for (size_t i = 0; i < count; ++i) {
        NestingRecord& record = block[i];
        record = NestingRecord{0, {0, 0, 0, 0}};
        PathBounds(paths[i], record.bounds);
    }
    *zmax = CountNestingDepths(paths, block, sizeof(NestingRecord));
    *records = block;
    return true;
}
