#pragma once
// An aperture of a Gerber layer: a standard shape (circle, rectangle,
// obround, polygon) or one primitive of an aperture-macro instance or
// template.  Every aperture belongs to the layer that created it and lives in
// the layer's registry until the layer is destroyed.
//
// Parameters are in the file's units as defined (counts, angles in degrees
// and exposure codes as written); dotsPerUnit turns them into dots.  Each
// standard aperture exists twice: the positive copy under its D code and the
// negative copy, used under clear polarity, under the negated code.
//
// Rendered apertures carry their shape as a span list (runs of cells
// relative to the centre) and eight edge lists (the cells that become new
// when the aperture moves one cell in a direction); Stamp writes them into
// the layer's 1-bit raster.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/gerber/ApertureShapeType.h"
#include "app/gerber/ExactFill.h"

class Gerber;

// One run of set cells of a rendered shape, relative to its centre.
struct ApertureSpanNode {
    ApertureSpanNode* next;
    int32_t xStart;
    int32_t xEnd;
    int32_t y;
};

// One cell of an edge list: its bit offset in the target raster relative to
// the previous node of the same list (the first relative to the stamp point).
struct ApertureEdgeNode {
    ApertureEdgeNode* next;
    int64_t offset;
};

class Aperture {
public:
    static constexpr int kMaxParameters = 2048;
    static constexpr int kMaxVariableText = 1022;
    static constexpr int kMaxModifierText = 20478;
    // D code of the layer's region aperture.
    static constexpr int kRegionDCode = 100000;

    // A byte-per-cell raster in which a shape is drawn once.  Cell (x, y),
    // relative to the shape's centre, is data[(x + half) + (y + half) * side];
    // writes outside the raster are dropped.
    class ScratchPad {
    public:
        // A raster for a shape of `size` dots: side size + 10.  Null for a
        // negative size, a side above kMaxSide or refused memory.
        static std::unique_ptr<ScratchPad> Create(int size);
        static constexpr int kMaxSide = 32768;

        uint8_t Get(int x, int y) const;
        void Set(int x, int y, uint8_t value);
        // A straight line of cells, both ends included, with a 15-bit
        // fixed-point slope.
        void DrawLine(int x0, int y0, int x1, int y1, uint8_t value);
        // Sets every cell between the first and last set cell of each row.
        void FillRows();
        // Rebuilds the aperture's span list and edge lists from the cells;
        // needs the aperture's target row bytes.
        void BuildStampLists(Aperture& aperture) const;

        int side = 0;
        int half = 0;
        std::vector<uint8_t> data;

    private:
        ScratchPad() = default;
    };

    explicit Aperture(Gerber* owner);
    virtual ~Aperture();
    Aperture(const Aperture&) = delete;
    Aperture& operator=(const Aperture&) = delete;

    // The shape's extent in dots: the half size for most shapes, the full
    // extent for the thermal, the macro polygon and the moire.
    virtual double GetRadius();
    // With radiusOnly true the extent (see GetRadius), allocating nothing;
    // with false the scratch raster and stamp lists are built and 0 returned.
    virtual double Render(bool radiusOnly);

    // Takes over a macro template's data for an instance primitive (the
    // class, and with it the sub-kind, stays the primitive's own).
    void CopyTemplate(const Aperture& source);

    // Parameter k, 0 beyond the count.
    double Parameter(int k) const;
    void SetParameters(const double* values, int count);

    ApertureSpanNode* NewSpanNode();
    ApertureEdgeNode* NewEdgeNode();

    // Writes the shape into the target raster at (x, y) in raster cells:
    // polarity 1 sets bits, 0 clears them.  Moves by one cell walk only the
    // edge list of the direction; writes outside the target are dropped.
    void Stamp(int x, int y, int polarity);

    // Whether a shape is drawn clear: the invert flag against the
    // negative-copy test.
    bool DrawnClear() const { return invert != (dCode < -9); }
    // A size in dots after growth: dark copies grow the copper by darkGrowth,
    // negative copies shrink it (ring wider, gap narrower, or the reverse).
    int32_t GrownDots(double size, double darkGrowth) const;
    // The exposure rule of macro primitives: exposure 0 sets invert, 2 takes
    // the opposite of the layer's last exposure, anything else clears it;
    // the result becomes the layer's last exposure.
    void ApplyExposure(double exposure);

