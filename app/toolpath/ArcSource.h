#pragma once
// A circle on which shape points were made, with the limits that tell
// whether a point belongs to it.  The registry (a Tarray keyed 1, 2, 3, ...
// in registration order, shared by the layers of one object) keeps an
// ArcSourceRecord for each, the least that the limits follow from; the key
// travels in the second tag word of the integer points.

#include <cmath>

struct ArcSourceRecord {
    double centreX;  // dots
    double centreY;
    double radius;
    // The arc tolerance the circle's points were made with, dots.
    double precision;
};

struct ArcSource {
    double centreX;  // dots
    double centreY;
    double radius;
    // Squared distances from the centre: a point belongs to the circle when
    // its squared distance is at least innerLimit and below outerLimit.
    double innerLimit;
    double outerLimit;
    // Square of 1.01 times the arc length of one chord whose sagitta is the
    // arc tolerance.
    double stepLimit;
};

// Slack of the limits, dots.
inline constexpr double kArcSourceSlack = 0.0195;

inline ArcSource ArcSourceOf(const ArcSourceRecord& record) {
    const double radius = record.radius;
    const double inner = radius - record.precision - kArcSourceSlack;
    const double outer = radius + kArcSourceSlack;
    const double chord = 2 * radius * std::acos((radius - record.precision) / radius) * 1.01;
    return ArcSource{record.centreX, record.centreY, radius, inner * inner, outer * outer, chord * chord};
}
