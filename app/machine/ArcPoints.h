#pragma once
// The points along an arc record (CANON_ARC_FEED and the arcs in the XZ and
// YZ planes), for whoever follows an arc with straight moves: the machine
// for arcs outside the XY plane, drawings and writers that show them.

#include <vector>

#include "app/machine/CanonRecord.h"

struct ArcPoint {
    double x, y, z;
};

// The signed sweep of an arc record in radians, positive counter-clockwise
// in its plane (first axis towards the second); a start equal to the end
// is a full turn.
double ArcSweep(const CanonRecord& arc);

// The points after the start up to and including the end (exactly the
// record's end), X, Y, Z in the record's inches, so that no chord strays
// more than `tolerance` from the arc.  The radius goes evenly from the
// start's to the end's; the third axis goes evenly from `startThird` (where
// the previous move ended) to the record's.  Not an arc record: none.
std::vector<ArcPoint> ArcPoints(const CanonRecord& arc, double startThird, double tolerance);
