#pragma once
// The step placement: one process-wide pivot, mirror and rotation that every
// ODB++ writer applies to the coordinates it reads, so that a step placed
// mirrored or turned by a step-and-repeat entry is converted in its board
// position.  A point is taken relative to the pivot, mirrored in X when the
// placement mirrors, then turned clockwise (ODB++ angles turn clockwise).
// Only one conversion runs at a time; nothing is locked.

struct StepPlacementState {
    double pivotX = 0;    // inches
    double pivotY = 0;    // inches
    double rotation = 0;  // degrees, the negated placement angle (counter-clockwise)
    double cosine = 1;    // of the placement angle
    double sine = 0;
    bool active = false;  // the angle is not 0: writers print every coordinate in full
    bool mirror = false;  // X mirrored about the pivot before the turn
};

extern StepPlacementState StepPlacement;

// Pivot in inches, angle in degrees, clockwise positive.
void SetStepPlacement(double pivotX, double pivotY, double angle, bool mirror = false);

// Moves a point about the pivot, mirrors it (u = -(x - px) when mirrored,
// else x - px; v = y - py) and turns it clockwise by the placement angle:
// x' = u·cos + v·sin, y' = v·cos - u·sin.  The point is in units of which
// one is toInch inches; the pivot is taken in the same units.
void ApplyStepPlacement(double& x, double& y, double toInch = 1.0);

// A clockwise angle of a feature (degrees) as the placement turns it.
double PlacedClockwiseAngle(double angle);
