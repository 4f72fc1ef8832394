/*
 * Writes aperture macro shapes as outline primitives and works out the angles and mirroring they
 * are placed with. The shape writers compute points around the origin, and TransformMacroPoint
 * mirrors and turns each one into arrays on the stack. WriteOutlinePrimitive then prints the
 * arrays at *length and advances it, so successive calls append to the same text. ApertureRotation
 * also depends on the shared StepPlacement, which must be set beforehand.
 */
#include "app/odbpp/MacroOutlines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/odbpp/StepPlacement.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kObroundCapacity = 36;
constexpr int kRoundedRectCapacity = 40;
constexpr int kEllipsePoints = 96;

}  // namespace

double OdbOrientationAngle(int orientation, double angle) {
    // Adding 36000, a hundred full turns, keeps moderately negative angles from giving a negative
    // remainder: -90 becomes 270.
    if (orientation == 8 || orientation == 9) return std::fmod(angle + 36000, 360);
    // The low two bits count quarter turns, so 5 gives 90 degrees, the same as 1; the mirroring is
    // answered separately.
    if (orientation >= 0 && orientation <= 7) return (orientation & 3) * 90.0;
    return 0;
}

bool OdbOrientationMirrored(int orientation) {
    return (orientation >= 4 && orientation <= 7) || orientation == 9;
}

double ApertureRotation(double ownAngle, double orientationAngle, bool mirrored) {
    // The shape's angles are subtracted unless mirrored. With a step rotation of 0, own angle 30
    // and orientation 90, the result is 240 unmirrored and 120 mirrored.
    const double sign = mirrored ? 1.0 : -1.0;
    return std::fmod(StepPlacement.rotation + sign * (ownAngle + orientationAngle) + 36000, 360);
}

// Mirroring swaps left and right: corners are numbered counterclockwise from the top right, so 1
// trades with 2 and 3 with 4.
int MirrorCornerNumber(int corner) {
    switch (corner) {
        case 1:
            return 2;
        case 2:
            return 1;
        case 3:
            return 4;
        case 4:
            return 3;
        default:
            return corner;
    }
}

bool CornerSelected(int code, int corner) {
    if (code <= 0) return true;
    // Each decimal digit names a corner, so 13 selects corners 1 and 3; zero or a negative code
    // selects them all.
    for (; code > 0; code /= 10)
        if (code % 10 == corner) return true;
    return false;
}

