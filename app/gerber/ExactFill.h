#pragma once
// Shapes given in dot coordinates, filled into a 1-bit raster by where each
// dot's centre lies: the dot (i, j) belongs to a shape when the point (i, j)
// lies inside it.  A centre exactly on an outline is decided as if the shape
// lay a hair (under 1/4096 dot) further right and down, so it counts on the
// shape's right and lower outline, not on its left and upper one; two shapes
// sharing an edge never overlap.
//
// Placed on the dot grid with GridPhase, a shape covers across each
// direction the whole number of dots nearest to its size (a 10.2-dot box 10
// dots, a 7.9-dot stroke 8 rows), symmetric about its centre when that
// number is odd and with the extra dot on the right or below when it is
// even.
//
// Nothing is written outside the raster's width and height, and only rows
// inside it are walked, so any finite coordinates are safe; shapes with
// coordinates that are not finite draw nothing.

#include <cstdint>
#include <vector>

// Where a shape of `sizeDots` across, centred on a whole dot, is moved to
// before it is filled: 0 when its size rounds to an odd number of dots (it
// stays centred on the dot), 1/2 when it rounds to an even number (its
// centre moves to the dot's lower right corner).
double GridPhase(double sizeDots);

// A caller's 1-bit raster: most significant bit first, rows rowBytes apart.
struct BitRaster {
    uint8_t* bits = nullptr;
    int rowBytes = 0;
    int width = 0;
    int height = 0;
};

struct DotPoint {
    double x;
    double y;
};

// The outline of a round tool of `diameter` dots moved straight from
// (x0, y0) to (x1, y1): both end discs and the band between them.  Sets the
// dots (set true) or clears them.
void FillSweptDisc(const BitRaster& target, double x0, double y0, double x1, double y1, double diameter, bool set);

// The same tool moved along the arc about (cx, cy) of `radius` dots from
// angle `from` to angle `to` (radians, to >= from), as chords that stay
// within kArcChordSagDots of the arc.
void FillSweptArc(const BitRaster& target, double cx, double cy, double radius, double from, double to, double diameter,
                  bool set);

// How far a chord may lie inside its arc, in dots.
constexpr double kArcChordSagDots = 1.0 / 16;
// The chords that approximate `sweep` radians of an arc of `radius` dots:
// at least one, at most 2^20.
int ArcChordCount(double radius, double sweep);

// Appends the points of the arc about `centre` of `radius` from angle `from`
// to angle `to` (radians, either way round), both ends included, the chords
// within kArcChordSagDots of the arc and at least `minimumChords` of them.
void AppendArcPoints(std::vector<DotPoint>& contour, DotPoint centre, double radius, double from, double to,
                     int minimumChords = 1);

// One closed contour (the last point joins the first, every point moved by
// `offset`) by the even-odd rule.  False when fewer than 3 points are given,
// a point is not finite or memory is refused.
bool FillContour(const BitRaster& target, const DotPoint* points, int count, bool set, DotPoint offset = {0, 0});

// Closed contours filled together by the even-odd rule (a ring is its
// outer and inner circle); contours of fewer than 3 points add nothing.
using ContourSet = std::vector<std::vector<DotPoint>>;
bool FillContours(const BitRaster& target, const ContourSet& contours, bool set, DotPoint offset = {0, 0});

// The axis-parallel box from (left, top) to (right, bottom).
void FillBox(const BitRaster& target, double left, double top, double right, double bottom, bool set);

// A flashed shape as geometry relative to its flash point, in dots (y down).
struct ExactShape {
    enum class Kind : uint8_t { kNone, kCapsule, kBox, kPieces };
    Kind kind = Kind::kNone;
    DotPoint from{0, 0};  // capsule: one end; box: the top left corner
    DotPoint to{0, 0};    // capsule: the other end (the same for a disc); box: the bottom right corner
    double diameter = 0;  // capsule
    // Pieces, each a set of contours filled by the even-odd rule; the
    // pieces add up (a moire's rings and its cross hair overlap).
    std::vector<ContourSet> pieces;
    // Added to every point: moves the middle of the shape's extent onto the
    // nearest whole dot and then by the GridPhase of its width and height,
    // so that each shape of a macro sits on the grid as a flash of its own.
    DotPoint gridShift{0, 0};
    // A standard aperture's hole: its dots keep what lies under them.  It
    // is centred where a shape of its own size flashed at the shape's
    // centre would sit (holeShift is its own GridPhase), so a pad with a
    // hole covers the same dots as the pad without one, less the hole's.
    enum class Hole : uint8_t { kNone, kRound, kBox };
    Hole hole = Hole::kNone;
    DotPoint holeCentre{0, 0};
    DotPoint holeSize{0, 0};  // round: the diameter in x
    DotPoint holeShift{0, 0};

    void SetDisc(double x, double y, double discDiameter);
    void SetCapsule(DotPoint a, DotPoint b, double capsuleDiameter);
    void SetBox(double left, double top, double right, double bottom);
    // One polygon, its corners in order round it.
    void SetPolygon(std::vector<DotPoint> polygonCorners);
    // Pieces, possibly none (a shape known to draw nothing).
    void SetPieces(std::vector<ContourSet> shapePieces);
    // A round hole of `holeDiameter` or a box hole of width x height about
    // (x, y); set after the shape.
    void SetRoundHole(double x, double y, double holeDiameter);
    void SetBoxHole(double x, double y, double width, double height);
};

// The shape with its flash point at (x, y); nothing for kNone.
void FillExactShape(const BitRaster& target, const ExactShape& shape, double x, double y, bool set);

// The box that holds the shape's dots with its flash point at (0, 0), grid
// shift included; false for kNone, a shape without points or a box that is
// not finite.
bool ExactShapeBounds(const ExactShape& shape, DotPoint& low, DotPoint& high);
