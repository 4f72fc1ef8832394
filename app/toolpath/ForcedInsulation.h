#pragma once
// Forced insulation of a layer: for every region of the polygon vector
// (PolyPaths3: an outline with its holes) whose rings border two or more
// copper outlines, the Voronoi centre lines between those outlines inside
// the region become forced-insulation paths of the layer
// (CNCVector::ForcedInsulationPaths).  A hole counts: a pad in a copper
// pour's clearance narrower than the tool is a ring between two outlines
// (pour and pad) whose outline and hole are separate paths, and without its
// centre line the pad would stay joined to the pour.
//
// The Voronoi computation runs on a grid of kForcedInsulationGrid cells a
// dot; polygon points are in 1/25,400 dot and carry in their first tag word
// the copper outline they came from (kClipListTagBase or more).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/Length.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;
class ToolpathProgress;

constexpr float kForcedInsulationGrid = 4.0f;

// What one computation did (the developer tool and tests print it).
struct ForcedInsulationStats {
    int polygons = 0;  // Voronoi runs
    int cells = 0;     // sites of those runs
    int edges = 0;     // accepted diagram edges
};

// One region of a polygon list: an outline (even nesting depth) and the
// holes (odd depth) whose nearest enclosing path it is, as indices.
struct ForcedInsulationRegion {
    size_t outline;
    std::vector<size_t> holes;
};

// The regions in the order of their outlines.
std::vector<ForcedInsulationRegion> ForcedInsulationRegions(const MvVCalcBIB::Paths& polygons);

// Where the first tool leaves copper islands joined.  Each region of the
// joined result of copper and the tool (its rings, as CNCObject computes it
// into PolyPaths3: the copper closed by the tool less the copper) that
// borders two or more copper outlines is a gap narrower than the tool, and
// keeps them together.  Every separation that fails is one place: the
// outlines a region borders join one after another, so a region along k
// outlines not yet joined gives k - 1 places and one between outlines an
// earlier region joined gives none.  A place lies halfway between the
// nearest points of the outline it joins and those already joined to it,
// in path units.
struct JoinedCopperPlace {
    double x, y;
};
std::vector<JoinedCopperPlace> JoinedCopperPlaces(const MvVCalcBIB::Paths& joined);
// The layer's JoinedPlaces from its PolyPaths3, in dots with ForcedOriginX
// and ForcedOriginY added.
void FindJoinedCopper(CNCVector& layer);

// A region's rings rasterised (CNCVector::RasterizeOutline) one after the
// other with every repeated cell left out: the grid chain of TVoronoi and
// where its holes start (points).  No cells when the outline gives none.
struct ForcedInsulationChain {
    std::vector<int32_t> cells;
    std::vector<int> holeStarts;
};
ForcedInsulationChain ForcedInsulationChainOf(const MvVCalcBIB::Paths& polygons, const ForcedInsulationRegion& region);

// The whole computation behind CNCVector::ProcessForcedInsulation; the chain
// ends are extended by VoronoiEndExtension of the route (insulation) tool's
// width at the raster resolution (dots per inch); progress goes to
// *progress (may be null) and a row of the host (may be null).
ForcedInsulationStats ComputeForcedInsulation(CNCVector& layer, Length routeWidth, double rasterDpi,
                                              ToolpathProgress* host, std::atomic<uint8_t>* progress = nullptr);
