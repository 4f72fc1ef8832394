#pragma once
// Path-list steps of the rub-out fill that need no layer: the fish-tail fix
// and the linking of serpentine hatch segments.  Path units are 1/25,400 dot;
// diameters and lengths are in dots.

#include "app/toolpath/clipping/MvVCalcBIB.h"

// True for a small closed loop: every edge (the first measured from the last
// point) at most length x 25,400 / (1.6 pi) and the running perimeter at
// most length x 25,400.  False for an empty path.
bool CheckPathCircularity(const MvVCalcBIB::Path& path, double length);
// Removes every path that CheckPathCircularity finds small for `length`;
// the list is untouched when nothing goes.
void RemoveFishTails(MvVCalcBIB::Paths& paths, double length);
// The fish-tail length of a tool: 0.8 pi times its width.
constexpr double kFishTailLengthPerWidth = 2.5132741228718345;

// Normalises a traced layer's outlines by nesting depth (the number of other
// paths holding a path's first point strictly inside): paths of odd depth
// go, depth 0, 4, 8 ... run negative, depth 2, 6, 10 ... positive, the rest
// keeping their order.  1 when normalised; 0, with the list unchanged, when
// it is empty or the nesting records are refused.
int OrientNestedPaths(MvVCalcBIB::Paths& paths);

// Drops hatch segments shorter than 0.3 d along the hatch direction (the
// list is walked from its last path to its first), then joins chains: from
// the highest path down, a chain head takes the highest lower unmerged path
// that has an end strictly closer than 1.5 d to one of the head's ends.
// `indexed` finds that path through a grid of the segment ends instead of
// scanning every lower path; both give the same segments in the same order.
void LinkSerpentineSegments(bool alongX, MvVCalcBIB::Paths& segments, double d, bool indexed = true);
