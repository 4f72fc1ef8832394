// Where an item lies on the board: view record, position, rotation, extent
// and the undo snapshot of its placement.  Positions in dots, angles in
// radians, points passed Y first.

#include <algorithm>
#include <cmath>

#include "app/geometry/MirroredView.h"
#include "app/gerber/CNCGerber.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"

namespace {

// The drawing fields of a view record; the stencil and outline values stay
// the layer's own, since its computations compare them.
void CopyViewFields(const ViewRecord& from, ViewRecord& to) {
    ViewRecord kept = to;
    to = from;
    to.StencilValue1 = kept.StencilValue1;
    to.StencilValue2 = kept.StencilValue2;
    to.StencilValue3 = kept.StencilValue3;
    to.OutlineWidthMil = kept.OutlineWidthMil;
}

int32_t RoundHalfUp(double v) {
    return static_cast<int32_t>(std::floor(v + 0.5));
}

}  // namespace

void RotatePoint(double& outX, double& outY, double cy, double cx, double y, double x, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    outX = cx + c * (x - cx) + s * (y - cy);
    outY = cy + c * (y - cy) - s * (x - cx);
}

void CNCObj::RefreshCaches() {
    originX = GetOriginX();
    originY = GetOriginY();
    widthDots = GetWidthDots();
    heightDots = GetHeightDots();
}

int CNCObj::UpdateView(const ViewRecord* record) {
    if (record) view = *record;
    RefreshCaches();
    if (!layer_) return 0;
    layer_->LayerGroup = layerGroup;
    CopyViewFields(view, layer_->View);
    SetPosition(false, y, x);
    layer_->SetRotation(angle, pivotX, pivotY);
    return 1;
}

void CNCObj::SetPosition(bool centre, double newY, double newX) {
    x = newX;
    y = newY;
    view.ViewItemX = x;
    view.ViewItemY = y;
    RefreshCaches();
    if (!layer_) return;
    if (centre && layer_->CopperGerber()) {
        const CNCGerber& gerber = *layer_->CopperGerber();
        x += (gerber.minX + gerber.maxX) / 2;
        y -= (gerber.minY + gerber.maxY) / 2;
    }
    layer_->SetOrigin(x, y);
}

// A Gerber item's copper layer is made with the raster offset as its
// origin, which its elements already carry (the drawing adds it back to
// reach the raster's corner), so only an origin moved beyond that one
// shifts the item.  A drill item's holes do not carry it: its whole origin
// counts.
double CNCObj::GetOriginX() const {
    const CNCVector* second = layer_ ? layer_->CopperLayer() : nullptr;
    if (!second) return x;
    return x + (layer_->CopperGerber() ? second->OriginX - second->BaseOriginX : second->OriginX);
}

double CNCObj::GetOriginY() const {
    const CNCVector* second = layer_ ? layer_->CopperLayer() : nullptr;
    if (!second) return y;
    return y + (layer_->CopperGerber() ? second->OriginY - second->BaseOriginY : second->OriginY);
}

void CNCObj::RotateAbout(double cy, double cx, double theta) {
    centreX = cx;
    centreY = cy;
    double nx, ny;
    RotatePoint(nx, ny, cy, cx, y, x, theta);
    x = originX = nx;
    y = originY = ny;
    pivotX = pivotY = 0;
    angle += theta;
    CountObjectChange();
    if (layer_) layer_->SetRotation(angle, 0, 0);
}

void CNCObj::RotateCoords(double& outX, double& outY, double py, double px) const {
    if (angle == 0) {
        outX = px;
        outY = py;
        return;
    }
    RotatePoint(outX, outY, pivotY, pivotX, py, px, angle);
}

void CNCObj::CommitPlacement() {
    committedAngle = angle;
    committedCentreX = centreX;
    committedCentreY = centreY;
    UpdateView(nullptr);
    RotateAbout(committedCentreY, committedCentreX, -committedAngle);
    angle = 0;
    UpdateView(nullptr);
}

// Turned back about the centre CommitPlacement turned it from: a tool's
// width never moves the item.
void CNCObj::ApplyToolWidth() {
    UpdateView(nullptr);
    RotateAbout(committedCentreY, committedCentreX, committedAngle);
}

