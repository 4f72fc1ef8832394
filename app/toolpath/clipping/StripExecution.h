#pragma once
// One clipping run split into horizontal strips that run on worker threads.
//
// The fill of a point depends only on the edges of its own scan beam, so a
// run can be made strip by strip: each input path is cut to the strip (the
// parts outside it folded onto the strip's borders, where they enclose
// nothing) and the strip's result is exact inside it.  Neighbouring strips'
// results meet only along their common border, so they are joined pairwise
// by uniting just the rings that touch it; the others pass through.  The
// borders come from the inputs' points alone and the joins run in a fixed
// order, so the result is the same point for point for any number of
// threads.  Against one run over everything it differs in ring order and by
// the points where an edge crosses a border (rounded to whole units).
//
// Used for the large runs of the tool-path and rub-out computations; small
// inputs run as one engine run.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace MvVCalcBIB {

// Points per strip at least; fewer than two strips' worth run as one run.
// 24,000 (tests lower it to split small boards).  A pointsPerStrip of 0
// below stands for it.
extern std::atomic<size_t> StripPoints;

// Strip borders (ascending Y, first and last the inputs' extent) for about
// pointsPerStrip points each, by the points' Y quantiles; fewer than two
// strips: empty.
std::vector<int32_t> StripBorders(const std::vector<const Paths*>& inputs, size_t pointsPerStrip = 0);
// The same for lists of paths that lie elsewhere.
using PathRefs = std::vector<const Path*>;
PathRefs RefsOf(const Paths& paths);
std::vector<int32_t> StripBordersByRef(std::initializer_list<const PathRefs*> lists, size_t pointsPerStrip = 0);

// A closed path cut to the strip y0..y1 (y0 < y1) into `out`: inside the
// strip it keeps its edges (crossings of the borders rounded to whole
// units), outside it runs along the borders.  False (and `out` undefined)
// when the path does not reach into the strip.
bool CutPathToStrip(const Path& path, int32_t y0, int32_t y1, Path& out);
// The paths of `listed` (indices into `paths`, from PathsOfStrips) cut so,
// appended to `out`; those that do not reach into the strip are left out.
void CutListedToStrip(const Paths& paths, const std::vector<uint32_t>& listed, int32_t y0, int32_t y1, Paths& out);

// For each strip between `borders`, the indices (ascending) of the paths
// that reach into it; each path's extent is read once.
std::vector<std::vector<uint32_t>> PathsOfStrips(const std::vector<const Path*>& paths,
                                                 const std::vector<int32_t>& borders);
std::vector<std::vector<uint32_t>> PathsOfStrips(const Paths& paths, const std::vector<int32_t>& borders);

// Joins the results of the strips between `borders` (strip k spans
// borders[k] .. borders[k + 1]; proper sets: outer rings positive, holes
// negative) into one proper set, pairwise on worker threads.
Paths JoinStrips(std::vector<Paths> strips, const std::vector<int32_t>& borders);

// Execute(operation) of closed subject and clip paths in strips; options as
// MvVCalc's (OptReverseOutput turns the joined result's rings; with
// OptStrictlySimple it runs as one run).  False when the engine refused a
// strip or the computation was cancelled; the solution is then empty.
bool ExecuteInStrips(ClipOperation operation, const Paths& subject, const Paths& clip, FillRule subjectFill,
                     FillRule clipFill, Paths& solution, uint32_t options = 0, size_t pointsPerStrip = 0);
// The same for paths that lie elsewhere (read, never copied as a whole), in
// the order given.
bool ExecuteInStripsByRef(ClipOperation operation, const PathRefs& subject, const PathRefs& clip, FillRule subjectFill,
                          FillRule clipFill, Paths& solution, uint32_t options = 0, size_t pointsPerStrip = 0);

}  // namespace MvVCalcBIB
