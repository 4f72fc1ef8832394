// Flashed shapes drawn from their geometry at the exact flash point.

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/gerber/ExactFill.h"
#include "app/gerber/ExactFillSpans.h"

using exact_fill::kSampleShiftX;
using exact_fill::kSampleShiftY;

namespace {

DotPoint GridShiftOf(DotPoint low, DotPoint high) {
    auto axis = [](double from, double to) {
        const double middle = (from + to) / 2;
        if (!std::isfinite(middle)) return 0.0;
        return std::floor(middle + 0.5) - middle + GridPhase(to - from);
    };
    return {axis(low.x, high.x), axis(low.y, high.y)};
}

// The box of every point of the pieces; false when there is none.
bool PiecesBounds(const std::vector<ContourSet>& pieces, DotPoint& low, DotPoint& high) {
    bool first = true;
    for (const ContourSet& set : pieces)
        for (const std::vector<DotPoint>& contour : set)
            for (const DotPoint& point : contour) {
                low = first ? point : DotPoint{std::min(low.x, point.x), std::min(low.y, point.y)};
                high = first ? point : DotPoint{std::max(high.x, point.x), std::max(high.y, point.y)};
                first = false;
            }
    return !first;
}

}  // namespace

double GridPhase(double sizeDots) {
    const double dots = std::floor(sizeDots + 0.5);
    if (!(std::fabs(dots) < 1e15)) return 0.0;
    return std::fmod(dots, 2.0) == 0 ? 0.5 : 0.0;
}

void ExactShape::SetDisc(double x, double y, double discDiameter) {
    SetCapsule({x, y}, {x, y}, discDiameter);
}

void ExactShape::SetCapsule(DotPoint a, DotPoint b, double capsuleDiameter) {
    kind = Kind::kCapsule;
    from = a;
    to = b;
    diameter = capsuleDiameter;
    const double r = capsuleDiameter / 2;
    gridShift =
        GridShiftOf({std::min(a.x, b.x) - r, std::min(a.y, b.y) - r}, {std::max(a.x, b.x) + r, std::max(a.y, b.y) + r});
}

void ExactShape::SetBox(double left, double top, double right, double bottom) {
    kind = Kind::kBox;
    from = {left, top};
    to = {right, bottom};
    gridShift = GridShiftOf({left, top}, {right, bottom});
}

void ExactShape::SetPolygon(std::vector<DotPoint> polygonCorners) {
    SetPieces({{std::move(polygonCorners)}});
}

void ExactShape::SetPieces(std::vector<ContourSet> shapePieces) {
    kind = Kind::kPieces;
    pieces = std::move(shapePieces);
    DotPoint low{0, 0};
    DotPoint high{0, 0};
    if (PiecesBounds(pieces, low, high)) gridShift = GridShiftOf(low, high);
}

bool ExactShapeBounds(const ExactShape& shape, DotPoint& low, DotPoint& high) {
    switch (shape.kind) {
        case ExactShape::Kind::kCapsule: {
            const double r = std::fabs(shape.diameter) / 2;
            low = {std::min(shape.from.x, shape.to.x) - r, std::min(shape.from.y, shape.to.y) - r};
            high = {std::max(shape.from.x, shape.to.x) + r, std::max(shape.from.y, shape.to.y) + r};
            break;
        }
        case ExactShape::Kind::kBox:
            low = {std::min(shape.from.x, shape.to.x), std::min(shape.from.y, shape.to.y)};
            high = {std::max(shape.from.x, shape.to.x), std::max(shape.from.y, shape.to.y)};
            break;
        case ExactShape::Kind::kPieces:
            if (!PiecesBounds(shape.pieces, low, high)) return false;
            break;
        case ExactShape::Kind::kNone:
            return false;
    }
    low = {low.x + shape.gridShift.x, low.y + shape.gridShift.y};
    high = {high.x + shape.gridShift.x, high.y + shape.gridShift.y};
    return std::isfinite(low.x) && std::isfinite(low.y) && std::isfinite(high.x) && std::isfinite(high.y);
}

void FillBox(const BitRaster& target, double left, double top, double right, double bottom, bool set) {
    if (!target.bits || !std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return;
    int64_t firstRow, lastRow;
    exact_fill::RowsWithin(target, top + kSampleShiftY, bottom + kSampleShiftY, firstRow, lastRow);
    for (int64_t row = firstRow; row <= lastRow; ++row)
        exact_fill::WriteDotSpan(target, row, left + kSampleShiftX, right + kSampleShiftX, set);
}

void FillExactShape(const BitRaster& target, const ExactShape& shape, double x, double y, bool set) {
    x += shape.gridShift.x;
    y += shape.gridShift.y;
    switch (shape.kind) {
        case ExactShape::Kind::kCapsule:
            FillSweptDisc(target, shape.from.x + x, shape.from.y + y, shape.to.x + x, shape.to.y + y, shape.diameter,
                          set);
            break;
        case ExactShape::Kind::kBox:
            FillBox(target, shape.from.x + x, shape.from.y + y, shape.to.x + x, shape.to.y + y, set);
            break;
        case ExactShape::Kind::kPieces:
            for (const ContourSet& piece : shape.pieces) FillContours(target, piece, set, {x, y});
            break;
        case ExactShape::Kind::kNone:
            break;
    }
}
