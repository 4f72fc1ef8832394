/*
 * Finds the box around an arc by collecting its two end points and each axis crossing between them
 * on the unit circle, then scaling by the radius. Both public functions first pass their angles
 * through Prepare, which settles full circles and unusable angles itself. They differ only in the
 * direction of the walk.
 */
#include "app/gerber/ArcExtents.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;
constexpr double kThreeQuarterTurn = 4.71238898038469;

struct Box {
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
    bool started = false;

    // The first point sets all four limits, so the zeros of a fresh box never count as a point.
    void Take(double angle) {
        double x = std::cos(angle);
        double y = std::sin(angle);
        if (!started) {
            minX = maxX = x;
            minY = maxY = y;
            started = true;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

// Normalises the angles; false (with *answer) when there is no arc to walk.
bool Prepare(double* end, double* start, double radius, Box* box, bool* answer) {
    // Equal angles therefore become a full turn, and 350 to 10 degrees becomes 350 to 370.
    if (*start >= *end) *end += 2 * kPi;
    if (*start < 0) {
        *start += 2 * kPi;
        *end += 2 * kPi;
    }
    double sweep = *end - *start;
    if (sweep >= kThreeQuarterTurn) {
        *box = {-radius, radius, -radius, radius, true};
        *answer = true;
        return false;
    }
    // Written as a negation so that NaN lands here too, as does an end still below the start after
    // the added turn.
    if (!(sweep > 0)) {
        *box = {};
        *answer = sweep == 0;
        return false;
    }
    return true;
}

// Prepare writes its full-circle box in radius units already, so that box must not be scaled
// again.
void Output(const Box& box, double radius, double* minX, double* maxX, double* minY, double* maxY, bool scaled) {
    double factor = scaled ? radius : 1.0;
    *minX = box.minX * factor;
    *maxX = box.maxX * factor;
    *minY = box.minY * factor;
    *maxY = box.maxY * factor;
}

}  // namespace

bool ArcExtentsUp(double* minX, double* maxX, double* minY, double* maxY, double radius, double endAngle,
                  double startAngle) {
    Box box;
    bool answer = false;
    if (!Prepare(&endAngle, &startAngle, radius, &box, &answer)) {
        Output(box, radius, minX, maxX, minY, maxY, false);
        return answer;
    }
    box.Take(startAngle);
    // Every multiple of a quarter turn passed on the way up.
    // (At most three fit below three quarters of a turn.)
    double a = startAngle - std::fmod(startAngle, kHalfPi) + kHalfPi;
    // From 30 to 200 degrees this takes 90 and 180; with radius 10 the box is x -10 to 8.66 and y
    // -3.42 to 10.
    for (int quarter = 0; quarter < 4 && a < endAngle; ++quarter, a += kHalfPi) box.Take(a);
    box.Take(endAngle);
    Output(box, radius, minX, maxX, minY, maxY, true);
    return true;
}

bool ArcExtentsDown(double* minX, double* maxX, double* minY, double* maxY, double radius, double endAngle,
                    double startAngle) {
    Box box;
    bool answer = false;
    if (!Prepare(&endAngle, &startAngle, radius, &box, &answer)) {
        Output(box, radius, minX, maxX, minY, maxY, false);
        return answer;
    }
    box.Take(endAngle);
    // The highest quarter turn not above the end: 200 degrees gives 180. If the end is itself a
    // quarter turn, it is taken twice without effect.
    double a = endAngle - std::fmod(endAngle, kHalfPi);
    for (int quarter = 0; quarter < 4 && a > startAngle; ++quarter, a -= kHalfPi) box.Take(a);
    box.Take(startAngle);
    Output(box, radius, minX, maxX, minY, maxY, true);
    return true;
}
