// The foot of a point on a segment: how far along the segment it lies and
// how far beside it.  Contour picking and the entry-point search share it.
#pragma once

struct SegmentFoot {
    bool beside = false;  // the foot lies on the segment (not beyond its ends)
    double along = 0;     // from the start to the foot
    double length = 0;    // of the segment
    double distance = 0;  // from the point to the foot
};

SegmentFoot FootOnSegment(double px, double py, double sx, double sy, double ex, double ey);

// Within `tolerance` of the segment, measured only beside it.
bool PointNearSegment(double tolerance, double px, double py, double sx, double sy, double ex, double ey);
