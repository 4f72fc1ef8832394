// Touching and nested apertures, by a sweep over their boxes.

#include "app/stencil/ContourRelations.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/stencil/ContourGeometry.h"

namespace StencilReport {

namespace {

// Enough contact notes to reach the notes' limit.
constexpr uint32_t kContactsNamed = kNotesLimit / (sizeof kBoundaryContactReason - 1 + sizeof " with C00001. " - 1) + 1;

// A normalised outline: NormalizeContour measured it.
bool TakesPart(const Contour& c) {
    return c.role != RoleReference && c.role != RoleExclusion && c.area > 0 && c.path.size() >= 3;
}

bool BoxesOverlap(const double a[4], const double b[4], double tolerance) {
    return a[0] - tolerance <= b[2] && b[0] - tolerance <= a[2] && a[1] - tolerance <= b[3] && b[1] - tolerance <= a[3];
}

// Outlines that neither touch nor cross lie wholly inside or wholly outside
// each other, so one vertex decides.
bool LiesInside(const Contour& inner, const Contour& outer) {
    return BoxContains(outer.bounds, inner.bounds) && MvVCalcBIB::PointInPolygon(inner.path[0], outer.path) == 1;
}

// The contours by their low edge along an axis (0 X, 1 Y), then by index.
std::vector<uint32_t> SortedAlong(const std::vector<Contour>& contours, std::vector<uint32_t> indices, int axis) {
    std::sort(indices.begin(), indices.end(), [&](uint32_t a, uint32_t b) {
        return contours[a].bounds[axis] < contours[b].bounds[axis] ||
               (contours[a].bounds[axis] == contours[b].bounds[axis] && a < b);
    });
    return indices;
}

// The axis along which the sweep meets fewer pairs, counted exactly: pads
// in one column are swept along the column.
int SweepAxis(const std::vector<Contour>& contours, const std::vector<uint32_t>& indices, double tolerance) {
    uint64_t pairs[2] = {0, 0};
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<double> low;
        low.reserve(indices.size());
        for (uint32_t i : indices) low.push_back(contours[i].bounds[axis]);
        std::sort(low.begin(), low.end());
        // Each contour meets those whose low edge lies from its own low edge
        // to its high edge.
        for (uint32_t i : indices) {
            const double* box = contours[i].bounds;
            pairs[axis] += std::upper_bound(low.begin(), low.end(), box[axis + 2] + tolerance) -
                           std::lower_bound(low.begin(), low.end(), box[axis]);
        }
    }
    return pairs[1] < pairs[0] ? 1 : 0;
}

}  // namespace

void RelateContours(Analysis& analysis) {
    std::vector<Contour>& contours = analysis.contours;
    const double tolerance = analysis.settings.nestingTolerance;
    std::vector<uint32_t> taking;
    taking.reserve(contours.size());
    for (uint32_t i = 0; i < contours.size(); ++i)
        if (TakesPart(contours[i])) taking.push_back(i);
    const int axis = SweepAxis(contours, taking, tolerance);
    std::vector<uint32_t> order = SortedAlong(contours, taking, axis);

    // (contour, other), both ways.  A contour keeps the first contacts met,
    // as many as its notes can name; any more add nothing to them.
    std::vector<std::pair<uint32_t, uint32_t>> contacts;
    std::vector<uint32_t> kept(contours.size(), 0);
    auto keep = [&](uint32_t contour, uint32_t other) {
        if (kept[contour] < kContactsNamed) ++kept[contour], contacts.emplace_back(contour, other);
    };
    for (size_t k = 0; k < order.size(); ++k) {
        ThrowIfCancelled();
        const uint32_t a = order[k];
        for (size_t l = k + 1;
             l < order.size() && contours[order[l]].bounds[axis] <= contours[a].bounds[axis + 2] + tolerance; ++l) {
            const uint32_t b = order[l];
            if (!BoxesOverlap(contours[a].bounds, contours[b].bounds, tolerance)) continue;
            if (ContoursTouch(contours[a], contours[b], analysis.settings)) {
                keep(a, b);
                keep(b, a);
            } else if (LiesInside(contours[a], contours[b])) {
                ConsiderContainer(analysis, a, b);
            } else if (LiesInside(contours[b], contours[a])) {
                ConsiderContainer(analysis, b, a);
            }
        }
    }
    std::sort(contacts.begin(), contacts.end());
    for (const auto& [contour, other] : contacts) AddRelationNote(contours[contour], other, kBoundaryContactReason);
    for (Contour& c : contours)
        if (c.container >= 0) AddRelationNote(c, static_cast<uint32_t>(c.container), kNestingReason);
}

}  // namespace StencilReport
