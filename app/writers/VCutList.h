#pragma once
// The V-cut line list: a V-cut Gerber layer reduced to plain polylines in the
// vector-program text format.  A line "U" lifts the pen and starts a new
// polyline; each line "X%.5fY%.5f" is one point in inches with the layer's Y
// turned over (a record point (x, y) in dots is (x / R, -y / R)).  Lines end
// with CR LF.
//
// What always holds for the text: a polyline begins with "U" only when its
// first point differs (exactly) from the last point written; a run of a draw,
// flash or region then writes that point twice, an arc once; every point lies on a line or arc of a layer element, and
// deleted records add nothing.  Region outlines of any length are held
// whole.

#include <cstdint>
#include <string>
#include <vector>

#include "app/writers/WorkAreaSelection.h"

class CNCVector;

// The text of one list with the last point written (-1e20 each before the
// first) and what was written, for tools and tests.
struct VCutText {
    std::string text;
    double lastX = -1e20;
    double lastY = -1e20;
    int32_t polylines = 0;  // "U" lines
    int32_t points = 0;     // point lines

    // The first point of a run: "U" and the point when it differs from the
    // last point written, then the point (so a new run starts with it twice).
    void StartRun(BoardPoint point);
    // The first point of an arc: "U" before it only when it differs from
    // the last point written; the point once.
    void ContinueOrStart(BoardPoint point);
    // A further point of a run.
    void AddPoint(BoardPoint point);
};

// One polyline of points already in output form; runs of fewer than two
// points are ignored.
void WriteVCutPolyline(VCutText& out, const std::vector<BoardPoint>& points);

// A circular arc from `start` to `end` about `centre` (inches, output form),
// sampled with growing angle into floor(200 r + 0.5) + 11 chords; equal start
// and end make a full circle, and a radius of 0.0001 inch or less writes the
// two points (or the centre twice for a full circle).
void WriteVCutArc(VCutText& out, BoardPoint start, BoardPoint end, BoardPoint centre);

// The list of a layer's Gerber elements in list order; false when the layer
// has no element list or nothing was written.
bool BuildVCutLines(const CNCVector& layer, VCutText& out);

// BuildVCutLines written whole to `path` (temporary name, then rename);
// false when there is no text or the file cannot be written.  `written`
// (may be null) receives the text's counts.
bool ExtractVCutLines(const CNCVector& layer, const std::string& path, VCutText* written = nullptr);
