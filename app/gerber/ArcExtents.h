#pragma once
// The bounding box of an arc relative to its centre.  Angles in radians; the
// arc runs from the start angle up to the end angle (2 pi is added to the end
// when it is not above the start).  Three quarters of a turn or more count as
// the full circle.  True with the box; false (box all zero) when the angles
// are not numbers.  ArcExtentsUp builds the box from the start angle upward,
// ArcExtentsDown from the end angle downward; both give the same box.

bool ArcExtentsUp(double* minX, double* maxX, double* minY, double* maxY, double radius, double endAngle,
                  double startAngle);
bool ArcExtentsDown(double* minX, double* maxX, double* minY, double* maxY, double radius, double endAngle,
                    double startAngle);
