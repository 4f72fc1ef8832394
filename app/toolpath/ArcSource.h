#pragma once
// A circle on which shape points were made, with the limits that tell
// whether a point belongs to it.  Records live in a registry (a Tarray keyed
// 1, 2, 3, ... in registration order) shared by the layers of one object;
// the key travels in the second tag word of the integer points.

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
