#pragma once
// The process-wide cache of circle footprints: for each diameter in dots
// (keyed by the exact bits of the double), the boundary cells of the digital
// disc in order of growing angle, and a bucket table that finds the boundary
// cell lying in a direction with one index operation.  Each diameter is
// computed once.
//
// The cache is safe to use from several threads at once.  A record handed
// out shares its arrays with the cache; a caller that keeps using them after
// the call holds a FootprintUse for that time.  Clearing or freeing the cache
// while uses are held takes the records out of the cache at once (later
// lookups build anew) but frees their arrays only when the last use ends.

#include <cstdint>

struct CircleFootprintPoint {
    int32_t x;  // relative to the centre
    int32_t y;
    double angle;  // radians, growing along the list from near 0
};

struct CircleFootprint {
    double diameter;  // dots
    int32_t pointCount;
    CircleFootprintPoint* points;
    double angleStep;  // 2 pi / N
    double radius;     // diameter / 2 - 0.5
    // Point index for each half step of angle.
    int32_t* buckets;
    int32_t bucketCount;
    double halfStep;
};

// Creates the cache when it does not exist; true when it exists afterwards.
bool InitFootprintCache();

// Copies the record of that diameter into *destination, building it first
// when absent.  False for a diameter below 2 (or not a number) and when
// memory is refused; the destination is zeroed then.
bool GetRoundFootprint(double diameter, CircleFootprint* destination);

// Empties the cache (true); without a cache, creates one when rebuild is
// set (the result of that) or does nothing (false).
bool ClearFootprintCache(bool rebuild);

// Empties and deletes the cache; false when there was none.
bool FreeFootprintCache();

// Marks a caller that uses footprint arrays beyond the lookup call.
class FootprintUse {
public:
    FootprintUse();
    ~FootprintUse();
    FootprintUse(const FootprintUse&) = delete;
    FootprintUse& operator=(const FootprintUse&) = delete;
};

// Records whose arrays wait for the last use to end (for tests and logs).
int RetiredFootprintCount();
