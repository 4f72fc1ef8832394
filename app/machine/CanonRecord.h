#pragma once
// One canonical machining call as the interpreter hands it out.  Lengths are
// inches, feed rates inches per second; which fields carry meaning depends on
// Code (a record read from a CanonRecordList holds zeros in the others).

#include <cstdint>

struct CanonRecord {
    double D0, D1, D2, D3, D4, D5, D6;
    int32_t I0;
    int32_t I1;
    int32_t Code;
};
// Seven doubles and three int32 with the natural padding to 8 bytes.
static_assert(sizeof(CanonRecord) == 72, "CanonRecord keeps its 72-byte layout");

enum CanonCode : int32_t {
    CANON_STRAIGHT_RAPID = 100,  // D0..D2 end
    CANON_STRAIGHT_FEED = 101,   // D0..D2 end
    CANON_ARC_FEED_LINE = 102,   // D0,D1 start; D2,D3 end; D4 end Z
    CANON_ARC_FEED = 103,        // D0,D1 start; D2,D3 end; D4,D5 centre; D6 end Z; I0 large; I1 direction
    CANON_DWELL = 104,           // D0 seconds
    CANON_SPINDLE_CW = 105,      // D0 rpm
    CANON_SPINDLE_CCW = 106,     // D0 rpm as passed (negative)
    CANON_SPINDLE_STOP = 107,
    CANON_CHANGE_TOOL = 108,  // I0 slot
    CANON_SELECT_TOOL = 109,  // I0 tool
    CANON_FLOOD_OFF = 110,
    CANON_FLOOD_ON = 111,
    CANON_MIST_OFF = 113,
    CANON_MIST_ON = 114,
    CANON_STOP = 115,  // reserved, never produced
    CANON_PROGRAM_STOP = 116,
    CANON_PROGRAM_END = 117,
    CANON_SET_VELOCITY = 118,             // D0 first, D1 second
    CANON_SET_ACCELERATION = 119,         // D0
    CANON_SET_ORIGIN_OFFSETS = 120,       // D0..D2
    CANON_SET_RAPID_SPEED = 121,          // reserved, never produced
    CANON_SET_FEED_RATE = 122,            // D0 inches per second
    CANON_SET_MOTION_CONTROL_MODE = 123,  // I0 mode, D0 tolerance
    CANON_SET_SPINDLE_SPEED = 124,        // D0 rpm
    CANON_SET_PENETRATION_DEPTH = 126,    // D0 inches
    // Arcs outside the XY plane, in the plane's own two axes, the first one
    // being the one the rotation turns from (as the XY arc's X): D0,D1 start;
    // D2,D3 end; D4,D5 centre; D6 end on the third axis (its start is where
    // the previous move ended); I0 large; I1 direction.
    CANON_ARC_FEED_ZX = 127,  // G18: first Z, second X, third Y
    CANON_ARC_FEED_YZ = 128,  // G19: first Y, second Z, third X
};

// A point of an arc's plane (first, second, third axis) as X, Y, Z.
inline void ArcPlaneToXyz(int32_t code, double first, double second, double third, double* x, double* y, double* z) {
    if (code == CANON_ARC_FEED_ZX) {
        *x = second, *y = third, *z = first;
    } else if (code == CANON_ARC_FEED_YZ) {
        *x = third, *y = first, *z = second;
    } else {
        *x = first, *y = second, *z = third;
    }
}

// X, Y, Z as the arc plane's first, second and third axis.
inline void XyzToArcPlane(int32_t code, double x, double y, double z, double* first, double* second, double* third) {
    if (code == CANON_ARC_FEED_ZX) {
        *first = z, *second = x, *third = y;
    } else if (code == CANON_ARC_FEED_YZ) {
        *first = y, *second = z, *third = x;
    } else {
        *first = x, *second = y, *third = z;
    }
}
