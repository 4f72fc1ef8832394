#pragma once
// Small shared helpers of the vector layers: arc subdivision, rectangle
// tests, the row-then-column order, the silent progress callback and the
// freeing of lists whose records own a block and a sub-list.

#include <atomic>
#include <cstdint>

#include "app/core/TRect.h"

class CNCVector;
class Tarray;


// The process-wide chord tolerance of arcs drawn as polylines (layer units).
extern std::atomic<double> ArcTolerance;

// The radius and the chord tolerance of an arc are distinct types, so that a
// call with the two swapped does not compile.
struct ArcRadius {
    double value;
    explicit constexpr ArcRadius(double v) : value(v) {}
};
struct ChordTolerance {
    double value;
    explicit constexpr ChordTolerance(double v) : value(v) {}
};

// Segments for an arc of `radius` drawn within `tolerance` (same unit): 0 when
// the radius is at most 1.1 x ArcTolerance, else an even count from 6 to
// `maximumCount`.
int32_t ArcSegmentCount(int32_t maximumCount, ArcRadius radius, ChordTolerance tolerance);

// True when a corner of one rectangle lies in the other (bounds inclusive) or
// the two cross.
bool RectsOverlap(const TRect& a, const TRect& b);

// The progress callback of a layer's long loops: shows nothing, goes on.
bool AlwaysContinue(CNCVector* layer, int percent, void* token);

// Frees, from the last record to the first, the sub-list and the block that
// each record owns (records laid out as OwnedBlockRecord), then empties the
// list under its lock and deletes it when asked.
void FreeArrayOfArrays(Tarray* list, bool deleteList);
