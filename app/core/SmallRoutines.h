#pragma once
// Small routines that several subsystems share: rectangles, a point-in-
// polygon test, move durations, file-size queries, fixed
// answers, the pick-and-place name filter, and a sort under the job-counter
// lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/core/TRect.h"
#include "app/core/Utf8Files.h"

// Even-odd rule over vertices given as float pairs.  False for fewer than 3
// vertices, for a vertex itself, and for a point on an edge.
bool PointInFloatPolygon(const float* vertices, int count, float x, float y);

// The move's length divided by the speed; 0 when the speed is at most 1e-11.
double MoveDuration(double dx, double dy, double dz, double speed);

// The file size of a find record; 0 for null.
uint64_t FindDataFileSize(const FindDataUtf8* record);

// The pick-and-place filter: the selected footprint and designator texts
// (up to 255 characters each; empty when none is selected).
struct PickAndPlaceFilter {
    std::string footprint;
    std::string designator;
};
void SetPickAndPlaceFilter(const PickAndPlaceFilter& filter);
PickAndPlaceFilter GetPickAndPlaceFilter();

// The parts of a component that the filter compares.
struct ComponentNames {
    const char* footprint = "";
    const char* designator = "";
};

// A footprint is selected and equals the component's; when a designator is
// selected too, it must equal the component's designator.
bool MatchesNameFilter(const ComponentNames& component);

// Draws the selected package outline centred at a canvas point with the
// rotation (degrees) at a scale (canvas pixels per inch); installed by the
// pick-and-place window while it is open.
using PackageDrawer = std::function<void(int x, int y, double angleDegrees, double pixelsPerInch)>;
void SetPackageDrawer(PackageDrawer drawer);
bool DrawPackageAt(const ComponentNames& component, int x, int y, double angleDegrees, double pixelsPerInch);
