// The package reader of the pick-and-place lists and the drawing of a
// package's outlines through the board drawing service: the body in
// orange, the pins in lime, the reference pin in red on top, pin names in
// white.  A package point (x, y) in inches with mirror sign m and angle t
// lands at X = x cos t + m y sin t, Y = m y cos t - x sin t (a clockwise
// turn after mirroring Y for the bottom side), on the canvas at
// (X sx zoom + cx, -Y sy zoom + cy) before the view's quarter turns.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>

#include "app/core/AsciiText.h"
#include "app/core/Tarray.h"
#include "app/geometry/CanvasService.h"
#include "app/odbpp/OdbPackageReader.h"
#include "app/odbpp/TODBpp.h"
#include "app/pnp/PickAndPlaceClass.h"

namespace {

// Colour words hold blue in the high byte and red in the low one, the reverse of the usual RRGGBB:
// kRed is 0x0000FF, and orange (255, 165, 0) becomes 0x00A5FF.
constexpr ColorWord kBlack = 0x000000;
constexpr ColorWord kRed = 0x0000FF;
constexpr ColorWord kLime = 0x00FF00;
constexpr ColorWord kOrange = 0x00A5FF;  // red 255, green 165, blue 0
constexpr ColorWord kYellow = 0x00FFFF;
constexpr ColorWord kWhite = 0xFFFFFF;
// A pin field narrower than this counts as having no extent, which also keeps EstimateOrientation
// from dividing by zero in its width-to-height ratios.
constexpr double kDegenerateInch = 0.0001;
constexpr int kMaxLabelPixels = 72;
// A pin name that would come out lower than this is left out, while a height above kMaxLabelPixels
// is cut to it.
constexpr int kMinLabelPixels = 7;
constexpr int kOrientationLabelPixels = 16;

// The drawing service's state that one package drawing changes, put back
// when it ends.
class CanvasStateScope {
public:
    // The member initialisers save the service's state before the body changes it. Pending drawing
    // is ended while BoardCanvas is still the old canvas, so that step has to stay ahead of the
    // switch.
    CanvasStateScope(CanvasDevice* canvas, bool unrotated)
        : canvas_(BoardCanvas),
          rotation_(ScreenRotation),
          penColor_(CanvasPenColor),
          penWidth_(CanvasPenWidth),
          penTrueWidth_(CanvasPenTrueWidth),
          brushColor_(CanvasBrushColor),
          merge_(CanvasMergeMode) {
        EndCanvasDrawing();
        CanvasPointCount = 0;
        BoardCanvas = canvas;
        if (unrotated) ScreenRotation = 0;
        CanvasMergeMode = 0;
        CanvasPenColor = kNoCanvasColor;
        CanvasBrushColor = kNoCanvasColor;
        CanvasPenWidth = -1;
        CanvasPenPos = kCanvasNowhere;
        if (canvas) canvas->SetRop(CanvasRop::Copy);
    }
    // Ends the package's own drawing while its canvas is still current, then restores the saved
    // globals. The restored canvas also gets its pen, brush and raster mode set directly, because
    // the drawing may have used that same device and left other values in it.
    ~CanvasStateScope() {
        EndCanvasDrawing();
        CanvasPointCount = 0;
        CanvasPenPos = kCanvasNowhere;
        BoardCanvas = canvas_;
        ScreenRotation = rotation_;
        CanvasPenColor = penColor_;
        CanvasPenWidth = penWidth_;
        CanvasPenTrueWidth = penTrueWidth_;
        CanvasBrushColor = brushColor_;
        CanvasMergeMode = merge_;
        if (canvas_) {
            canvas_->SetPenColor(penColor_);
            canvas_->SetPenWidth(penWidth_);
            canvas_->SetBrushColor(brushColor_);
            canvas_->SetRop(merge_ ? CanvasRop::Merge : CanvasRop::Copy);
        }
    }
    CanvasStateScope(const CanvasStateScope&) = delete;
    CanvasStateScope& operator=(const CanvasStateScope&) = delete;

private:
    CanvasDevice* canvas_;
    int32_t rotation_;
    ColorWord penColor_;
    int32_t penWidth_;
    double penTrueWidth_;
    ColorWord brushColor_;
    uint8_t merge_;
};

// A text centred on a canvas point after the view's quarter turns.
void CentredText(const std::string& text, int32_t x, int32_t y, int32_t height, ColorWord color) {
    if (!BoardCanvas) return;
    // The point is turned first and half the text's size subtracted afterwards, so the text's
    // middle stays on the point at whichever quarter turn the view has.
    const CanvasPoint at = ViewRotatePoint({x, y});
    const int32_t width = BoardCanvas->TextWidth(text, height);
    const int32_t cell = BoardCanvas->TextHeight(height);
    BoardCanvas->Text(at.x - width / 2, at.y - cell / 2, text, height, 0, color);
}

}  // namespace

