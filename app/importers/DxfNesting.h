#pragma once
// The containment outlines of a DXF drawing's entities and their nesting
// depths, shared by the Gerber and vector-program converters.  An outline
// counts as nested in another only when it lies wholly inside it, so
// contours that merely overlap stay at the same depth and unite.

#include <vector>

#include "app/importers/DxfDrawing.h"

struct DxfOutline {
    std::vector<float> xy;  // x, y pairs
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    int depth = 0;
    bool Empty() const { return xy.size() < 2; }
};

struct DxfOutlineOptions {
    bool sampleArcs = true;   // arcs give their intermediate points (else only their ends)
    bool bothWays = true;     // an earlier outline may also lie inside a later one
    double arcScale = 1.0;    // pixels per drawing unit: more arc points at larger scales
};

// Whether a primitive takes part: on a chosen layer and not a hole circle.
bool DxfOnLayer(const DxfPrimitive& p, const DxfLayerTable& layers);
bool DxfIsHole(const DxfPrimitive& p, const DxfHoleTable& drill, const DxfHoleTable& countersink);

// The outline of one entity from its primitives on the chosen layers.
DxfOutline DxfBuildOutline(const DxfEntity& entity, const DxfLayerTable& layers, const DxfHoleTable& drill,
                           const DxfHoleTable& countersink, const DxfOutlineOptions& options);

// The outlines of the entities that take part (every entity, or only the
// closed ones), by entity index; members lists those indices and points
// counts the outline points built.
std::vector<DxfOutline> DxfEntityOutlines(const std::vector<DxfEntity>& entities, bool openToo,
                                          const DxfLayerTable& layers, const DxfHoleTable& drill,
                                          const DxfHoleTable& countersink, const DxfOutlineOptions& options,
                                          std::vector<int>& members, size_t& points);

// Sets each outline's depth; returns the largest.
int DxfNestOutlines(std::vector<DxfOutline>& outlines, bool bothWays);

// The order of writing: by depth, then from the last entity to the first.
std::vector<int> DxfWritingOrder(const std::vector<DxfOutline>& outlines, const std::vector<int>& members);
