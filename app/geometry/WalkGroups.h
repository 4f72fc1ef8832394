#pragma once
// The walk starts of a raster trace, split into groups whose walks never
// meet, so that the groups can be walked on different threads.
//
// A walk steps only onto ink pixels with a background neighbour (edge
// pixels), each next to the last, and reads and marks only such pixels.  Two
// walks can therefore influence each other only when their starts are joined
// by a chain of edge pixels, each next to the one before.  The edge pixels
// are found anew in the raster (the search for starts passes over some), the
// outside of the raster counted as background.  Starts joined that way
// always fall into one group, so walking the starts of every group alone,
// in scan order (row by row, columns rising), leaves each walk as it is in
// one pass over the raster.

#include <cstdint>
#include <vector>

class Raster1;

// The walk starts of one band of rows (the rows from `top`): their columns,
// rising, row after row; rowEnds[r] is where the starts of row top + r end.
// Every start is an edge pixel.
struct BandWalkStarts {
    int top = 0;
    const std::vector<int32_t>* starts = nullptr;
    const std::vector<int32_t>* rowEnds = nullptr;
};

// The groups of the starts of all bands: groupOf[b], one byte a start of
// band b; present[b], bit g set when band b holds a start of group g.
struct WalkGroups {
    std::vector<std::vector<uint8_t>> groupOf;
    std::vector<uint64_t> present;
};

// The groups of the starts of all bands (in order, each band's rows right
// below the one before, from row 1 to the raster's last row but one), each
// below `groupCount` (1 to 64); clear pixels of `raster` are ink.  The bands
// are worked on worker threads.
WalkGroups WalkStartGroups(const Raster1& raster, const std::vector<BandWalkStarts>& bands, int groupCount);