bool CNCObj::ComputeExtent(double& minX, double& minY, double& maxX, double& maxY, bool clampToOrigin) const {
    if (!layer_) return false;
    const double resolution = view.ViewResolution;
    const double m1 = layer_->ImportTag != 0 ? 0 : BoardBorderInch * resolution;
    double x0, y0, x1, y1;
    if (textMinX == textMaxX && textMinY == textMaxY) {
        x0 = y0 = -m1;
        x1 = GetViewWidthDots() + m1;
        y1 = GetViewHeightDots() + m1;
    } else {
        const double s = resolution;
        double refX = 0, refY = 0;
        const CNCVector* drawn = layer_->CopperLayer();
        if (layer_->CopperGerber() && drawn) {
            // The frame counts from the file's origin, which the raster was
            // placed by (its base origin); the raster's own first dot lies up
            // to 1.25 dots off it and differs from layer to layer, so items
            // sharing one frame would each be centred a dot apart.
            refX = -drawn->BaseOriginX;
            refY = -drawn->BaseOriginY;
        } else if (layer_->PickAndPlace() && !layer_->Drill()) {
            refX = textMinX * resolution;
            refY = textMinY * resolution;
        }
        // A drill layer's origin (in originX) is the file's origin, where the
        // frame counts from: its reference corner is (0, 0).
        const CNCVector* first = layer_->GetToolLayer(0);
        if (layer_->VectorText()) {
            double tx0 = textMinX * s, tx1 = textMaxX * s, ty0 = textMinY * s, ty1 = textMaxY * s;
            if (clampToOrigin) {
                tx0 = std::min(tx0, -0.1);
                ty0 = std::min(ty0, -0.1);
                tx1 = std::max(tx1, -0.1);
                ty1 = std::max(ty1, -0.1);
            }
            const double offX = first ? first->OriginX : 0, offY = first ? first->OriginY : 0;
            x0 = tx0 + offX - m1;
            x1 = tx1 + offX + m1;
            y0 = ty0 + offY - m1;
            y1 = ty1 + offY + m1;
        } else {
            if (clampToOrigin) {
                refX = std::min(refX, -0.1);
                refY = std::min(refY, -0.1);
            }
            const double bx = textMinX * s - refX, by = textMinY * s - refY;
            x0 = bx - m1;
            x1 = bx + m1 + (textMaxX - textMinX) * s;
            y0 = by - m1;
            y1 = by + m1 + (textMaxY - textMinY) * s;
        }
    }
    PlaceLocalBox(x0, y0, x1, y1, minX, minY, maxX, maxY);
    return true;
}

void CNCObj::PlaceLocalBox(double x0, double y0, double x1, double y1, double& minX, double& minY, double& maxX,
                           double& maxY) const {
    const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        double rx, ry;
        RotateCoords(rx, ry, ys[i], xs[i]);
        minX = i == 0 ? rx : std::min(minX, rx);
        maxX = i == 0 ? rx : std::max(maxX, rx);
        minY = i == 0 ? ry : std::min(minY, ry);
        maxY = i == 0 ? ry : std::max(maxY, ry);
    }
    minX += originX;
    maxX += originX;
    minY += originY;
    maxY += originY;
}

// The drawn layer puts a file point p (inches) at x + OriginX + p * s, as
// GetFrameCentre counts; the box is taken relative to originX, as the
// frame's extent is, and turned with the item.
bool CNCObj::ComputeDrawnExtent(double& minX, double& minY, double& maxX, double& maxY) const {
    double w, h;
    const CNCVector* drawn = layer_ ? layer_->CopperLayer() : nullptr;
    if (!drawn || !GetDrawnSize(w, h)) return false;
    const double s = view.ViewResolution;
    const double* e = drawn->Extents;
    const double x0 = x - originX + drawn->OriginX + e[0] * s, y0 = y - originY + drawn->OriginY + e[2] * s;
    PlaceLocalBox(x0, y0, x0 + w * s, y0 + h * s, minX, minY, maxX, maxY);
    return true;
}

