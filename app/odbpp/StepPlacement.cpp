#include "app/odbpp/StepPlacement.h"

#include <cmath>
#include <numbers>

StepPlacementState StepPlacement;

void SetStepPlacement(double pivotX, double pivotY, double angle) {
    const double radians = angle * std::numbers::pi / 180.0;
    StepPlacement.pivotX = pivotX;
    StepPlacement.pivotY = pivotY;
    StepPlacement.rotation = -angle;
    StepPlacement.cosine = std::cos(radians);
    StepPlacement.sine = std::sin(radians);
    StepPlacement.active = angle != 0;
}

void ApplyStepPlacement(double& x, double& y) {
    const double dx = x - StepPlacement.pivotX;
    const double dy = y - StepPlacement.pivotY;
    x = dx * StepPlacement.cosine + dy * StepPlacement.sine;
    y = dy * StepPlacement.cosine - dx * StepPlacement.sine;
}