// ---- placement and orientation --------------------------------------------------------------

void TODBppPKG::SetPlacement(double sign, double angle) {
    mirrorSign = sign < 0 ? -1.0 : 1.0;
    mirrored = sign < 0;
    // Mirrored at angle 0 gives 180 degrees, so cos is -1 and sin 0; with mirrorSign -1 a point
    // (x, y) lands at (-x, y), a left-right flip. The angle is turned into radians only after this
    // step.
    const double degrees = mirrored ? 180.0 - angle : angle;
    placementAngle = degrees * std::numbers::pi / 180.0;
    placementCos = std::cos(placementAngle);
    placementSin = std::sin(placementAngle);
}

// Relies on SetPlacement and on centreX and centreY having been set before. The minus before Y is
// there because canvas Y grows downwards. Example: unmirrored at 90 degrees, the point (1, 0)
// gives X = 0, Y = -1; with scale 100, zoom 1 and centre (200, 200) it lands at (200, 300), below
// the centre.
void TODBppPKG::PlacePoint(double x, double y, double scaleX, double scaleY, double zoom, int32_t& px,
                           int32_t& py) const {
    const double X = x * placementCos + mirrorSign * y * placementSin;
    const double Y = mirrorSign * y * placementCos - x * placementSin;
    px = ScreenRound(X * scaleX * zoom + centreX);
    py = ScreenRound(-Y * scaleY * zoom + centreY);
}

// Works on pin centres alone; entry 0 is the body and is skipped. Fewer than two pins, or no valid
// reference pin, gives 0. DrawPackage subtracts the result from the requested rotation, so the
// returned quarter turn is undone by a counter-clockwise turn of that size.
int TODBppPKG::EstimateOrientation() const {
    const int pins = static_cast<int>(entries.size()) - 1;
    if (pins < 2 || referencePinEntry < 1 || referencePinEntry >= static_cast<int>(entries.size())) return 0;
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (size_t i = 1; i < entries.size(); ++i) {
        xmin = std::min(xmin, entries[i].pin.x);
        xmax = std::max(xmax, entries[i].pin.x);
        ymin = std::min(ymin, entries[i].pin.y);
        ymax = std::max(ymax, entries[i].pin.y);
    }
    const double w = xmax - xmin, h = ymax - ymin;
    const bool wDegenerate = !(w >= kDegenerateInch), hDegenerate = !(h >= kDegenerateInch);
    const OdbPinRecord& ref = entries[static_cast<size_t>(referencePinEntry)].pin;
    // Pins whose field is less than a fifth as wide as high count as one column, for example 0.1
    // by 1.0 inch. A corner would say little there, so just the end nearer the reference pin
    // decides: upper end 90, lower end or exact middle 270. Either turn brings that end to the
    // left.
    if (!hDegenerate && (wDegenerate || w / h < 0.2)) return ref.y - ymin > ymax - ref.y ? 90 : 270;
    // The same test for a row: a reference pin nearer the right end needs 180, one at the left end
    // or in the exact middle needs nothing.
    if (!wDegenerate && (hDegenerate || h / w < 0.2)) return ref.x - xmin > xmax - ref.x ? 180 : 0;
    auto distance = [&](double x, double y) { return (ref.x - x) * (ref.x - x) + (ref.y - y) * (ref.y - y); };
    // The order is top left, top right, bottom right, bottom left, so that the index times 90 is
    // the turn; reordering the corners would break the result. A reference pin nearest the top
    // right has index 1 and yields 90. On a tie the earlier corner stays, so pins that all share
    // one point yield 0.
    const double corners[4] = {distance(xmin, ymax), distance(xmax, ymax), distance(xmax, ymin), distance(xmin, ymin)};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (corners[i] < corners[best]) best = i;
    return best * 90;
}

// ---- drawing --------------------------------------------------------------------------------

