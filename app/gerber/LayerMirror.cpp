#include "app/gerber/LayerMirror.h"

#include <algorithm>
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
    shape.gridShift = Apply(shape.gridShift);
}

void LayerMirror::Apply(Aperture::ScratchPad& pad) const {
    if (!Any() || pad.data.empty()) return;
    const std::vector<uint8_t> cells = pad.data;
    std::fill(pad.data.begin(), pad.data.end(), 0);
    for (int row = 0; row < pad.side; ++row)
        for (int column = 0; column < pad.side; ++column) {
            const uint8_t value = cells[static_cast<size_t>(row) * pad.side + column];
            if (!value) continue;
            const int cellX = column - pad.half;
            const int cellY = row - pad.half;
            pad.Set(x ? -cellX : cellX, y ? -cellY : cellY, value);
        }
}

void LayerMirror::Apply(GerberShape& record) const {
    if (!Any()) return;
    const DotPoint offset = Apply(DotPoint{record.offsetX, record.offsetY});
    record.offsetX = offset.x;
    record.offsetY = offset.y;
    switch (record.shapeType) {
        case kShapeLine:
            for (int i = 0; i < 4; ++i) {
                const DotPoint corner = Apply(DotPoint{record.cornerX[i], record.cornerY[i]});
                record.cornerX[i] = corner.x;
                record.cornerY[i] = corner.y;
            }
            break;
        case kShapePolygon:
        case kShapeMacroPolygon:
            record.rotation = Rotation(record.rotation, kPi);
            break;
        case kShapeThermal:
        case kShapeMoire:
            // These keep degrees.
            record.rotation = Rotation(record.rotation, 180.0);
            break;
        default:
            break;
    }
    if (record.outlinePoints) {
        for (int i = 0; i <= record.outlinePointCount; ++i) {
            const DotPoint point = Apply(DotPoint{record.outlinePoints[2 * i], record.outlinePoints[2 * i + 1]});
            record.outlinePoints[2 * i] = point.x;
            record.outlinePoints[2 * i + 1] = point.y;
        }
    }
}
