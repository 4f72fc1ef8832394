// The components of a layer's pick-and-place list on the board canvas: a
// dot at each known reference point, a thin line joining them, the texts
// along the component's rotation, and the body outline; and the canvas box
// of the selected ones.  Points reach the canvas service unturned; the
// service turns them with the screen, and the texts are placed on the
// turned canvas here.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/SmallRoutines.h"
#include "app/core/TRect.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/writers/PickAndPlaceList.h"

namespace {

// Draws the pick-and-place components of one board side and measures the selected ones.
// DrawComponents takes each list item through the side, selection and visibility tests, then draws
// the joining line, the dots, the texts, the body outline and the package mark in that order.
// ComponentCanvasPoint gives both public methods the same mapping from inches to unturned canvas
// pixels. Strokes are batched by the canvas service, whereas texts go straight to BoardCanvas, so
// the batch is ended before them. An item's selection is looked up by object number and its
// position in the list.
constexpr double kPi = std::numbers::pi;

// The object number sits above the low 24 bits, so object 2 with index 5 gives 33554437. An index
// must stay below 16777216 or it would run into the next object's keys. The cast to 32 unsigned
// bits keeps a negative number from spreading its sign upwards.
uint64_t SelectionKey(int32_t objectNumber, size_t index) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(objectNumber)) << 24) + index;
}

// A list without a selection object counts as having nothing selected.
bool Selected(const TPickAndPlaceClass& list, int32_t objectNumber, size_t index) {
    return list.Selection && list.Selection->Find(SelectionKey(objectNumber, index)) >= 0;
}

// A fixed-size text field up to its first NUL.
template <size_t N>
std::string Field(const char (&text)[N]) {
    // The length is capped at N, so a field filled to its last character needs no NUL.
    return std::string(text, strnlen(text, N));
}

// Needs every given bit, so a value that combines several columns fails if one of them is absent.
bool Has(uint32_t flags, uint32_t columns) {
    return (flags & columns) == columns;
}

}  // namespace

namespace {

// A point of the list (inches) on the canvas, before the screen's turn.
CanvasPoint ComponentCanvasPoint(const CNCVector& layer, double xInch, double yInch) {
    double x = xInch * layer.Resolution, y = yInch * layer.Resolution;
    if (layer.Rotated) {
        // With RotCos 0 and RotSin 1, a point 1 to the right of the centre moves to 1 below it in
        // y, (0, -1).
        const double dx = x - layer.RotCentreX, dy = y - layer.RotCentreY;
        x = layer.RotCentreX + dx * layer.RotCos + dy * layer.RotSin;
        y = layer.RotCentreY + dy * layer.RotCos - dx * layer.RotSin;
    }
    return {ScreenTrunc(layer.ElementScreenX(x)), ScreenTrunc(layer.ElementScreenY(y))};
}

// A single point only starts a polyline and adds no segment, which is why dots are passed as the
// same point twice.
void Stroke(const CanvasPoint* points, size_t count) {
    if (count == 0) return;
    CanvasStartPolyline(points[0].x, points[0].y);
    for (size_t k = 1; k < count; ++k) CanvasAddPoint(points[k].x, points[k].y);
}

}  // namespace

