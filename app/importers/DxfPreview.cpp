// The preview of a prepared DXF drawing: measured, fitted into the box with
// a 16-pixel margin, and drawn in the colours of the layers' roles; hole
// circles in their drill or countersink colour.

#include <algorithm>
#include <cmath>

#include "app/importers/DxfDrawing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Passes a colour on to the canvas only when it differs from the last one set, so long runs in one
// colour cost a single SetColour. This holds only while every colour change goes through Colour();
// a direct canvas.SetColour would leave colour_ out of step. The start value has its top byte set,
// so a plain 24-bit colour differs from it and the first one reaches the canvas.
class Pen {
public:
    explicit Pen(DxfCanvas& canvas) : canvas_(canvas) {}
    void Colour(uint32_t colour) {
        if (colour == colour_) return;
        colour_ = colour;
        canvas_.SetColour(colour);
    }
    DxfCanvas& canvas() { return canvas_; }

private:
    DxfCanvas& canvas_;
    uint32_t colour_ = 0xFFFFFFFFu;
};

}  // namespace

// Measure() must run first because the scale, both offsets and the coordinate lambdas are built
// from extents. Each entity is then walked once, with the canvas position carrying over from one
// primitive to the next. Primitives on a layer missing from `all` draw nothing but still move that
// position.
bool DXF_CClass::Draw(DxfCanvas& canvas, int width, int height, const DxfLayerTable& all, const DxfHoleTable& drill,
                      const DxfHoleTable& countersink, const DxfLayerTable& mill, const DxfLayerTable& info,
                      uint32_t defaultColour) {
    Measure();
    Pen pen(canvas);
    pen.Colour(defaultColour);
    const double W = width - 32, H = height - 32;
    const double w = extents.maxX - extents.minX, h = extents.maxY - extents.minY;
    // A drawing without size leaves here, before any division by w or h, and previewScale keeps
    // its earlier value.
    if (!(std::max(w, h) > 0)) return true;
    // The smaller ratio makes both directions fit. In a 400 x 300 box W is 368 and H is 268, so a
    // 100 x 50 drawing gets min(5.36, 3.68) = 3.68. A drawing flat in one direction, such as a
    // single horizontal line, takes scale 1 instead of dividing by nearly zero.
    previewScale = (w > 0.00001 && h > 0.00001) ? std::min(H / h, W / w) : 1;
    // Centres the drawing: in the same example (400 - 368) / 2 = 16 and (300 - 184) / 2 = 58. The
    // lower limit of 0 matters at the fixed scale 1, where a line longer than the box would
    // otherwise start left of it.
    const double offsetX = std::max(0.0, (W + 32 - w * previewScale) / 2);
    const double offsetY = std::max(0.0, (H + 32 - h * previewScale) / 2);
    auto px = [&](double x) {
        // The clamp comes before the cast because converting a double outside int's range is
        // undefined.
        return static_cast<int>(std::clamp(std::floor((x - extents.minX) * previewScale + 0.5) + offsetX, -1e9, 1e9));
    };
    // Y is turned over, since the drawing's Y grows upwards and the canvas's downwards: in the
    // example minY lands on 300 - 0 - 58 = 242 and maxY on 300 - 184 - 58 = 58.
    auto py = [&](double y) {
        return static_cast<int>(
            std::clamp(H + 32 - std::floor((y - extents.minY) * previewScale + 0.5) - offsetY, -1e9, 1e9));
    };
    auto move = [&](const DxfPoint& p) { canvas.MoveTo(px(p.x), py(p.y)); };
    auto line = [&](const DxfPoint& p) { canvas.LineTo(px(p.x), py(p.y)); };
    // An arc from p1 to p2 about c; counter-clockwise from p1 (a clockwise
    // arc is given with its ends swapped).
    auto arc = [&](const DxfPoint& p1, const DxfPoint& p2, const DxfPoint& c, bool large, bool ccw) {
        double r, b, a;
        if (p1.x != p2.x || p1.y != p2.y) {
            // Averaging both distances spreads a small mismatch between the two ends and the
            // centre.
            r = (std::hypot(p1.x - c.x, p1.y - c.y) + std::hypot(p2.x - c.x, p2.y - c.y)) / 2;
            const double chord2 = (p2.x - p1.x) * (p2.x - p1.x) + (p2.y - p1.y) * (p2.y - p1.y);
            double angle = 0;
            if (r > 0) {
                // Law of cosines: a quarter circle of radius 1 has chord2 = 2, so v = 0 and the
                // angle is 90 degrees. The limits beside 1 and -1 keep rounding from handing acos
                // a value outside its domain.
                const double v = 1 - chord2 / (2 * r * r);
                angle = v > 0.9999999999999 ? 0 : v < -0.999999999999 ? kPi : std::acos(v);
            }
            if (large) angle = 2 * kPi - angle;
            // S is the direction from the centre to the middle of the arc, a right angle clockwise
            // from the chord's direction. From (1,0) to (0,1) about the origin the chord points to
            // 135 degrees, S is 45, and the arc runs from b = 0 to a = 90.
            double S = std::atan2(p2.y - p1.y, p2.x - p1.x) - kPi / 2;
            if (S < 0) S += 2 * kPi;
            b = S - angle / 2;
            a = S + angle / 2;
            if (b < 0) b += 2 * kPi;
            if (a < 0) a += 2 * kPi;
            // Keeps the sweep a - b positive when only b was wrapped: S = 30 with an angle of 90
            // gives b = -15, wrapped to 345, and a = 75, raised to 435.
            if (a <= b) a += 2 * kPi;
        } else {
            r = std::hypot(p1.x - c.x, p1.y - c.y);
            b = 0;
            a = 2 * kPi;
        }
        // One segment per 5 pixels of radius plus 10, so a radius of 100 pixels gives 30. The cap
        // is applied before the cast and bounds the work for huge radii.
        const int n = static_cast<int>(std::min(1.0e5, std::floor(r * previewScale * 0.2 + 0.5))) + 10;
        auto at = [&](double t) { return DxfPoint{c.x + r * std::cos(t), c.y + r * std::sin(t), 0}; };
        // Only the direction of travel differs. A clockwise caller passes its end as p1, so
        // walking from a down to b still begins at its true start.
        if (ccw) {
            move(at(b));
            for (int k = 1; k <= n; ++k) line(at(b + (a - b) * k / n));
        } else {
            move(at(a));
            for (int k = 1; k <= n; ++k) line(at(a - (a - b) * k / n));
        }
    };

    for (const DxfEntity& entity : entities) {
        uint32_t colour = 0xFFFFFF;
        int32_t layer = INT32_MIN;
        bool firstPrimitive = true;
        for (const DxfPrimitive& p : entity.primitives) {
            if (p.layer != layer) {
                layer = p.layer;
                // The later tables win: info over mill over `all`. A layer found in none of them
                // keeps the previous colour, which never shows because nothing on it is drawn.
                if (auto found = all.find(layer); found != all.end()) colour = found->second.colour;
                if (auto found = mill.find(layer); found != mill.end()) colour = found->second.colour;
                if (auto found = info.find(layer); found != info.end()) colour = found->second.colour;
            }
            const bool shown = all.count(layer) != 0;
            const bool first = firstPrimitive;
            firstPrimitive = false;
            if (p.kind == DxfKind::Vertex) {
                const DxfPoint q = TransformPoint(p.p, entity.placement);
                pen.Colour(colour);
                if (first || !shown)
                    move(q);
                else
                    line(q);
            } else if (p.kind == DxfKind::Arc) {
                const DxfPoint s = StartOf(p, entity.placement), e = EndOf(p, entity.placement);
                if (!shown) {
                    // Going to the hidden arc's end lets the next shown primitive connect from the
                    // right place.
                    move(e);
                    continue;
                }
                pen.Colour(colour);
                if (first)
                    move(s);
                else
                    line(s);
                const DxfPoint c = TransformPoint(p.p, entity.placement);
                if (p.ccw)
                    arc(s, e, c, p.largeArc, true);
                else
                    arc(e, s, c, p.largeArc, false);
                // The drawn arc ends at a point computed from the averaged radius, so the position
                // is set to the exact end before the next line starts there.
                move(e);
            } else {
                const DxfPoint c = TransformPoint(p.p, entity.placement);
                const DxfPoint edge{c.x + p.radius, c.y, c.z};
                if (!shown) {
                    move(edge);
                    continue;
                }
                // Holes are looked up by layer and radius together, so equal circles on two layers
                // can have different colours. A drill entry is preferred to a countersink entry.
                const DxfHoleKey key{p.layer, DxfRadiusKey(p.radius)};
                uint32_t circleColour = colour;
                if (auto found = drill.find(key); found != drill.end())
                    circleColour = found->second.colour;
                else if (auto found2 = countersink.find(key); found2 != countersink.end())
                    circleColour = found2->second.colour;
                pen.Colour(circleColour);
                if (first) move(edge);
                // Equal ends select the full-circle branch of arc, which starts and finishes at
                // angle 0, the point `edge`.
                arc(edge, edge, c, false, true);
                move(edge);
            }
        }
    }
    return true;
}
