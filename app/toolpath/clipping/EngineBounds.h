#pragma once
// The bounds the engine reports for closed paths, worked out on worker
// threads without one engine taking all of them.

#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace MvVCalcBIB {

// What GetBounds reports once `paths` are added to an engine as closed
// paths: each block of paths goes into an engine of its own and the blocks'
// bounds are combined.  Every path adds its own edges and nothing of
// another's, so the bounds of all are those of the blocks together (all
// zero when no path is taken).
IntBounds ClosedPathBounds(const Paths& paths);

}  // namespace MvVCalcBIB