// The object number must be the one used to build the selection keys. Items are skipped by side,
// by the selected-only filter and by position; which columns the list has decides what is drawn of
// the rest.
void CNCVector::DrawComponents(int32_t objectNumber) {
    const TPickAndPlaceClass* list = PickAndPlaceList;
    if (!list || list->Items.empty()) return;
    const uint32_t columns = list->FoundColumns;
    const bool thin = (View.ViewFlags & kViewThinToolPen) != 0;
    // Pixels per thousandth of an inch. At ViewScaleX 0.5 and Resolution 1000 it is 0.5, so the
    // text height f is 20 and the dots are 5, 7 and 6 pixels wide for middle, reference and pad.
    const double p = View.ViewScaleX * Resolution * 0.001;
    const int32_t f = ScreenTrunc(std::floor(40 * p + 0.5));
    // Outside this range of heights the texts are left out, while dots and lines are still drawn.
    const bool texts = f >= 2 && f <= 1023;
    const int32_t midDot = thin ? 0 : ScreenTrunc(8 * p + 1);
    const int32_t refDot = thin ? 0 : ScreenTrunc(12 * p + 1);
    const int32_t padDot = thin ? 0 : ScreenTrunc(10 * p + 1);
    const double layerDegrees = RotAngle * 180 / kPi;
    const ColorWord highlight = PnpFilter.GoldHighlight ? kPnpGoldHighlight : kPnpGrayHighlight;
    const TRect clip = BoardCanvas ? BoardCanvas->ClipBox() : TRect{0, 0, 0, 0};
    const bool marking = !BoardView.CncModeActive && !GetPickAndPlaceFilter().footprint.empty();
    for (size_t i = 0; i < list->Items.size(); ++i) {
        const PNP_COMPONENT_STRUCT& record = list->Items[i];
        if (record.Layer != PnpFilter.Side) continue;
        // The key uses the position in Items, so items skipped by the filters still count.
        const bool selected = Selected(*list, objectNumber, i);
        if (PnpFilter.SelectedOnly && !selected) continue;
        const CanvasPoint mid = ComponentCanvasPoint(*this, record.MidX, record.MidY);
        const CanvasPoint ref = ComponentCanvasPoint(*this, record.RefX, record.RefY);
        const CanvasPoint pad = ComponentCanvasPoint(*this, record.PadX, record.PadY);
        const bool hasMid = Has(columns, kPnpColumnsMiddle), hasRef = Has(columns, kPnpColumnsReference);
        const bool hasPad = Has(columns, kPnpColumnsPad);
        // Off the canvas: the square about the shown point (the reference
        // point, else the middle: a list may have only one of them) that
        // any text of the component stays within.
        const CanvasPoint shown = hasRef ? ref : mid;
        const int32_t half = 10 * f + 100;
        const CanvasPoint a = ViewRotatePoint({shown.x - half, shown.y - half});
        const CanvasPoint b = ViewRotatePoint({shown.x + half, shown.y + half});
        // The screen's turn can swap the two corners, so the edges are sorted again before the
        // comparison with the clip box.
        const TRect box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        if (box.right < clip.left || box.left > clip.right || box.bottom < clip.top || box.top > clip.bottom) continue;

        CanvasPoint joined[3];
        size_t joints = 0;
        if (hasMid) joined[joints++] = mid;
        if (hasRef) joined[joints++] = ref;
        if (hasPad) joined[joints++] = pad;
        // With one known point there is nothing to join.
        if (joints > 1) {
            CanvasSetPenWidth(0);
            CanvasSetPenColor(kPnpJoiningLineColor);
            Stroke(joined, joints);
        }
        const struct {
            bool has;
            CanvasPoint at;
            int32_t size;
            ColorWord color;
        } dots[] = {{hasMid, mid, midDot, kPnpMidDotColor},
                    {hasRef, ref, refDot, kPnpRefDotColor},
                    {hasPad, pad, padDot, kPnpPadDotColor}};
        for (const auto& dot : dots) {
            if (!dot.has) continue;
            CanvasSetPenWidth(dot.size);
            CanvasSetPenColor(dot.color);
            const CanvasPoint twice[2] = {dot.at, dot.at};
            Stroke(twice, 2);
        }
        const ColorWord color = selected ? highlight : kPnpPlainColor;
        if (texts && BoardCanvas) {
            // Ends the batched lines and dots first, so that the texts drawn directly come on top
            // of them.
            EndCanvasDrawing();
            const CanvasPoint anchor = ViewRotatePoint(hasRef ? ref : mid);
            // In degrees: the component's own rotation, the layer's, and 90 for each step of
            // ScreenRotation. The canvas takes it below in tenths, so 45 becomes 450.
            const double angle = record.Rotation + layerDegrees + (ScreenRotation ? 90.0 * ScreenRotation : 0);
            const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
            const int32_t tenths = ScreenTrunc(std::floor(10 * angle + 0.5));
            const int32_t h = BoardCanvas->TextHeight(f);
            const std::string lines[3] = {
                Field(record.Designator),
                Has(columns, kPnpColumnComment) && PnpFilter.ShowComment ? Field(record.Comment) : std::string(),
                Has(columns, kPnpColumnFootprint) && PnpFilter.ShowFootprint ? Field(record.Footprint) : std::string()};
            for (int k = 0; k < 3; ++k) {
                if (k > 0 && lines[k].empty()) continue;
                const int32_t w = BoardCanvas->TextWidth(lines[k], f);
                // Moves back half the text's width along its direction and k line heights across
                // it, so each line is centred on the anchor. At angle 0 with w = 60, h = 20 and k
                // = 1, the text starts at anchor.x - 30, anchor.y - 20.
                const int32_t x = anchor.x - ScreenTrunc(w / 2.0 * c + k * h * s);
                const int32_t y = anchor.y - ScreenTrunc(k * h * c - w / 2.0 * s);
                BoardCanvas->Text(x, y, lines[k], f, tenths, color);
            }
        }
        if (Has(columns, kPnpColumnsBodySize)) {
            const double hx = record.SizeX / 2, hy = record.SizeY / 2;
            CanvasPoint body[5];
            // The fifth corner repeats the first to close the outline.
            const double xs[5] = {-hx, hx, hx, -hx, -hx}, ys[5] = {-hy, -hy, hy, hy, -hy};
            for (int k = 0; k < 5; ++k) body[k] = ComponentCanvasPoint(*this, record.MidX + xs[k], record.MidY + ys[k]);
            CanvasSetPenWidth(thin ? 0 : 2);
            CanvasSetPenColor(color);
            Stroke(body, 5);
        }
        // The pick-and-place window's package mark on the components of
        // its highlighted footprint (and designator).
        if (!marking) continue;
        const std::string footprint = Field(record.Footprint), designator = Field(record.Designator);
        if (MatchesNameFilter({footprint.c_str(), designator.c_str()})) {
            EndCanvasDrawing();
            // The sign is opposite to that of the text angle: a rotation of 90 on an unturned
            // layer gives -90, or 90 when the view is flipped.
            const double angle = -record.Rotation - layerDegrees + (ViewFlipped ? 180 : 0);
            // At the shown point: a list may lack the middle columns.
            DrawPackageAt({footprint.c_str(), designator.c_str()}, shown.x, shown.y, angle,
                          View.ViewScaleX * Resolution);
        }
    }
    // Ends what the last component left in the batch.
    EndCanvasDrawing();
}

// Grows rect by the middle points of the selected components on the current side, in canvas pixels
// before the screen's turn. count is both input and output: start it at 0, and further calls
// extend the same box. The result tells whether this or an earlier call found one, even when this
// layer has no list.
bool CNCVector::GetComponentBounds(TRect& rect, int32_t& count, int32_t objectNumber) {
    const TPickAndPlaceClass* list = PickAndPlaceList;
    if (!list) return count > 0;
    for (size_t i = 0; i < list->Items.size(); ++i) {
        const PNP_COMPONENT_STRUCT& record = list->Items[i];
        if (record.Layer != PnpFilter.Side || !Selected(*list, objectNumber, i)) continue;
        const CanvasPoint mid = ComponentCanvasPoint(*this, record.MidX, record.MidY);
        // With count at 0 the old contents of rect are ignored and the box starts as a single
        // point.
        if (count == 0) {
            rect = {mid.x, mid.y, mid.x, mid.y};
        } else {
            rect.left = std::min(rect.left, mid.x);
            rect.top = std::min(rect.top, mid.y);
            rect.right = std::max(rect.right, mid.x);
            rect.bottom = std::max(rect.bottom, mid.y);
        }
        ++count;
    }
    return count > 0;
}
