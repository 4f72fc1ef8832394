#pragma once
// The step placement: one process-wide pivot and rotation that every ODB++
// writer applies to the coordinates it reads, so that a step placed turned by
// a step-and-repeat entry is converted in its board position.  ODB++ angles
// turn clockwise.  Only one conversion runs at a time; nothing is locked.

struct StepPlacementState {
    double pivotX = 0;    // inches
    double pivotY = 0;    // inches
    double rotation = 0;  // degrees, the negated placement angle (counter-clockwise)
    double cosine = 1;    // of the placement angle
    double sine = 0;
    bool active = false;  // the angle is not 0: writers print every coordinate in full
};

extern StepPlacementState StepPlacement;

// Pivot in inches, angle in degrees, clockwise positive.
void SetStepPlacement(double pivotX, double pivotY, double angle);

// Moves a point about the pivot and turns it clockwise by the placement
// angle: x' = (x - px)·cos + (y - py)·sin, y' = (y - py)·cos - (x - px)·sin.
void ApplyStepPlacement(double& x, double& y);