bool TODBppPKG::DrawEntry(int index, const PackageDrawRequest& request, double scaleX, double scaleY,
                          double labelScale) {
    if (index < 0 || index >= static_cast<int>(entries.size())) return false;
    const OdbPackageEntry& entry = entries[static_cast<size_t>(index)];
    const bool body = index == 0;
    // The body has an empty pin name and so falls through to orange, as does a pin without a name.
    // With no reference pin the entry is -1, which no index that passed the check above can equal.
    CanvasSetPenColor(index == referencePinEntry ? kRed : entry.pin.name[0] ? kLime : kOrange);
    int32_t width = 0;
    if (request.componentOutline && !request.hairline) {
        // The line stands for 0.002 inch but is kept at 2 pixels or more. At 1000 pixels per inch
        // and zoom 2 it is 4 pixels, and 5 for the body. Hairline drawings, and those without
        // componentOutline, keep width 0.
        width = std::max<int32_t>(2, ScreenRound(0.002 * scaleX * request.zoom));
        if (body) ++width;
    }
    CanvasSetPenWidth(width);

    const double zoom = request.zoom;
    double sumX = 0, sumY = 0;
    int points = 0;
    // Collects the points whose mean becomes the place of the pin's name: the centre of a
    // rectangle, square or circle, and the end points of a contour's segments and arcs. A
    // contour's begin point is not added, since a contour that returns to it would count it twice.
    auto label = [&](double x, double y) { sumX += x, sumY += y, ++points; };
    auto place = [&](double x, double y, bool start) {
        int32_t px, py;
        PlacePoint(x, y, scaleX, scaleY, zoom, px, py);
        if (start)
            CanvasStartPolyline(px, py);
        else
            CanvasAddPoint(px, py);
        // Kept in pixels so that the end of a polygon can tell whether the contour has closed on
        // the canvas.
        currentX = px, currentY = py;
    };
    // An arc from (x0, y0) to (x1, y1) about (cx, cy); a full turn when the
    // ends meet.  Steps as fine as the canvas's own arcs.
    auto arc = [&](double x0, double y0, double x1, double y1, double cx, double cy, bool ccw) {
        // The radius comes from the start point alone; the end point supplies just its angle. If
        // the two distances to the centre differ, the last point drawn lies on the start's circle
        // and not exactly on the given end.
        const double r = std::hypot(x0 - cx, y0 - cy);
        double a = std::atan2(y0 - cy, x0 - cx), b = std::atan2(y1 - cy, x1 - cx);
        double sweep = b - a;
        if (x0 == x1 && y0 == y1) {
            // Equal ends would give a sweep of 0, so the full turn is set here. Otherwise the
            // loops below bring the sweep to the sign of the direction: from 170 to -170 degrees
            // the difference is -340, which becomes 20 counter-clockwise and stays -340 clockwise.
            sweep = ccw ? 2 * std::numbers::pi : -2 * std::numbers::pi;
        } else if (ccw) {
            while (sweep <= 0) sweep += 2 * std::numbers::pi;
        } else {
            while (sweep >= 0) sweep -= 2 * std::numbers::pi;
        }
        // The cap bounds the number of steps for huge radii or zooms, and the finite test on the
        // next line turns a NaN into the minimum of 11. A radius of 50 pixels gives 10 + 11 = 21
        // steps.
        const double pixels = std::min(r * std::max(scaleX, scaleY) * zoom, 65536.0);
        const int n = (std::isfinite(pixels) ? ScreenRound(0.2 * pixels) : 0) + 11;
        for (int i = 1; i <= n; ++i) {
            const double t = a + sweep * i / n;
            place(cx + r * std::cos(t), cy + r * std::sin(t), false);
        }
    };

    double startX = 0, startY = 0, atX = 0, atY = 0;
    bool any = false;
    size_t offset = 0;
    OutlineRecordView r;
    // The reader moves offset on by itself. A record that does not fit the stream ends the loop,
    // and what was placed before it stays drawn.
    while (NextOutlineRecord(entry.outline, offset, r)) {
        any = true;
        switch (r.type) {
            case kOutlineRectangle: {
                const double x = r.v[0], y = r.v[1], w = r.v[2], h = r.v[3];
                place(x, y, true);
                place(x, y + h, false);
                place(x + w, y + h, false);
                place(x + w, y, false);
                place(x, y, false);
                label(x + w / 2, y + h / 2);
                // The current point in inches is kept after each shape because an arc record holds
                // only its end and centre and takes its start from here.
                atX = x, atY = y;
                break;
            }
            case kOutlineSquare: {
                const double cx = r.v[0], cy = r.v[1], s = r.v[2];
                place(cx - s, cy - s, true);
                place(cx - s, cy + s, false);
                place(cx + s, cy + s, false);
                place(cx + s, cy - s, false);
                place(cx - s, cy - s, false);
                label(cx, cy);
                atX = cx - s, atY = cy - s;
                break;
            }
            case kOutlineCircle: {
                const double cx = r.v[0], cy = r.v[1], radius = r.v[2];
                place(cx - radius, cy, true);
                // Passing the same point as start and end makes the arc a full turn.
                arc(cx - radius, cy, cx - radius, cy, cx, cy, true);
                label(cx, cy);
                atX = cx - radius, atY = cy;
                break;
            }
            case kOutlinePolygonBegin:
                place(r.v[0], r.v[1], true);
                // The start is kept twice: in pixels for the closing test, and in inches for
                // placing the closing point.
                contourStartX = currentX, contourStartY = currentY;
                startX = atX = r.v[0], startY = atY = r.v[1];
                break;
            case kOutlineSegment:
                place(r.v[0], r.v[1], false);
                label(r.v[0], r.v[1]);
                atX = r.v[0], atY = r.v[1];
                break;
            case kOutlineArc:
                arc(atX, atY, r.v[0], r.v[1], r.v[2], r.v[3], r.flag);
                label(r.v[0], r.v[1]);
                atX = r.v[0], atY = r.v[1];
                break;
            case kOutlinePolygonEnd:
                // Compared in pixels, so ends that differ by less than the rounding get no extra
                // closing edge.
                if (currentX != contourStartX || currentY != contourStartY) place(startX, startY, false);
                atX = startX, atY = startY;
                break;
            // Contour begin and end records draw nothing. The island flag of a polygon is not
            // looked at either: holes and islands are both drawn as plain outlines.
            default:
                break;
        }
    }
    EndCanvasDrawing();
    CanvasPointCount = 0;
    CanvasPenPos = kCanvasNowhere;

    // A labelScale of 1 gives 12 pixels; 0.5 gives 6, below the minimum, so no name is drawn; 10
    // would give 120 and is cut to 72.
    const double height = std::min<double>(std::trunc(12.0 * labelScale), kMaxLabelPixels);
    if (points > 0 && entry.pin.name[0] && height >= kMinLabelPixels) {
        int32_t px, py;
        PlacePoint(sumX / points, sumY / points, scaleX, scaleY, zoom, px, py);
        CentredText(entry.pin.name, px, py, static_cast<int32_t>(height), kWhite);
    }
    return any;
}

