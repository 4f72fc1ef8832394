#include "app/toolpath/PathNesting.h"

#include <algorithm>

#include "app/core/TRect.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/VectorLayerHelpers.h"

namespace {

NestingRecord& RecordAt(NestingRecord* records, size_t stride, size_t index) {
    return *reinterpret_cast<NestingRecord*>(reinterpret_cast<char*>(records) + index * stride);
}

TRect BoxOf(const NestingRecord& record) {
    TRect box;
    box.left = record.bounds[0];
    box.top = record.bounds[1];
    box.right = record.bounds[2];
    box.bottom = record.bounds[3];
    return box;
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

int32_t CountNestingDepths(const MvVCalcBIB::Paths& paths, NestingRecord* records, size_t stride) {
    int32_t zmax = 0;
    for (size_t j = 0; j < paths.size(); ++j) {
        NestingRecord& record = RecordAt(records, stride, j);
        record.depth = 0;
        if (paths[j].empty()) continue;
        const TRect box = BoxOf(record);
        for (size_t i = 0; i < paths.size(); ++i) {
            if (i == j || paths[i].empty()) continue;
            if (!RectsOverlap(BoxOf(RecordAt(records, stride, i)), box)) continue;
            if (MvVCalcBIB::PointInPolygon(paths[j][0], paths[i]) == 1) ++record.depth;
        }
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
