#pragma once
// Normalisation and measures of one aperture outline, and the floating-point
// geometry the evaluation shares: points in mm, distances, segment touch and
// boundary coincidence tests, the minimum-area rectangle.  Polygons of
// Points are closed implicitly.  Every loop may throw Cancelled.

#include <string>
#include <vector>

#include "app/stencil/StencilReport.h"

namespace StencilReport {

// One simple counter-clockwise outline without repeated vertices, and its
// measures; false, with the diagnostic, when the outline is rejected.
bool NormalizeContour(Contour& contour, const Settings& settings, std::string& diagnostic);
// Convex hull of path, minWidth and the minimum-area rectangle.  With
// plainCompare false a rectangle must be smaller by more than 1e-12 mm² to
// replace an earlier one.
void FitMinimumAreaRectangle(Contour& contour, double scale, bool plainCompare);

long double PathArea(const MvVCalcBIB::Path& path);  // signed, square units
Point ToPoint(const MvVCalcBIB::IntPoint& point, double scale);
void PathToPoints(const MvVCalcBIB::Path& path, double scale, std::vector<Point>& points);
double Cross(const Point& a, const Point& b, const Point& c);
double Distance(const Point& a, const Point& b);
double DistanceToSegment(const Point& p, const Point& a, const Point& b, Point* nearest = nullptr);
Point ClosestBoundaryPoint(const Point& p, const std::vector<Point>& polygon);
bool SegmentsTouch(const Point& p1, const Point& p2, const Point& q1, const Point& q2, double tolerance);
bool SegmentFollowsBoundary(const Point& a, const Point& b, const std::vector<Point>& polygon, double tolerance,
                            int depth);
bool BoundaryWithin(const std::vector<Point>& s, const std::vector<Point>& t, double tolerance);
bool ContoursCoincide(const MvVCalcBIB::Path& a, const MvVCalcBIB::Path& b, double scale, double tolerance);
Point RotateTranslate(double x, double y, double angle, double tx, double ty);
bool BoxContains(const double outer[4], const double inner[4]);
bool ContoursTouch(const Contour& c1, const Contour& c2, const Settings& settings);

}  // namespace StencilReport
