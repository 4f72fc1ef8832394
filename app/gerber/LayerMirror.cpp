/*
 * Flips prepared aperture geometry in place: an exact shape, a footprint raster or a shape record.
 * Each overload returns at once when neither bit is set. Shapes and records send their coordinates
 * through the header's point overload, while the footprint moves whole cells instead. Each object
 * must pass through exactly once, since a second pass with the same bits turns it back.
 */
#include "app/gerber/LayerMirror.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/gerber/GerberShape.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void LayerMirror::Apply(ExactShape& shape) const {
    if (!Any()) return;
    switch (shape.kind) {
        case ExactShape::Kind::kCapsule:
            shape.from = Apply(shape.from);
            shape.to = Apply(shape.to);
            break;
        case ExactShape::Kind::kBox: {
            // Still the top left and the bottom right corner.
            const DotPoint a = Apply(shape.from);
            const DotPoint b = Apply(shape.to);
            // Negating an axis swaps which corner is the smaller: x from 2 to 5 becomes -2 and -5,
            // so the minimum, -5, has to become the new left side.
            shape.from = {std::min(a.x, b.x), std::min(a.y, b.y)};
            shape.to = {std::max(a.x, b.x), std::max(a.y, b.y)};
            break;
        }
        case ExactShape::Kind::kPieces:
            for (ContourSet& piece : shape.pieces)
                for (std::vector<DotPoint>& contour : piece)
                    for (DotPoint& point : contour) point = Apply(point);
            break;
        case ExactShape::Kind::kNone:
            break;
    }
    // The shifts and the hole centre are negated for every kind, so they stay in step with the
    // flipped outline.
    shape.gridShift = Apply(shape.gridShift);
    shape.holeCentre = Apply(shape.holeCentre);
    shape.holeShift = Apply(shape.holeShift);
}

void LayerMirror::Apply(Aperture::ScratchPad& pad) const {
    if (!Any() || pad.data.empty()) return;
    // Cells -half .. half of either axis sit at indices 0 .. 2 half, so
    // reversing those indices mirrors them; the few cells past half have
    // no place on the other side and are cleared.
    const size_t side = static_cast<size_t>(pad.side);
    // With half 3 and side 8, indices 0 .. 6 hold cells -3 .. 3 and mirrored is 7; index 7 is cell
    // 4, which has no partner. The side must be at least this span.
    const size_t mirrored = 2 * static_cast<size_t>(pad.half) + 1;
    auto row = [&](size_t r) { return pad.data.begin() + static_cast<std::ptrdiff_t>(r * side); };
    if (x) {
        for (size_t r = 0; r < side; ++r) {
            std::reverse(row(r), row(r) + static_cast<std::ptrdiff_t>(mirrored));
            std::fill(row(r) + static_cast<std::ptrdiff_t>(mirrored), row(r + 1), 0);
        }
    }
    if (y) {
        // Row r trades places with row 2 half - r. The middle row is its own mirror image, so the
        // halved count leaves it out; going further would swap rows back.
        for (size_t r = 0; r < mirrored / 2; ++r) std::swap_ranges(row(r), row(r + 1), row(mirrored - 1 - r));
        std::fill(row(mirrored), pad.data.end(), 0);
    }
}

void LayerMirror::Apply(GerberShape& record) const {
    if (!Any()) return;
    const DotPoint offset = Apply(DotPoint{record.offsetX, record.offsetY});
    record.offsetX = offset.x;
    record.offsetY = offset.y;
    switch (record.shapeType) {
        case ApertureShapeType::kLine:
            for (int i = 0; i < 4; ++i) {
                const DotPoint corner = Apply(DotPoint{record.cornerX[i], record.cornerY[i]});
                record.cornerX[i] = corner.x;
                record.cornerY[i] = corner.y;
            }
            break;
        case ApertureShapeType::kPolygon:
        case ApertureShapeType::kMacroPolygon:
            // Radians here, so half a turn is pi.
            record.rotation = Rotation(record.rotation, kPi);
            break;
        case ApertureShapeType::kThermal:
        case ApertureShapeType::kMoire:
            // These keep degrees.
            record.rotation = Rotation(record.rotation, 180.0);
            break;
        case ApertureShapeType::kNoAperture:
        case ApertureShapeType::kUnknown:
        case ApertureShapeType::kCircle:
        case ApertureShapeType::kObround:
        case ApertureShapeType::kMacroCircle:
        case ApertureShapeType::kRectangle:
        case ApertureShapeType::kOutline:
            break;
    }
    if (record.outlinePoints) {
        // The bound is inclusive: the array holds one point more than the count, as x and y pairs,
        // so it needs 2 * (count + 1) values.
        for (int i = 0; i <= record.outlinePointCount; ++i) {
            const DotPoint point = Apply(DotPoint{record.outlinePoints[2 * i], record.outlinePoints[2 * i + 1]});
            record.outlinePoints[2 * i] = point.x;
            record.outlinePoints[2 * i + 1] = point.y;
        }
    }
}
