/*
 * Tests points against polygons, computes move times and reads file sizes without keeping state,
 * and stores a name filter and a drawing callback. One mutex guards both stored items. Readers
 * copy what they need under it and then work on the copy, so names are compared and the callback
 * runs with the lock released.
 */
#include "app/core/SmallRoutines.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/core/SharedLocks.h"

namespace {

std::mutex filterMutex;
PickAndPlaceFilter pickAndPlaceFilter;
PackageDrawer packageDrawer;

constexpr size_t kFilterTextLimit = 255;

}  // namespace

bool PointInFloatPolygon(const float* vertices, int count, float x, float y) {
    if (!vertices || count < 3) return false;
    bool inside = false;
    // For the square (0,0) (4,0) (4,4) (0,4) and the point (2,1), the two vertical edges never
    // span x. The bottom edge gives edgeY 0 and no toggle, the top one gives 4 and one toggle, so
    // the point is inside.
    for (int i = 0, j = count - 1; i < count; j = i++) {
        double xi = vertices[2 * i], yi = vertices[2 * i + 1];
        double xj = vertices[2 * j], yj = vertices[2 * j + 1];
        if (xi == x && yi == y) return false;
        // The edge counts when x lies in its half-open x-range.
        bool spans = (x > xi && x <= xj) || (x > xj && x <= xi);
        // Past this check xi and xj differ, so the division for edgeY cannot be by zero.
        if (!spans) continue;
        double cross = (x - xi) * (yj - yi) - (y - yi) * (xj - xi);
        if (std::fabs(cross) < 1e-10) return false;  // on the edge
        // The edge is crossed by the upward ray from the point when the
        // point lies below it.
        double edgeY = yi + (x - xi) * (yj - yi) / (xj - xi);
        if (y < edgeY) inside = !inside;
    }
    return inside;
}

double MoveDuration(double dx, double dy, double dz, double speed) {
    if (speed <= 1e-11) return 0.0;
    return std::sqrt(dx * dx + dy * dy + dz * dz) / speed;
}

uint64_t FindDataFileSize(const FindDataUtf8* record) {
    return record ? record->FileSize() : 0;
}

void SetPickAndPlaceFilter(const PickAndPlaceFilter& filter) {
    std::lock_guard<std::mutex> lock(filterMutex);
    pickAndPlaceFilter.footprint = filter.footprint.substr(0, kFilterTextLimit);
    pickAndPlaceFilter.designator = filter.designator.substr(0, kFilterTextLimit);
}

PickAndPlaceFilter GetPickAndPlaceFilter() {
    std::lock_guard<std::mutex> lock(filterMutex);
    return pickAndPlaceFilter;
}

bool MatchesNameFilter(const ComponentNames& component) {
    PickAndPlaceFilter filter = GetPickAndPlaceFilter();
    if (filter.footprint.empty()) return false;
    if (filter.footprint != (component.footprint ? component.footprint : "")) return false;
    return filter.designator.empty() || filter.designator == (component.designator ? component.designator : "");
}

void SetPackageDrawer(PackageDrawer drawer) {
    std::lock_guard<std::mutex> lock(filterMutex);
    packageDrawer = std::move(drawer);
}

bool DrawPackageAt(const ComponentNames&, int x, int y, double angleDegrees, double pixelsPerInch) {
    PackageDrawer drawer;
    {
        std::lock_guard<std::mutex> lock(filterMutex);
        // The copy is called after the lock is released. The mutex is not recursive, so a drawer
        // that used the filter functions or SetPackageDrawer under it could deadlock.
        drawer = packageDrawer;
    }
    if (drawer) drawer(x, y, angleDegrees, pixelsPerInch);
    return true;
}
