/*
 * Measures, filters, appends and frees path lists and contour tables. Integer paths are measured
 * as closed loops, contour records as open polylines. The short-path test looks at the points'
 * tags before any distance, so tags must be set before filtering. Freeing a layer's rub-out data
 * empties the path lists first, then goes through the slots' tables.
 */
#include "app/toolpath/PathLists.h"

#include <cmath>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/PolyVector.h"
#include "app/toolpath/PolylineContour.h"

namespace {

double SegmentLength(const MvVCalcBIB::IntPoint& a, const MvVCalcBIB::IntPoint& b) {
    return std::hypot(static_cast<double>(b.X) - a.X, static_cast<double>(b.Y) - a.Y);
}

// Empties a list and gives its storage back.
void ReleasePaths(MvVCalcBIB::Paths& paths) {
    MvVCalcBIB::Paths().swap(paths);
}

// Frees the points of every record (last first) and the table itself.
void FreeContourTable(Tarray* table) {
    table->Lock();
    for (int i = table->Count() - 1; i >= 0; --i) {
        PolylineContour record;
        if (table->GetAt(i, &record)) TrackedFree(&record.points);
    }
    table->Unlock();
    delete table;
}

}  // namespace

bool IsShortPath(const MvVCalcBIB::Path& path, double length) {
    if (PathBridgesClipPaths(path, true)) return false;
    const int64_t m = static_cast<int64_t>(path.size()) - 1;
    // A single point has no perimeter to judge and is kept by the filter.
    if (m <= 0) return false;
    // The sum starts with the closing edge: a square of side 10 starts at 10 and ends at 40, so it
    // is short for a length of 40 but not for 39.
    double perimeter = SegmentLength(path.front(), path.back());
    for (int64_t i = 0; i < m; ++i) {
        perimeter += SegmentLength(path[i], path[i + 1]);
        if (perimeter > length) return false;
    }
    return true;
}

bool FilterShortPaths(const MvVCalcBIB::Paths& input, MvVCalcBIB::Paths& output, double minimumLength) {
    for (const MvVCalcBIB::Path& path : input) {
        if (!IsShortPath(path, minimumLength)) output.push_back(path);
    }
    // Paths that were in the output beforehand count too, so a non-empty list gives false even
    // when nothing was kept.
    return output.empty();
}

void AppendPathList(MvVCalcBIB::Paths& destination, const MvVCalcBIB::Paths& source) {
    // Indexed, so that a list appended to itself is doubled once.
    const size_t count = source.size();
    // With the room reserved, push_back does not reallocate, so source[i] stays valid when both
    // lists are one.
    destination.reserve(destination.size() + count);
    for (size_t i = 0; i < count; ++i) destination.push_back(source[i]);
}

double ContourListLength(Tarray* list) {
    if (!Tarray::IsValid(list)) return 0;
    double length = 0;
    list->Lock();
    for (int i = list->Count() - 1; i >= 0; --i) {
        PolylineContour record;
        if (!list->GetAt(i, &record) || !record.points || record.pointCount < 2) continue;
        // Points are x, y pairs; for 3 points p runs 2, 1 and adds two segments, without a closing
        // edge.
        for (int32_t p = record.pointCount - 1; p > 0; --p) {
            const double* to = record.points + 2 * p;
            const double* from = to - 2;
            length += std::hypot(to[0] - from[0], to[1] - from[1]);
        }
    }
    list->Unlock();
    return length;
}

void FreeRuboutPaths(CNCVector& layer) {
    POLYVECTOR_INFO_STRUCT& block = layer.PolyVector;
    ReleasePaths(block.RubOutArea);
    for (POLYRUBOUT_STRUCT& slot : block.Rubout) {
        ReleasePaths(slot.AreaPaths);
        ReleasePaths(slot.RemainderPaths);
    }
}

void FreeRuboutData(CNCVector& layer) {
    FreeRuboutPaths(layer);
    for (POLYRUBOUT_STRUCT& slot : layer.PolyVector.Rubout) {
        slot.Diameter = 0;
        slot.InUse = 0;
        slot.Computed = 0;
        if (!slot.Contours) continue;
        Tarray* table = slot.Contours;
        // Cleared before the table is freed, so the slot does not point at a deleted table.
        slot.Contours = nullptr;
        FreeContourTable(table);
        slot.PathLength = 0;
        slot.ContourCount = 0;
    }
}
