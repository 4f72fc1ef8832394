#pragma once
// Forced insulation of a layer: for every polygon of the polygon vector
// (PolyPaths3) whose outline borders two or more copper outlines, the
// Voronoi centre lines between those outlines inside the polygon become
// forced-insulation paths of the layer (CNCVector::ForcedInsulationPaths).
//
// The Voronoi computation runs on a grid of kForcedInsulationGrid cells a
// dot; polygon points are in 1/25,400 dot and carry in their first tag word
// the copper outline they came from (kClipListTagBase or more).

#include <atomic>
#include <cstdint>

class CNCVector;
class ToolpathProgress;

constexpr float kForcedInsulationGrid = 4.0f;

// What one computation did (the developer tool and tests print it).
struct ForcedInsulationStats {
    int polygons = 0;  // Voronoi runs
    int cells = 0;     // sites of those runs
    int edges = 0;     // accepted diagram edges
};

// The whole computation behind CNCVector::ProcessForcedInsulation; progress
// goes to *progress (may be null) and a row of the host (may be null).
ForcedInsulationStats ComputeForcedInsulation(CNCVector& layer, ToolpathProgress* host,
                                              std::atomic<uint8_t>* progress = nullptr);

// The main settings the chain ends are extended by: the route tool diameter
// (mil) and the raster resolution (dots per inch); 6 and 1000 until set.
void SetForcedInsulationExtension(double routeToolMil, double rasterDpi);
float ForcedInsulationExtension();