void TODBppPKG::DrawEntries(const PackageDrawRequest& request, double scaleX, double scaleY, double labelScale) {
    // Entry 0, the body, comes first unless it is the reference entry, so the pins' lines lie over
    // it.
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (i != referencePinEntry) DrawEntry(i, request, scaleX, scaleY, labelScale);
    if (referencePinEntry >= 0) DrawEntry(referencePinEntry, request, scaleX, scaleY, labelScale);
}

// ---- the converter's lookups ------------------------------------------------------------------

int TODBpp::FindPackage(const char* name) const {
    if (!name) return -1;
    // Empty slots in the table are skipped. When names repeat, ignoring case, the first package in
    // table order is found.
    for (size_t i = 0; i < packages.size(); ++i)
        if (packages[i] && EqualsNoCase(packages[i]->record.name, name)) return static_cast<int>(i);
    return -1;
}

// The values are in inches, as the record holds them. On false, size is left as the caller passed
// it.
bool TODBpp::PackageSize(int index, PackageSizeRecord& size) const {
    if (index < 0 || index >= static_cast<int>(packages.size()) || !packages[static_cast<size_t>(index)]) return false;
    const OdbPackageRecord& record = packages[static_cast<size_t>(index)]->record;
    size.pitch = record.pitch;
    size.minX = record.xmin;
    size.minY = record.ymin;
    size.maxX = record.xmax;
    size.maxY = record.ymax;
    return true;
}

