#pragma once
// The entry-point drill program of a board side: while the cut programs of
// a side are written, every point where the cutter plunges into a contour
// is collected (once per point, machine inches as the cut program writes
// them); the program then drills one hole at each, nearest point first
// from the origin, with the job's entry-point drill tool (tool key
// 0x400000).  Points are collected only while "DrillEnabled" ("CUT") is
// on and a side's collection is open.  GUI thread, like every program
// writer; the lists still take a lock so the board view may read them.

#include <cstdint>
#include <utility>
#include <vector>

struct EntryPoint {
    double x = 0, y = 0;
};

// Opens a new empty list for the side when drilling along the cut is on
// (none otherwise); the side's previous list is freed.
void BeginEntryPointCollection(int side, bool drillEnabled);
// Stores a plunge point in the open list; 1 when it was new, 0 when it was
// known or no list is open.
int AddEntryPoint(double x, double y);
// The open list (when not empty) becomes the side's list; none is open
// afterwards.
void EndEntryPointCollection(int side);
// Both sides' lists and the open one are freed.
void FreeEntryPointLists();
// A copy of a side's list (ascending by x, then y); empty when it has none.
std::vector<EntryPoint> EntryPointList(int side);
// A copy of the open list.
std::vector<EntryPoint> OpenEntryPoints();

// Indices into `points` in visiting order: from (0, 0), always the nearest
// remaining point, the earlier one of equal distances.
std::vector<int> EntryPointTour(const std::vector<EntryPoint>& points);

// The whole program (header, holes of the open list, footer) into an empty
// GcodeBuffer; false at once when drilling along the cut is off, and false
// when no hole was written.
bool WriteEntryPointProgram(bool drillEnabled);
