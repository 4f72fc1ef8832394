/*
 * Converts flashes, hole rectangles and region arcs of one layer from record dots to view inches.
 * Member functions work in record coordinates and pass each point through At, which alone applies
 * rotation, scale and the y flip. The layer is held by reference, so it must outlive the object.
 */
#include "app/writers/ElementViewPoints.h"

#include <cmath>

#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureShapeType.h"
#include "app/gerber/GerberShape.h"

ElementViewPoints::ElementViewPoints(const CNCVector& layer) : layer_(layer) {}

BoardPoint ElementViewPoints::At(double x, double y) const {
    // The turn comes before the y flip: with RotCos 0 and RotSin 1, an offset of (1, 0) becomes
    // (0, -1) in dots.
    if (layer_.Rotated) {
        const double dx = x - layer_.RotCentreX, dy = y - layer_.RotCentreY;
        x = layer_.RotCentreX + dx * layer_.RotCos + dy * layer_.RotSin;
        y = layer_.RotCentreY + dy * layer_.RotCos - dx * layer_.RotSin;
    }
    // + 0.0: a point on the axis is written as 0, never as -0.
    return {x / layer_.Resolution + 0.0, -y / layer_.Resolution + 0.0};
}

BoardPoint ElementViewPoints::OnArc(const GerberShape& arc, double angle) const {
    return At(arc.a + arc.radius * std::cos(angle), arc.b + arc.radius * std::sin(angle));
}

void ElementViewPoints::FlashLine(const GerberShape& e, BoardPoint* first, BoardPoint* second) const {
    if (e.width > e.height) {
        // A flash 10 wide and 4 high gives half = 3, so the line ends 2 dots inside each short
        // edge.
        const double half = (e.width - e.height) / 2;
        *first = At(e.a - half, e.b);
        *second = At(e.a + half, e.b);
    } else if (e.height > e.width) {
        const double half = (e.height - e.width) / 2;
        *first = At(e.a, e.b - half);
        *second = At(e.a, e.b + half);
    } else {
        *first = *second = At(e.a, e.b);
    }
}

std::vector<BoardPoint> ElementViewPoints::HoleRectangle(const GerberShape& e) const {
    const double hw = e.inner1 / 2, hh = e.inner2 / 2;
    return {At(e.a - hw, e.b - hh), At(e.a + hw, e.b - hh), At(e.a + hw, e.b + hh), At(e.a - hw, e.b + hh),
            At(e.a - hw, e.b - hh)};
}

void ElementViewPoints::AppendRegionArc(const GerberShape& e, bool countZeroAsOneStep,
                                        std::vector<BoardPoint>& outline) const {
    const bool upwards = e.interpolation == 1;
    // The angles are swapped for the other direction, so step takes its sign from the order.
    const double from = upwards ? e.c : e.d, to = upwards ? e.d : e.c;
    int32_t n = ArcSegmentCount(499, ArcRadius(e.radius), ChordTolerance(ArcTolerance.load()));
    if (n < 1) {
        if (!countZeroAsOneStep) return;
        n = 1;
    }
    const double step = (to - from) / n;
    if (step == 0) return;
    BoardPoint previous = OnArc(e, from);
    for (int32_t j = 1; j <= n; ++j) {
        // The last step uses `to` itself, so rounding in j * step cannot shift the arc's end.
        const BoardPoint point = OnArc(e, j == n ? to : from + j * step);
        // Since `previous` stays put on a skip, the next pair still joins the last one.
        if (point.x == previous.x && point.y == previous.y) continue;
        outline.push_back(previous);
        outline.push_back(point);
        previous = point;
    }
}

HoleKind HoleKindOf(const GerberShape& e) {
    // The negated test also turns away a NaN size.
    if (!IsHoledStandardShape(e.shapeType) || e.innerCount < 1 || !(e.inner1 > 0)) return HoleKind::kNone;
    return e.innerCount == 1 ? HoleKind::kRound : HoleKind::kRectangular;
}
