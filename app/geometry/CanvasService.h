#pragma once
// The drawing service between the board drawing code and the board canvas.
// It batches consecutive segments into long polylines handed to the canvas
// in pieces of at most CanvasBatchSize points, caches the pen and brush so
// that a repeated request costs nothing and a change first flushes the
// pending polyline, draws rectangles, arcs and circles as polylines of
// integer points, and turns every point by the screen rotation just before
// the canvas sees it.
//
// Process-wide state, GUI thread only.  Points are canvas pixels.

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/ColorMap.h"
#include "app/core/TRect.h"

struct CanvasPoint {
    int32_t x;
    int32_t y;
    bool operator==(const CanvasPoint&) const = default;
};

// Raster operation of lines and fills: copy, OR the source into the
// picture (merge), XOR it into the picture.
enum class CanvasRop { Copy, Merge, Xor };

// The surface the board is drawn on.  A pen of width 0 is one pixel wide;
// wider pens have round caps and joins, so a zero-length polyline is a round
// dot.  Polygons fill with the brush, even-odd, and are outlined with the pen.
class CanvasDevice {
public:
    virtual ~CanvasDevice() = default;
    virtual void SetPenColor(ColorWord color) = 0;
    virtual void SetPenWidth(int32_t width) = 0;
    // The pen's true width in pixels, set after SetPenWidth (which resets
    // it to the whole width): a surface that fills wide pens by pixel
    // centres covers the pixels within half of it, placed as the whole
    // width places them.  Others draw the whole width.
    virtual void SetPenTrueWidth(double pixels) { (void)pixels; }
    virtual double PenTrueWidth() const { return PenWidth(); }
    virtual void SetBrushColor(ColorWord color) = 0;
    virtual void SetRop(CanvasRop rop) = 0;
    virtual ColorWord PenColor() const = 0;
    virtual int32_t PenWidth() const = 0;
    virtual ColorWord BrushColor() const = 0;
    virtual CanvasRop Rop() const = 0;
    virtual void Polyline(const CanvasPoint* points, int count) = 0;
    virtual void Polygon(const CanvasPoint* points, int count) = 0;
    virtual void FillRect(const TRect& rect) = 0;
    // A round ring in the pen's colour: the round dot that a zero-length
    // line of a pen of true width outerWidth draws at the point, less the
    // dot of innerWidth at the same point (what lies under the hole stays).
    virtual void Ring(CanvasPoint centre, double outerWidth, double innerWidth) = 0;
    // The area that drawing can change, in canvas pixels.
    virtual TRect ClipBox() const = 0;
    // A UTF-8 text with its top-left corner at (x, y), in the sans font at a
    // cell height of heightPixels, its baseline turned counter-clockwise by
    // angleTenths tenths of a degree, without background.  Surfaces without
    // text draw nothing and measure 0.
    virtual void Text(int32_t x, int32_t y, const std::string& utf8, int32_t heightPixels, int32_t angleTenths,
                      ColorWord color) {
        (void)x, (void)y, (void)utf8, (void)heightPixels, (void)angleTenths, (void)color;
    }
    virtual int32_t TextWidth(const std::string& utf8, int32_t heightPixels) const {
        (void)utf8, (void)heightPixels;
        return 0;
    }
    virtual int32_t TextHeight(int32_t heightPixels) const { return heightPixels; }
};

// A colour no request ever asks for: stored in the cache, it forces the
// next request through.
constexpr ColorWord kNoCanvasColor = 0x1FFFFFFF;
constexpr int CanvasBatchSize = 15999;
constexpr int kScreenScratchPoints = 1048576;
constexpr CanvasPoint kCanvasNowhere{-999999999, -999999999};
// Screen coordinates are held within this magnitude, so that no mapping of
// a far-off point overflows 32 bits, whatever the zoom.
constexpr double kScreenCoordinateLimit = 268435456.0;

extern CanvasDevice* BoardCanvas;
// Quarter turns of the screen (0..3) and the rotated view's height and width
// in pixels (the drawing-origin offsets of the board canvas form).
extern int32_t ScreenRotation;
extern int32_t ScreenRotationHeight;
extern int32_t ScreenRotationWidth;

extern std::vector<CanvasPoint> CanvasPointBuffer;
extern int32_t CanvasPointCount;
extern int32_t CanvasPointCapacity;
extern CanvasPoint CanvasPenPos;
extern ColorWord CanvasPenColor;
extern int32_t CanvasPenWidth;
extern double CanvasPenTrueWidth;
extern ColorWord CanvasBrushColor;
extern CanvasRop CanvasPenMode;
extern uint8_t CanvasMergeMode;

void BeginCanvasDrawing();
void CanvasAddPoint(int32_t x, int32_t y);
void EndCanvasDrawing();
void CanvasStartPolyline(int32_t x, int32_t y);
void CanvasPolyline(const CanvasPoint* points, int count);
void CanvasPolylineScreen(CanvasDevice* canvas, const CanvasPoint* points, int count);
void CanvasPolygonScreen(CanvasDevice* canvas, const CanvasPoint* points, int count);
void CanvasRectangle(const TRect& r);
// A ring (see CanvasDevice::Ring) at a screen point, flushing first.
void CanvasRing(int32_t x, int32_t y, double outerWidth, double innerWidth);
void CanvasArc(bool forward, double x1, double y1, double x2, double y2, double cx, double cy);
void CanvasSetPenColor(ColorWord color);
void CanvasSetPenWidth(int32_t width);
// A pen of a true width in pixels: the whole width nearest it (0 below half
// a pixel) and the true width, for surfaces that fill by pixel centres.
void CanvasSetPenSize(double pixels);
// The whole pixels of a pen of that true width.
int32_t WholePenWidth(double pixels);
void CanvasSetBrushColor(ColorWord color);
void SaveCanvasState();
// Fills a rectangle with the current brush (flushing first).
void CanvasFillRect(const TRect& r);

// The point turned by the screen rotation.
CanvasPoint ViewRotatePoint(CanvasPoint point);
// The inverse of ViewRotatePoint, on a point of any precision.
void ViewUnrotatePoint(double* x, double* y);
// A screen coordinate as a whole pixel: truncated toward zero (round: floor
// of v + 0.5), held within kScreenCoordinateLimit; NaN gives 0.
int32_t ScreenTrunc(double v);
int32_t ScreenRound(double v);
