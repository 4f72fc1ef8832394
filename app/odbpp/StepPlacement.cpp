/*
 * Keeps the one placement that SetStepPlacement stores and the other two functions apply to points
 * and angles.
 */
#include "app/odbpp/StepPlacement.h"

#include <cmath>
#include <numbers>

StepPlacementState StepPlacement;

void SetStepPlacement(double pivotX, double pivotY, double angle, bool mirror) {
    const double radians = angle * std::numbers::pi / 180.0;
    StepPlacement.pivotX = pivotX;
    StepPlacement.pivotY = pivotY;
    StepPlacement.rotation = -angle;
    StepPlacement.cosine = std::cos(radians);
    StepPlacement.sine = std::sin(radians);
    StepPlacement.active = angle != 0;
    StepPlacement.mirror = mirror;
}

void ApplyStepPlacement(double& x, double& y, double toInch) {
    // In millimetres (toInch = 1/25.4) a pivot of 1 inch is 25.4 units.
    const double unitsPerInch = toInch > 0 ? 1.0 / toInch : 1.0;
    const double offset = x - StepPlacement.pivotX * unitsPerInch;
    const double dx = StepPlacement.mirror ? -offset : offset;
    const double dy = y - StepPlacement.pivotY * unitsPerInch;
    // The pivot is not added back: it becomes the new origin.
    x = dx * StepPlacement.cosine + dy * StepPlacement.sine;
    y = dy * StepPlacement.cosine - dx * StepPlacement.sine;
}

// With a placement of 90, an angle of 30 becomes 120, or 240 when mirrored.
double PlacedClockwiseAngle(double angle) {
    return (StepPlacement.mirror ? 180.0 - angle : angle) - StepPlacement.rotation;
}