    uint8_t mirrorX = 0;
    uint8_t mirrorY = 0;
    Aperture* next = nullptr;
    Aperture* nextPrimitive = nullptr;
    // The target raster, set by the rasteriser before stamping.
    uint8_t* targetBits = nullptr;
    int32_t definitionLine = 0;
    const char* kindName = nullptr;
    uint8_t invert = 0;
    int32_t targetRowBytes = 0;
    int32_t targetWidth = 0;   // dots per row that may be written
    int32_t targetHeight = 0;  // rows that may be written
    // 2 means there is nothing to stamp.
    int32_t renderState = 0;
    // Standard circles: the diameter in dots (grown, at least one dot) of
    // the disc that a draw or arc with this aperture sweeps; 0 for shapes
    // whose draws stamp their footprint along the way.
    double sweepDiameter = 0.0;
    // Set by a full render for shapes that are plain geometry (no hole,
    // not a thermal or moire): a flash fills it from the exact flash point
    // instead of stamping the footprint at the nearest dot.
    ExactShape exactShape;
    // Set by the rasteriser when a draw or arc uses the aperture.
    uint8_t drawnAlong = 0;
    // Whether a full render builds the footprint (scratch raster and stamp
    // lists): only when something will stamp it, as flashes of shapes
    // without plain geometry and draws that do not sweep a disc do.
    bool FootprintNeeded() const {
        return exactShape.kind == ExactShape::Kind::kNone || (drawnAlong && sweepDiameter == 0);
    }
    uint8_t prepared = 0;
    // The block that defined the aperture, shared with the other apertures
    // defined in the same block.
    std::shared_ptr<const std::string> definitionText;
    double growth = 0.0;
    double dotsPerUnit = 0.0;
    int32_t lastStampX = -10;
    int32_t lastStampY = -10;
    uint8_t lastStampPolarity = 0;
    std::vector<double> parameters;  // at most kMaxParameters
    std::string variableText;
    std::string modifierText;
    int32_t dCode = 0;
    std::string macroName;
    int32_t primitiveCode = 0;
    ApertureSpanNode* spanList = nullptr;
    ApertureEdgeNode* edgeLists[8] = {};
    std::unique_ptr<ScratchPad> scratch;
    Gerber* owner;
    ApertureShapeType shapeType = ApertureShapeType::kUnknown;

    int ParameterCount() const { return static_cast<int>(parameters.size()); }

protected:
    // Starts a full render: a scratch raster for a shape of `size` dots
    // (truncated); false, with nothing to stamp, when it cannot be had.
    bool StartScratch(double size);
    // Ends a full render: the stamp lists from the scratch raster, whose
    // cells are let go afterwards (only its geometry stays); returns 0.
    double FinishScratch();
    // Which cells of a ring SetRingCells keeps, by their angular distance o
    // to the nearest arm axis (phi + j * 90 degrees).
    enum class RingPart { kWhole, kOutsideArms, kInsideArms };
    // Cuts the hole of a standard shape out of the scratch raster, centred on
    // the aperture: with one hole value a round hole of diameter holeX (only
    // when it is over a dot and narrower than the shape both ways), with two
    // or more a holeX x holeY rectangle (only when holeX < limitX and holeY <
    // limitY; values past the second are read past), with none no hole.
    // Sizes in dots; true when a hole was cut.
    bool CutHole(int holes, double holeX, double holeY, double limitX, double limitY);
    // Whether CutHole would cut a hole.
    static bool HoleApplies(int holes, double holeX, double holeY, double limitX, double limitY);
    // Sets cells of the circle of radius r about (cx, cy), sampled every
    // `step` radians from 0; beta is the arms' half angle.
    void SetRingCells(int r, double step, int cx, int cy, double phi, double beta, RingPart part);

private:
    void StampSpans(int x, int y, bool set);
    bool FootprintInside(int x, int y) const;
};

// Keeps a double inside what an int32 holds before it is converted: NaN
// gives 0, values beyond the range the nearest end.  Truncates toward zero.
int32_t TruncToInt(double value);

// A macro primitive whose code is not supported: draws nothing, extent 0.
class apUnknown : public Aperture {
public:
    explicit apUnknown(Gerber* owner) : Aperture(owner) { renderState = 2; }
    double GetRadius() override { return 0.0; }
    double Render(bool) override { return 0.0; }
};