// Although const, this writes the placement and contour state into the package and swaps the
// drawing service's shared state, so two drawings must not run at the same time.
bool TODBpp::DrawPackage(int index, const PackageDrawRequest& request) const {
    if (index < 0 || index >= static_cast<int>(packages.size()) || !packages[static_cast<size_t>(index)]) return false;
    TODBppPKG& package = *packages[static_cast<size_t>(index)];
    // Created after the index check, so a refused index leaves the drawing service untouched; its
    // destructor restores the state once the drawing below is done.
    const CanvasStateScope scope(request.canvas, request.unrotated);
    // Only a preview is turned upright: with an offset of 90 and a requested rotation of 0 the
    // package is placed at -90.
    const int offset = request.preview ? package.EstimateOrientation() : 0;
    package.centreX = request.centreX;
    package.centreY = request.centreY;
    package.SetPlacement(request.mirrored ? -1 : 1, request.rotation - offset);

    const double zoom = request.zoom > 0 ? request.zoom : 1.0;
    double scaleX, scaleY, labelScale;
    if (request.scale > 0) {
        // Labels grow with the package: 12 pixels at 500 pixels per inch.
        scaleX = scaleY = request.scale;
        labelScale = request.scale * zoom / 500;
    } else {
        labelScale = request.labelScale;
        const OdbPackageRecord& r = package.record;
        // The package origin is drawn at the centre, so the farther side from the origin decides,
        // not half the full width. With xmin -0.1 and xmax 0.4, ex is 0.4; a view 404 pixels wide
        // at zoom 1 gives (202 - 2) / 0.4 = 500 pixels per inch.
        const double ex = std::max(std::fabs(r.xmin), std::fabs(r.xmax));
        const double ey = std::max(std::fabs(r.ymin), std::fabs(r.ymax));
        // Dividing by zoom cancels the multiplication in PlacePoint, so the fitted size does not
        // depend on zoom. An axis without extent gets a huge scale, so that the minimum below
        // takes the other axis.
        const double sx = ex > 0 ? ((request.right - request.left) / 2 - 2) / zoom / ex : 1000000.0;
        const double sy = ey > 0 ? ((request.bottom - request.top) / 2 - 2) / zoom / ey : 1000000.0;
        scaleX = scaleY = std::min(sx, sy);
    }
    PackageDrawRequest drawing = request;
    // The copy carries the corrected zoom; DrawEntry reads the zoom from the request and would
    // otherwise multiply by a zero or negative one.
    drawing.zoom = zoom;

    if (request.preview) {
        CanvasSetBrushColor(kBlack);
        CanvasFillRect({request.left, request.top, request.right, request.bottom});
    }
    bool cross = request.centreCross;
    if (request.preview && offset != 0) {
        char text[32];
        // The two escaped bytes are the degree sign in UTF-8, so an offset of 90 reads "+90°".
        std::snprintf(text, sizeof text, "+%.0f\xC2\xB0", static_cast<double>(offset));
        CentredText(text, request.centreX, request.centreY, kOrientationLabelPixels, kYellow);
        // The label sits on the centre too, so the cross gives way to it.
        cross = false;
    }
    if (cross) {
        CanvasSetPenColor(kLime);
        CanvasSetPenWidth(0);
        CanvasStartPolyline(request.centreX - 5, request.centreY);
        CanvasAddPoint(request.centreX + 5, request.centreY);
        // The horizontal stroke is ended and the point count cleared before the vertical one
        // starts, which keeps them two separate lines. The arms are 5 pixels long whatever the
        // scale.
        EndCanvasDrawing();
        CanvasPointCount = 0;
        CanvasPenPos = kCanvasNowhere;
        CanvasStartPolyline(request.centreX, request.centreY - 5);
        CanvasAddPoint(request.centreX, request.centreY + 5);
        EndCanvasDrawing();
        CanvasPointCount = 0;
        CanvasPenPos = kCanvasNowhere;
    }
    package.DrawEntries(drawing, scaleX, scaleY, labelScale);
    return true;
}

// ---- the reader of the pick-and-place lists -------------------------------------------------

std::unique_ptr<TODBpp> CreateOdbPackageReader(const char* path) {
    // The non-throwing new turns a failed allocation into the same null result as an unreadable
    // file.
    std::unique_ptr<TODBpp> converter(new (std::nothrow) TODBpp);
    if (!converter || !path) return nullptr;
    if (!converter->LoadFile(path, nullptr, kLoadEdaData, nullptr) || converter->packages.empty()) return nullptr;
    return converter;
}

namespace {

// Passes the list's calls on to the converter it owns. An index from FindPackage belongs to this
// converter's package table and has no meaning for another list's data.
class OdbPackageData final : public PnpPackageData {
public:
    explicit OdbPackageData(std::unique_ptr<TODBpp> converter) : converter_(std::move(converter)) {}
    int FindPackage(const char* name) const override { return converter_->FindPackage(name); }
    bool PackageSize(int index, PackageSizeRecord& size) const override { return converter_->PackageSize(index, size); }
    bool DrawPackage(int index, const PackageDrawRequest& request) const override {
        return converter_->DrawPackage(index, request);
    }

private:
    std::unique_ptr<TODBpp> converter_;
};

}  // namespace

std::unique_ptr<PnpPackageData> OpenOdbPackageData(const std::string& path) {
    std::unique_ptr<TODBpp> converter = CreateOdbPackageReader(path.c_str());
    if (!converter) return nullptr;
    return std::make_unique<OdbPackageData>(std::move(converter));
}

void InstallOdbPackageReader() {
    SetPnpPackageReader(&OpenOdbPackageData);
}