int TruncatedInt(double value) {
    // The negated comparison also catches NaN, which gives 0. Casting a value outside int's range
    // would be undefined, so both ends are clamped.
    if (!(value > std::numeric_limits<int>::min())) return value < 0 ? std::numeric_limits<int>::min() : 0;
    if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

void TransformMacroPoint(double x, double y, double angle, bool mirrored, double& outX, double& outY) {
    // Mirroring comes before the turn, and the order matters: (1, 0) mirrored and turned by 90
    // degrees lands on (0, -1).
    if (mirrored) x = -x;
    const double a = angle * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    outX = x * c - y * s;
    outY = x * s + y * c;
}

void WriteOutlinePrimitive(TextBuffer* text, int32_t* length, int exposure, const double* xs, const double* ys,
                           int count) {
    if (!text || !length || !xs || !ys || count < 3) return;
    // Point by point: a long outline exceeds what one formatted write holds.
    auto print = [&](int first, int last, bool withFirstPoint) {
        // The count leaves out the closing point, which is still written: a square prints 4 and
        // then five coordinate pairs, followed by the rotation 0.
        const int n = last - first + 1 + (withFirstPoint ? 1 : 0);
        *length += TextBufferPrintfAt(text, static_cast<unsigned>(*length), "4,%i,%i", exposure, n);
        if (withFirstPoint) *length += TextBufferPrintfAt(text, static_cast<unsigned>(*length), ",%f,%f", xs[0], ys[0]);
        for (int i = first; i <= last; ++i)
            *length += TextBufferPrintfAt(text, static_cast<unsigned>(*length), ",%f,%f", xs[i], ys[i]);
        // A piece led by point 0 closes there, the others at their own first point.
        const int close = withFirstPoint ? 0 : first;
        *length += TextBufferPrintfAt(text, static_cast<unsigned>(*length), ",%f,%f,0*\r\n", xs[close], ys[close]);
    };
    if (count <= kMaxOutlineVertices) {
        print(0, count - 1, false);
        return;
    }
    // A long outline is cut into pieces fanning out from point 0. Each later piece repeats the
    // last point of the one before and adds point 0, so none exceeds the maximum and neighbours
    // share an edge. The pieces tile a convex outline exactly.
    print(0, kMaxOutlineVertices - 1, false);
    for (int first = kMaxOutlineVertices - 1; first < count - 1; first += kMaxOutlineVertices - 2)
        print(first, std::min(first + kMaxOutlineVertices - 2, count - 1), true);
}

bool AddOutlinePoint(double* xs, double* ys, int& count, int capacity, double x, double y, double angle,
                     bool mirrored) {
    if (!xs || !ys || count >= capacity) return false;
    double tx, ty;
    TransformMacroPoint(x, y, angle, mirrored, tx, ty);
    if (count > 0) {
        const double dx = tx - xs[count - 1], dy = ty - ys[count - 1];
        // A point within 1e-12 of the previous one is dropped but reported as success, as nothing
        // is lost. The first point is not compared, so callers must avoid repeating it at the end.
        if (dx * dx + dy * dy < 1e-24) return true;
    }
    xs[count] = tx;
    ys[count] = ty;
    ++count;
    return true;
}

void WriteEllipseOutline(TextBuffer* text, int32_t* length, int exposure, double width, double height, double angle,
                         bool mirrored) {
    double xs[kEllipsePoints], ys[kEllipsePoints];
    for (int i = 0; i < kEllipsePoints; ++i) {
        const double t = i * 2 * kPi / kEllipsePoints;
        TransformMacroPoint(std::cos(t) * width / 2, std::sin(t) * height / 2, angle, mirrored, xs[i], ys[i]);
    }
    WriteOutlinePrimitive(text, length, exposure, xs, ys, kEllipsePoints);
}

void WriteObroundOutline(TextBuffer* text, int32_t* length, int exposure, double width, double height, double angle,
                         bool mirrored) {
    if (!(width > 0) || !(height > 0)) return;
    double xs[kObroundCapacity], ys[kObroundCapacity];
    int n = 0;
    // The result can be ignored because the branches add at most 34 points, below the capacity of
    // 36. A change to the step counts has to keep that true.
    auto add = [&](double x, double y) { AddOutlinePoint(xs, ys, n, kObroundCapacity, x, y, angle, mirrored); };
    if (std::fabs(width - height) <= 1e-12) {
        for (int i = 0; i < 32; ++i) {
            const double t = i * 2 * kPi / 32;
            add(std::cos(t) * width / 2, std::sin(t) * height / 2);
        }
    } else if (width > height) {
        const double r = height / 2, d = (width - height) / 2;
        add(d, r);
        add(-d, r);
        // Starts at step 1 because the point at pi/2 was just added; step 16 ends at (-d, -r).
        for (int i = 1; i <= 16; ++i) {
            const double t = kPi / 2 + i * kPi / 16;
            add(r * std::cos(t) - d, r * std::sin(t));
        }
        add(d, -r);
        // Stops at 15 because step 16 would repeat the first point, (d, r).
        for (int i = 1; i <= 15; ++i) {
            const double t = 3 * kPi / 2 + i * kPi / 16;
            add(r * std::cos(t) + d, r * std::sin(t));
        }
    } else {
        const double r = width / 2, d = (height - width) / 2;
        add(r, d);
        for (int i = 1; i <= 16; ++i) {
            const double t = i * kPi / 16;
            add(r * std::cos(t), r * std::sin(t) + d);
        }
        add(-r, -d);
        for (int i = 1; i <= 15; ++i) {
            const double t = kPi + i * kPi / 16;
            add(r * std::cos(t), r * std::sin(t) - d);
        }
    }
    WriteOutlinePrimitive(text, length, exposure, xs, ys, n);
}

void WriteRoundedRectOutline(TextBuffer* text, int32_t* length, int exposure, double width, double height,
                             double radius, int cornerCode, double angle, bool mirrored) {
    if (!(width > 0) || !(height > 0)) return;
    double xs[kRoundedRectCapacity], ys[kRoundedRectCapacity];
    int n = 0;
    auto add = [&](double x, double y) { AddOutlinePoint(xs, ys, n, kRoundedRectCapacity, x, y, angle, mirrored); };
    const double W = width / 2, H = height / 2, t = radius;
    // A radius larger than half a side falls through to the plain rectangle instead of being
    // clamped.
    if (t > 1e-12 && t <= W && t <= H) {
        const bool c1 = CornerSelected(cornerCode, 1), c2 = CornerSelected(cornerCode, 2);
        const bool c3 = CornerSelected(cornerCode, 3), c4 = CornerSelected(cornerCode, 4);
        auto arc = [&](double cx, double cy, double from, int steps) {
            // Step 0 is the tangent point already added by the caller. Eight steps of pi/16 make a
            // quarter circle.
            for (int i = 1; i <= steps; ++i) {
                const double a = from + i * kPi / 16;
                add(cx + t * std::cos(a), cy + t * std::sin(a));
            }
        };
        // A selected corner begins at its tangent point, another at the corner itself. For W 2, H
        // 1 and radius 0.5 the top edge runs from (1.5, 1) to (-1.5, 1) when both its corners are
        // rounded.
        add(c1 ? W - t : W, H);
        add(c2 ? t - W : -W, H);
        if (c2) arc(t - W, H - t, kPi / 2, 8);
        add(-W, c3 ? t - H : -H);
        if (c3) arc(t - W, t - H, kPi, 8);
        add(c4 ? W - t : W, -H);
        if (c4) arc(W - t, t - H, 3 * kPi / 2, 8);
        add(W, c1 ? H - t : H);
        // Seven steps only, since the eighth would land on the first point. With all corners
        // rounded that makes 36 points, within the capacity of 40.
        if (c1) arc(W - t, H - t, 0, 7);
    } else {
        add(W, H);
        add(-W, H);
        add(-W, -H);
        add(W, -H);
    }
    WriteOutlinePrimitive(text, length, exposure, xs, ys, n);
}