bool CNCObj::GetDrawnSize(double& widthIn, double& heightIn) const {
    const CNCVector* drawn = layer_ ? layer_->CopperLayer() : nullptr;
    if (!drawn) return false;
    const double* e = drawn->Extents;
    if (!(e[1] > e[0]) || !(e[3] > e[2])) return false;
    widthIn = e[1] - e[0];
    heightIn = e[3] - e[2];
    return true;
}

// A layer draws a point of its file at the item's place plus the layer's
// origin plus the point; the frame is held in the same file units.
bool CNCObj::GetFrameCentre(double& cx, double& cy) const {
    const CNCVector* drawn = layer_ ? layer_->CopperLayer() : nullptr;
    if (!drawn || (textMinX == textMaxX && textMinY == textMaxY)) return false;
    const double s = view.ViewResolution;
    cx = x + drawn->OriginX + (textMinX + textMaxX) * 0.5 * s;
    cy = y + drawn->OriginY + (textMinY + textMaxY) * 0.5 * s;
    return true;
}

bool CNCObj::GetBoundsRect(int32_t rect[4], int32_t xMargin, bool clampToOrigin, int32_t yMargin) const {
    double minX, minY, maxX, maxY;
    if (!ComputeExtent(minX, minY, maxX, maxY, clampToOrigin)) return false;
    const ViewRecord& v = view;
    rect[0] = RoundHalfUp(RoundHalfUp(minX * v.ViewScaleX) + v.ViewScreenOriginX + v.ViewScrollX - xMargin);
    rect[2] = RoundHalfUp(RoundHalfUp(maxX * v.ViewScaleX) + v.ViewScreenOriginX + v.ViewScrollX + xMargin);
    if (layer_->BottomUp) {
        const double h = v.ViewBoardHeight;
        rect[1] = RoundHalfUp(RoundHalfUp((h - maxY) * v.ViewScaleY) + v.ViewScreenOriginY - v.ViewScrollY - yMargin);
        rect[3] = RoundHalfUp(RoundHalfUp((h - minY) * v.ViewScaleY) + v.ViewScreenOriginY - v.ViewScrollY + yMargin);
    } else if (DrawnMirrored(layer_->LayerGroup == 1 ? 1 : 0)) {
        // Drawn turned over: dot Y lies at the mirror base less Y.
        const double base = MirroredViewBase(v);
        rect[1] =
            RoundHalfUp(RoundHalfUp((base - maxY) * v.ViewScaleY) + v.ViewScreenOriginY + v.ViewScrollY - yMargin);
        rect[3] =
            RoundHalfUp(RoundHalfUp((base - minY) * v.ViewScaleY) + v.ViewScreenOriginY + v.ViewScrollY + yMargin);
    } else {
        rect[1] = RoundHalfUp(RoundHalfUp(minY * v.ViewScaleY) + v.ViewScreenOriginY + v.ViewScrollY - yMargin);
        rect[3] = RoundHalfUp(RoundHalfUp(maxY * v.ViewScaleY) + v.ViewScreenOriginY + v.ViewScrollY + yMargin);
    }
    return true;
}

void CNCObj::GetUndoRecord(UndoRecord& out) const {
    out.valid = 1;
    out.x = x;
    out.y = y;
    out.angle = angle;
    out.pivotX = pivotX;
    out.pivotY = pivotY;
    out.id = id;
    out.layerNumber = layer_ ? layer_->LayerNumber : 0;
    out.enabled = enabled;
}

bool CNCObj::RestoreUndoRecord(const UndoRecord& record, bool repaint) {
    if (!record.valid) return false;
    if (repaint) {
        UpdateView(nullptr);
        RepaintObject(*this);
    }
    x = record.x;
    y = record.y;
    angle = record.angle;
    pivotX = record.pivotX;
    pivotY = record.pivotY;
    enabled = record.enabled;
    if (repaint) {
        UpdateView(nullptr);
        RepaintObject(*this);
    }
    return true;
}

bool CNCObj::CanDraw() const {
    return !DrawingSuspended && !job.busy.load(std::memory_order_acquire) &&
           !(layer_ && layer_->Computing.load(std::memory_order_acquire));
}
