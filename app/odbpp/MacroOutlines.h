#pragma once
// The shared routines of the symbol aperture generator: ODB++ orientation
// codes, the rotation of a macro, corner codes, and the outline primitives
// written vertex by vertex into a Gerber text.  Lengths in inches, angles in
// degrees.
//
// Rotation conventions: ODB++ angles (orientation angles, own angles, step
// rotations) turn clockwise; Gerber macro rotations and TransformMacroPoint
// turn counter-clockwise, so ApertureRotation negates the ODB++ angle of an
// unmirrored symbol.  A mirrored symbol has X negated before the
// counter-clockwise turn.

#include <cstdint>

#include "app/core/TextBuffer.h"

// Codes 0 to 3 turn by 0, 90, 180, 270 degrees, 4 to 7 the same mirrored;
// 8 turns by the angle, 9 the same mirrored; any other code does not turn.
double OdbOrientationAngle(int orientation, double angle);
bool OdbOrientationMirrored(int orientation);

// The counter-clockwise rotation of a macro in [0, 360): the step
// placement's rotation plus the symbol's own angle and its orientation
// angle, negated unless mirrored.
double ApertureRotation(double ownAngle, double orientationAngle, bool mirrored);

// Corners are numbered 1 top right, 2 top left, 3 bottom left, 4 bottom
// right; a mirror swaps 1 with 2 and 3 with 4.
int MirrorCornerNumber(int corner);
// Every corner for a code of 0 or less, else the corners among its digits.
bool CornerSelected(int code, int corner);
// A corner code or spoke count held as a double, truncated toward 0 into
// the int range.
int TruncatedInt(double value);

// X negated when mirrored, then turned counter-clockwise by the angle.
void TransformMacroPoint(double x, double y, double angle, bool mirrored, double& outX, double& outY);

// The most vertices one outline primitive holds.  Readers in use stop far
// below the format's 5,000 (gerbv up to 2.9.6 keeps 102 parameters, 48
// vertices); a longer outline is written as several primitives.
constexpr int kMaxOutlineVertices = 48;

// One outline primitive line "4,E,N,x1,y1,...,xN,yN,x1,y1,0*" appended at
// *length (six decimals); nothing for fewer than 3 points.  More than
// kMaxOutlineVertices points go out as a fan of primitives from the first
// point, which tiles the outline when it is convex (as every outline given
// here point by point is).
void WriteOutlinePrimitive(TextBuffer* text, int32_t* length, int exposure, const double* xs, const double* ys,
                           int count);

// Appends the transformed point unless it lies within 1e-12 inch of the
// last one; false when the arrays are full (or missing).
bool AddOutlinePoint(double* xs, double* ys, int& count, int capacity, double x, double y, double angle, bool mirrored);

// An ellipse as 96 points, one outline primitive.
void WriteEllipseOutline(TextBuffer* text, int32_t* length, int exposure, double width, double height, double angle,
                         bool mirrored);
// An obround (a circle of 32 points for equal sides), at most 36 points.
void WriteObroundOutline(TextBuffer* text, int32_t* length, int exposure, double width, double height, double angle,
                         bool mirrored);
// A rectangle with the corners of the code rounded (quarter circles of 8
// steps), at most 40 points; a radius that does not fit leaves it square.
void WriteRoundedRectOutline(TextBuffer* text, int32_t* length, int exposure, double width, double height,
                             double radius, int cornerCode, double angle, bool mirrored);
