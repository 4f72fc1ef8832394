#pragma once
// Centre lines of a region outlined by a chain of integer grid points: the
// Voronoi diagram of the points by Fortune's sweep, kept only where an edge
// separates points of two different contours of the chain and lies inside
// the region, joined into polylines, thinned and with free ends extended.
//
// Units are those of the input points (grid units).  Sites and vertices are
// 32-bit floats; line coefficients and distances are doubles.  One object
// serves one computation: created, computed once, read, destroyed.
//
// What always holds after Compute: every chain has at least two points, and
// every accepted edge lies on the bisector of its two sites (its end points
// are equally far from both, up to float rounding of the vertices).

#include <cstdint>
#include <vector>

#include "app/core/Length.h"

struct VoronoiPoint {
    float x;
    float y;
};

// One polyline of the result, in grid units.
struct VoronoiChain {
    std::vector<VoronoiPoint> points;
};

// A finished diagram edge as the acceptance saw it (kept only when
// recording is asked for: tests and the developer tool).
struct VoronoiEdgeRecord {
    VoronoiPoint left;   // left end vertex
    VoronoiPoint right;  // right end vertex
    VoronoiPoint site0;  // the two sites it separates
    VoronoiPoint site1;
    bool accepted;
};

class TVoronoi {
public:
    // endExtension: how far free chain ends are extended (grid units); see
    // VoronoiEndExtension.
    explicit TVoronoi(float endExtension = 2.0f);
    ~TVoronoi();
    TVoronoi(const TVoronoi&) = delete;
    TVoronoi& operator=(const TVoronoi&) = delete;

    // Builds the chains of `count` points (x, y pairs).  Consecutive points
    // of one contour are 8-neighbours; a larger jump starts the next
    // contour.  A point repeating its predecessor is skipped, and a point
    // repeating an earlier one adds no second site.  An allocation failure
    // leaves no chains.
    void Compute(const int32_t* points, int count);

    // The same for an outline with holes: points [0, holeStarts[0]) are the
    // outline, read as by Compute(points, count), and each hole runs from its
    // start to the next (the last to `count`).  The region is the outline
    // less the holes, each ring closed on its own; a hole's first point
    // starts a new contour.
    void Compute(const int32_t* points, int count, const std::vector<int>& holeStarts);

    // The result, ascending by the bit pattern of each chain's last point
    // (x low, y high).  A caller may move chains out.
    std::vector<VoronoiChain>& Chains() { return chains_; }
    int SiteCount() const { return siteCount_; }
    int AcceptedEdgeCount() const { return acceptedEdges_; }

    // Edge recording (off by default) for checks against other diagrams.
    void RecordEdges(bool on) { recordEdges_ = on; }
    const std::vector<VoronoiEdgeRecord>& Edges() const { return edges_; }

    struct Impl;

private:
    friend struct Impl;
    float endExtension_;
    std::vector<VoronoiChain> chains_;
    std::vector<VoronoiEdgeRecord> edges_;
    bool recordEdges_ = false;
    int siteCount_ = 0;
    int acceptedEdges_ = 0;
    // Raster of the region: 1 bit a pixel, bit 7 leftmost.
    std::vector<uint8_t> rasterBits_;
    int rasterWidth_ = 0;
    int rasterHeight_ = 0;
    int rasterStride_ = 0;
    int rasterOriginX_ = 0;
    int rasterOriginY_ = 0;
};

// The end extension from the route (insulation) tool's diameter and the
// raster resolution (dots per inch): half the diameter, at most 2 mil, in
// dots, as a float.
float VoronoiEndExtension(Length routeWidth, double rasterDpi);

// Even-odd test of a point against the chain taken as one closed polygon
// (a vertical ray; fewer than 3 points contain nothing).
bool PointInChain(const int32_t* points, int count, double x, double y);
