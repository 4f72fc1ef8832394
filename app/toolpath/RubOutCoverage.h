#pragma once
// A one-byte-per-dot raster over a layer's dots for measuring rub-out
// results: areas filled from path lists (positive fill rule, dot centres),
// tool paths stamped with their round footprint.  Dots are the layer's;
// path lists are in path units of 1/25,400 dot.

#include <cstdint>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

class Tarray;

class CoverageRaster {
public:
    // The dots left .. left + width - 1, top .. top + height - 1.
    CoverageRaster(int64_t left, int64_t top, int width, int height);
    // Every path list's bounds (path units), grown by `margin` dots.
    static CoverageRaster Around(const MvVCalcBIB::Paths& paths, double margin);

    // Sets the dots whose centre the paths' positive winding covers.
    void FillPaths(const MvVCalcBIB::Paths& paths);
    // Sets every dot whose centre lies within `radius` dots of the polyline
    // (x, y pairs in dots, closed adds the edge back to the first point).
    void StampPolyline(const double* points, int count, double radius, bool closed);
    void StampPaths(const MvVCalcBIB::Paths& paths, double radius, bool closed);
    // Every PolylineContour of a contour table.
    void StampContourTable(const Tarray* table, double radius);

    int64_t Count() const;
    // Dots set here and in `other` (same frame); with `without`, not set there.
    int64_t CountAnd(const CoverageRaster& other) const;
    int64_t CountAndNot(const CoverageRaster& other, const CoverageRaster& without) const;
    bool At(int64_t x, int64_t y) const;

private:
    int64_t left_, top_;
    int width_, height_;
    std::vector<uint8_t> dots_;
};
