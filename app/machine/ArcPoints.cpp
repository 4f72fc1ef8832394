/*
 * Splits an arc record into chords and returns their end points. ArcSweep finds the signed angle
 * about the centre; ArcPoints gets the chord count from it and the tolerance, then advances angle,
 * radius and third axis by the same fraction. The work is done in the arc's own plane, and
 * ArcPlaneToXyz maps each point at the end.
 */
#include "app/machine/ArcPoints.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Chords per arc at most: a full turn of the largest radius a move may have
// at a chord error of half a step stays well below it.
constexpr int kMostChords = 1'000'000;

bool IsArc(int32_t code) {
    return code == CANON_ARC_FEED || code == CANON_ARC_FEED_ZX || code == CANON_ARC_FEED_YZ;
}

}  // namespace

double ArcSweep(const CanonRecord& arc) {
    const double start = std::atan2(arc.D1 - arc.D5, arc.D0 - arc.D4);
    double end = std::atan2(arc.D3 - arc.D5, arc.D2 - arc.D4);
    // The sign of I1 gives the direction, and the end angle moves by a full turn if it lies the
    // wrong way. From 90 to 0 degrees the sweep is -90 for a negative I1, otherwise +270.
    if (arc.I1 < 0) {
        if (start <= end) end -= kTwoPi;
    } else if (end <= start) {
        end += kTwoPi;
    }
    return end - start;
}

std::vector<ArcPoint> ArcPoints(const CanonRecord& arc, double startThird, double tolerance) {
    std::vector<ArcPoint> points;
    if (!IsArc(arc.Code)) return points;
    const double startRadius = std::hypot(arc.D0 - arc.D4, arc.D1 - arc.D5);
    const double endRadius = std::hypot(arc.D2 - arc.D4, arc.D3 - arc.D5);
    const double radius = std::max(startRadius, endRadius);
    const double sweep = ArcSweep(arc);
    int chords = 1;
    if (radius > tolerance && tolerance > 0) {
        // A chord over angle a strays radius * (1 - cos(a / 2)) from the arc, solved here for a.
        // Radius 1 and tolerance 0.0005 give about 0.063 rad, so a quarter turn takes 25 chords.
        const double step = 2 * std::acos(1 - tolerance / radius);
        // Capped while still a double, because converting a value too large for int is undefined.
        chords = static_cast<int>(std::min<double>(std::ceil(std::fabs(sweep) / step), kMostChords));
    } else if (radius > 0) {
        chords = static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2)));
    }
    chords = std::max(chords, 1);
    const double start = std::atan2(arc.D1 - arc.D5, arc.D0 - arc.D4);
    points.reserve(static_cast<size_t>(chords));
    for (int i = 1; i <= chords; ++i) {
        // The last point is copied from the record, so rounding in the sine and cosine cannot
        // shift the end.
        double first = arc.D2, second = arc.D3, third = arc.D6;
        if (i < chords) {
            const double t = static_cast<double>(i) / chords;
            const double angle = start + sweep * t;
            const double r = startRadius + (endRadius - startRadius) * t;
            first = arc.D4 + r * std::cos(angle);
            second = arc.D5 + r * std::sin(angle);
            third = startThird + (arc.D6 - startThird) * t;
        }
        ArcPoint p;
        ArcPlaneToXyz(arc.Code, first, second, third, &p.x, &p.y, &p.z);
        points.push_back(p);
    }
    return points;
}
