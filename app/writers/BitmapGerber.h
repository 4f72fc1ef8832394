#pragma once
// Bitmap to Gerber: the closed traced contours of a layer made from a
// monochrome bitmap written as one RS-274X file of filled regions.  Nesting
// gives each region its polarity: outlines (level 1) dark, holes in them
// (level 2) clear, islands in the holes dark again, and so on; levels are
// written outermost first, so that each level overwrites the one below.
//
// A path's level is 1 + the number of other paths that hold its first point
// strictly inside (a point on a boundary does not count).  Paths hold layer
// dots truncated towards zero; the file is format 2.5 in inches, every line
// ended by CR LF.  The layer is only read.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;
class Raster1;
struct ContourRecord;

// The map from layer dots to Gerber integers of one conversion: origins 0,
// scale = 0.001 x Resolution / bitmap dpi, Y negated when mirrored.
struct BitmapGerberFrame {
    double originX = 0, scaleX = 1;
    double originY = 0, scaleY = 1;
};

// What one conversion wrote.
struct BitmapGerberCounts {
    int32_t paths = 0;   // closed paths of more than two points
    int32_t levels = 0;  // the greatest level (at least 1)
    int32_t dark = 0;    // regions written dark
    int32_t clear = 0;   // regions written clear
    int64_t bytes = 0;
};

// The frame of a layer for a conversion with or without the Y mirror.
BitmapGerberFrame MakeBitmapGerberFrame(const CNCVector& layer, bool mirrorY);

// The chain's points appended to an empty path: the first line's start, then
// every line's end (turned with the layer rotation about its absolute centre,
// truncated to whole dots); an arc adds no point; a closed chain repeats its
// first point.  False, with no points, for a chain without elements or a
// disabled chain of a bitmap layer.
bool ChainToPath(const CNCVector& layer, const ContourRecord& chain, MvVCalcBIB::Path& path);
// Every closed contour of the layer, from the last to the first, as a path
// when it has more than two points.  False when the layer has no contour
// list or no closed contour had elements.
bool CollectClosedChains(const CNCVector& layer, MvVCalcBIB::Paths& paths);

// floor((coordinate - origin) x scale x 100000 + 0.5).
int32_t BitmapGerberUnitX(const BitmapGerberFrame& frame, double x);
int32_t BitmapGerberUnitY(const BitmapGerberFrame& frame, double y);

// One path (three points or more) as a region: "%LPD*%" or "%LPC*%", G36,
// the first point with D02, then each point with the words that changed and
// D01, "D02*", G37.  Nothing for fewer than three points; true when written.
bool BitmapGerberRegion(const BitmapGerberFrame& frame, const MvVCalcBIB::Path& path, bool dark, std::string& text);

// The level of every path (1 + its nesting depth); false when the nesting
// records are refused.
bool BitmapGerberLevels(const MvVCalcBIB::Paths& paths, std::vector<int32_t>& levels);

// The whole file text of a set of paths (header, regions by level, M02).
std::string BitmapGerberText(const MvVCalcBIB::Paths& paths, const BitmapGerberFrame& frame, bool positive,
                             BitmapGerberCounts* counts);

// The layer's closed contours written to `fileName` (temporary name, then
// rename).  False, writing nothing, when no closed contour had elements or
// the nesting records are refused; false when the file cannot be written.
bool BitmapToGerber(const CNCVector& layer, const std::string& fileName, bool positive, bool mirrorY,
                    BitmapGerberCounts* counts = nullptr);

// A layer made from a monochrome bitmap and traced as the bitmap import
// traces it: `ink` holds the drawing as clear bits, `dpiX`/`dpiY` are the
// bitmap's resolution.  Null when the raster or the tracer's buffers are
// refused.
std::unique_ptr<CNCVector> NewTracedBitmapLayer(Raster1 ink, double dpiX, double dpiY);
