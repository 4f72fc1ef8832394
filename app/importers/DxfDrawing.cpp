/*
 * Builds a drawing model from DXF text. The text is bounded first, then dxflib parses it and calls
 * the add... methods, which turn lines, arcs, polylines, ellipses and splines into primitives
 * gathered in current_. CompleteEntity moves a finished path to the open block or to the main
 * drawing, and Finish closes what is still pending before insertions are expanded. The callbacks
 * share state, chiefly lastPoint_, lastBulge_, newPath_ and openBlock_, so their order matters: a
 * path that starts exactly where the previous one ended is joined to it.
 */
#include "app/importers/DxfDrawing.h"

#include <dxflib/dl_dxf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "app/core/DebugLog.h"
#include "app/core/ProgramClock.h"
#include "app/core/Utf8Files.h"
#include "app/importers/DxfCountBounds.h"
#include "app/importers/DxfSpline.h"
#include "app/writers/DisplayValues.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stands in for a vertex count that the file gives as 0, so that counting down from it does not
// reach zero in practice.
constexpr int64_t kNoCount = 2147483647;

// Using floor rather than fmod keeps negative angles in range: -90 becomes -90 + 360 = 270.
double Mod360(double a) { return a - 360.0 * std::floor(a / 360.0); }

DxfPoint OnCircle(const DxfPoint& c, double r, double angleDeg) {
    const double w = Mod360(angleDeg) * kPi / 180.0;
    return {c.x + r * std::cos(w), c.y + r * std::sin(w), c.z};
}

// The comparison is exact, with no tolerance, so even a tiny gap between two ends keeps their
// paths apart.
bool SamePoint(const DxfPoint& a, const DxfPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool Usable(double value) { return DxfUsable(value); }
bool Usable(const DxfPoint& p) { return DxfUsable(p); }
bool Usable(const DxfPrimitive& p) {
    // The bulge need only be finite, since it is a ratio and not a coordinate; the other numbers
    // must also stay within kDxfMaxCoordinate.
    return Usable(p.p) && std::isfinite(p.bulge) && Usable(p.radius) && Usable(p.startAngle) && Usable(p.endAngle);
}

}  // namespace

bool DxfUsable(double value) { return std::isfinite(value) && std::fabs(value) <= kDxfMaxCoordinate; }
bool DxfUsable(const DxfPoint& p) { return DxfUsable(p.x) && DxfUsable(p.y) && DxfUsable(p.z); }

bool DxfEntity::HasCircle() const {
    return std::any_of(primitives.begin(), primitives.end(),
                       [](const DxfPrimitive& p) { return p.kind == DxfKind::Circle; });
}

// Radii are grouped by millionths of a drawing unit: 0.015 and 0.0150000001 both give 15000.
int64_t DxfRadiusKey(double radius) {
    const double key = std::floor(radius * 1000000.0 + 0.5);
    // Casting a double outside the int64_t range is undefined, so huge values are clamped first.
    // NaN fails this comparison and gets the minimum key.
    if (!(key > -9.0e18)) return std::numeric_limits<int64_t>::min();
    if (!(key < 9.0e18)) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(key);
}

void DxfExtents::Add(double x, double y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
}

DXF_CClass::DXF_CClass() = default;
DXF_CClass::~DXF_CClass() = default;

double DXF_CClass::UnitFactor() const {
    // $INSUNITS takes precedence whenever the file gave it. $MEASUREMENT is only a fallback, where
    // a nonzero value means millimetres and the factor is 1/25.4.
    if (insUnitsSeen) return DxfUnitScale(insUnits, importScale);
    if (measurementSeen && measurement != 0) return 0.03937007874015748;
    return 1.0;
}

// ---- building paths ------------------------------------------------------------------

std::vector<DxfEntity>& DXF_CClass::Target() { return openBlock_ ? blocks[openBlock_].entities : entities; }

// Callers ask before they add a primitive and drop it when the answer is no. The truncated flag
// then stays set as the sign that the model is incomplete.
bool DXF_CClass::Room() {
    if (primitiveTotal_ < kDxfMaxPrimitives) return true;
    truncated = true;
    return false;
}

// Besides filling in the common fields, this raises the layer's count and the total, so call it
// only after Room() and only for a primitive that will be stored. A layer that was not registered
// gives id -1 and no layer count changes.
DxfPrimitive DXF_CClass::Header(DxfKind kind) {
    DxfPrimitive primitive;
    primitive.kind = kind;
    primitive.layer = LayerIdOf(getAttributes().getLayer());
    primitive.block = openBlock_;
    for (DxfLayerRecord& layer : layers)
        if (layer.id == primitive.layer) {
            ++layer.primitiveCount;
            break;
        }
    ++primitiveTotal_;
    return primitive;
}

void DXF_CClass::CompleteEntity() {
    if (current_.primitives.empty()) return;
    // A single unusable number discards the whole path, because leaving out one primitive would
    // join its neighbours by a segment that the drawing does not have.
    const bool usable = std::all_of(current_.primitives.begin(), current_.primitives.end(),
                                    [](const DxfPrimitive& p) { return Usable(p); });
    if (usable)
        Target().push_back(std::move(current_));
    else
        ++unusableEntities;
    // The moved-from entity is in an unspecified state, so a fresh one is assigned before the next
    // path begins.
    current_ = DxfEntity{};
}

void DXF_CClass::Finish() {
    // Closing may still add primitives to the current path, and the path must be stored before
    // insertions are expanded, so these three steps cannot be swapped.
    ClosePendingPolyline();
    CompleteEntity();
    ExpandInsertions();
}

void DXF_CClass::AppendVertex(const DxfPoint& point, bool check, double bulge) {
    if (!Room()) return;
    // At a possible path start, a point equal to lastPoint_ continues the current entity and any
    // other point completes it. Vertices inside a polyline come with check false and are appended
    // without the comparison.
    if (newPath_ || check) {
        if (!SamePoint(point, lastPoint_)) {
            CompleteEntity();
            lastPoint_ = point;
            lastBulge_ = 0;
        }
        newPath_ = false;
    }
    DxfPrimitive vertex = Header(DxfKind::Vertex);
    vertex.p = point;
    vertex.bulge = bulge;
    current_.primitives.push_back(vertex);
    lastPoint_ = point;
    lastBulge_ = bulge;
}

void DXF_CClass::AddArcPath(const DxfPoint& centre, double radius, double pathStartDeg, double pathEndDeg,
                            bool ccw) {
    // The start point goes in as a vertex of its own, which also decides whether the arc continues
    // the current path.
    AppendVertex(OnCircle(centre, radius, pathStartDeg), true, 0);
    if (!Room()) return;
    DxfPrimitive arc = Header(DxfKind::Arc);
    arc.p = centre;
    arc.radius = radius;
    arc.startAngle = pathStartDeg;
    arc.endAngle = pathEndDeg;
    double sweep = ccw ? pathEndDeg - pathStartDeg : pathStartDeg - pathEndDeg;
    // The sweep is taken in the direction of travel: from 350 to 10 degrees counter-clockwise is
    // -340, which becomes 20, so the arc is not a large one.
    if (sweep < 0) sweep += 360;
    arc.largeArc = sweep >= 180;
    arc.ccw = ccw;
    current_.primitives.push_back(arc);
    // Recording the arc's end, not its centre, lets the next line or arc join on there.
    lastPoint_ = OnCircle(centre, radius, pathEndDeg);
    lastBulge_ = 0;
}

void DXF_CClass::AddBulgeArc(const DxfPoint& p1, const DxfPoint& p2, double bulge) {
    // A zero bulge means a straight segment and would divide by sin(0) below; coincident points
    // have no chord to bend.
    if (bulge == 0 || (p1.x == p2.x && p1.y == p2.y && p1.z == p2.z)) return;
    // A bulge is the tangent of a quarter of the arc's angle, positive for counter-clockwise. From
    // (0,0) to (2,0) with bulge 1, theta is pi, the radius 1 and the centre (1,0), so the arc runs
    // from 180 to 0 degrees through (1,-1).
    const double theta = 4 * std::atan(std::fabs(bulge));
    const double chord = std::hypot(p2.x - p1.x, p2.y - p1.y);
    const double r = chord / (2 * std::sin(theta / 2));
    const double phi = std::atan2(p2.y - p1.y, p2.x - p1.x);
    DxfPoint c;
    if (bulge > 0) {
        c = {p2.x - r * std::sin(phi + theta / 2), p2.y + r * std::cos(phi + theta / 2), 0};
    } else {
        c = {p1.x + r * std::sin(phi + theta / 2), p1.y - r * std::cos(phi + theta / 2), 0};
    }
    const double a1 = std::atan2(p1.y - c.y, p1.x - c.x) * 180 / kPi;
    const double a2 = std::atan2(p2.y - c.y, p2.x - c.x) * 180 / kPi;
    AddArcPath(c, r, a1, a2, bulge > 0);
}

void DXF_CClass::BeginPolyline(int64_t vertexCount, bool closed) {
    // The preceding polyline must be closed before its first vertex, bulge and count are
    // overwritten here.
    ClosePendingPolyline();
    newPath_ = true;
    remaining_ = vertexCount == 0 ? kNoCount : vertexCount;
    vertexIndex_ = 0;
    polylineClosed_ = closed;
}

void DXF_CClass::PolylineVertex(const DxfPoint& point, double bulge) {
    --remaining_;
    if (vertexIndex_ == 0) {
        firstVertex_ = point;
        firstBulge_ = bulge;
    } else if (lastBulge_ != 0) {
        AddBulgeArc(lastPoint_, point, lastBulge_);
    }
    ++vertexIndex_;
    AppendVertex(point, false, bulge);
}

void DXF_CClass::ClosePendingPolyline() {
    // Vertices arrive one call at a time, so the end of a polyline shows only at endEntity or at
    // the next entity. Clearing the flag at the end makes repeated calls harmless.
    if (!polylineClosed_) return;
    if (remaining_ != 0 && lastBulge_ != 0) AddBulgeArc(lastPoint_, firstVertex_, lastBulge_);
    AppendVertex(firstVertex_, false, firstBulge_);
    polylineClosed_ = false;
}

// ---- layers and holes ----------------------------------------------------------------

void DXF_CClass::RegisterLayer(const std::string& name) {
    if (lastLayer_ >= 0 && layers[static_cast<size_t>(lastLayer_)].name == name) return;
    DxfLayerRecord record;
    record.name = name.substr(0, 255);
    // Ids are one above the record's index, which leaves 0 unused.
    record.id = static_cast<int32_t>(layers.size()) + 1;
    layers.push_back(record);
    lastLayer_ = static_cast<int>(layers.size()) - 1;
}

int32_t DXF_CClass::LayerIdOf(const std::string& name) {
    if (lastLayer_ >= 0 && layers[static_cast<size_t>(lastLayer_)].name == name)
        return layers[static_cast<size_t>(lastLayer_)].id;
    // The search runs backwards, so of several records with one name the latest wins. The hit is
    // remembered because consecutive entities often share a layer.
    for (int i = static_cast<int>(layers.size()) - 1; i >= 0; --i)
        if (layers[static_cast<size_t>(i)].name == name) {
            lastLayer_ = i;
            return layers[static_cast<size_t>(i)].id;
        }
    return -1;
}

void DXF_CClass::CountCircle(double radius, int32_t layer) {
    const int64_t key = DxfRadiusKey(radius);
    // try_emplace leaves an existing entry alone, so a group keeps the first radius seen and only
    // its count grows. The second table does the same for each layer.
    auto [byRadius, fresh] = holesByRadius.try_emplace(key, DxfRadiusCount{radius, 0});
    ++byRadius->second.count;
    auto [byLayer, freshLayer] = holesByLayer.try_emplace(DxfHoleKey{layer, key}, DxfRadiusCount{radius, 0});
    ++byLayer->second.count;
}

// ---- callbacks -----------------------------------------------------------------------

void DXF_CClass::addLayer(const DL_LayerData& data) {
    ClosePendingPolyline();
    RegisterLayer(data.name);
}

void DXF_CClass::addBlock(const DL_BlockData& data) {
    ClosePendingPolyline();
    CompleteEntity();
    auto found = std::find(blockNames.begin(), blockNames.end(), data.name);
    if (found == blockNames.end()) {
        blockNames.push_back(data.name);
        found = blockNames.end() - 1;
    }
    // Block ids start at 1 because openBlock_ uses 0 for the main drawing. A name defined again
    // keeps its id, and its earlier content is replaced.
    const int32_t id = static_cast<int32_t>(found - blockNames.begin()) + 1;
    DxfBlockRecord record;
    record.base = {data.bpx, data.bpy, data.bpz};
    blocks[id] = std::move(record);
    openBlock_ = id;
    newPath_ = true;
}

void DXF_CClass::endBlock() {
    ClosePendingPolyline();
    // The last path must be stored while openBlock_ is still set, since Target() uses it to choose
    // the block.
    CompleteEntity();
    openBlock_ = 0;
}

void DXF_CClass::addPoint(const DL_PointData& data) {
    ClosePendingPolyline();
    AppendVertex({data.x, data.y, data.z}, true, 0);
}

void DXF_CClass::addLine(const DL_LineData& data) {
    ClosePendingPolyline();
    // The second end point goes in first, so the path finishes at the line's first point. After a
    // line from (0,0) to (1,0), the next line joins only if its second point is (0,0).
    AppendVertex({data.x2, data.y2, data.z2}, true, 0);
    AppendVertex({data.x1, data.y1, data.z1}, false, 0);
}

void DXF_CClass::addArc(const DL_ArcData& data) {
    ClosePendingPolyline();
    AddArcPath({data.cx, data.cy, data.cz}, data.radius, data.angle1, data.angle2, true);
}

void DXF_CClass::addCircle(const DL_CircleData& data) {
    ClosePendingPolyline();
    newPath_ = true;
    // Completing the path before and after the circle gives it an entity of its own, and newPath_
    // makes the next path start afresh.
    CompleteEntity();
    if (!Room()) return;
    DxfPrimitive circle = Header(DxfKind::Circle);
    circle.p = {data.cx, data.cy, data.cz};
    circle.radius = data.radius;
    circle.ccw = true;
    current_.primitives.push_back(circle);
    CompleteEntity();
    lastPoint_ = circle.p;
    lastBulge_ = 0;
    newPath_ = true;
    CountCircle(data.radius, circle.layer);
}

void DXF_CClass::addEllipse(const DL_EllipseData& data) {
    ClosePendingPolyline();
    const double a = std::hypot(data.mx, data.my);
    // A major axis of zero or one that is not finite has no usable shape and would spoil the
    // division that sets the step.
    if (!(a > 0) || !std::isfinite(a)) return;
    const double b = a * data.ratio;
    const double rotation = std::atan2(data.my, data.mx);
    double t1 = data.angle1, t2 = data.angle2;
    const double sweep = std::fabs(t1 - t2);
    if (!std::isfinite(sweep)) return;
    // The step aims at points about 0.01 units apart but goes no finer than 500 to a turn. With a
    // = 0.5 it is 0.02, about 314 points; with a = 1 it would be 0.01 and is raised to 0.01257.
    double step = 0.01 / a;
    if (step < 2 * kPi / 500) step = 0.012566370614359173;
    // A sweep shorter than one step is halved, so that a short arc still gets a point between its
    // ends.
    if (step > sweep) step = sweep / 2;
    const double fullTurn = 6.2831852571795865;
    // The constant lies about 5e-8 below two pi, so a sweep of exactly two pi passes the first
    // test and leaves a remainder under 1e-7.
    const bool full = sweep > fullTurn && std::fmod(sweep, fullTurn) < 1e-7;
    if (t2 < t1) t2 += 2 * kPi;
    std::vector<double> parameters;
    if (step > 0) {
        // Bounded: a sweep of many turns is not worth more points than this.
        for (double t = t1; parameters.size() < 1000000; t += step) {
            if (t >= t2) {
                // The end parameter itself is stored instead of the accumulated sum, so rounding
                // in the steps does not move the end point.
                parameters.push_back(t2);
                break;
            }
            parameters.push_back(t);
        }
    } else {
        // A sweep of zero leaves a step of zero, with which the loop could not advance, so the
        // ellipse becomes a single point.
        parameters.push_back(t1);
    }
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    auto point = [&](double t) {
        const double x = a * std::cos(t), y = b * std::sin(t);
        return DxfPoint{data.cx + cr * x - sr * y, data.cy + sr * x + cr * y, 0};
    };
    BeginPolyline(static_cast<int64_t>(parameters.size()) + (full ? 1 : 0), false);
    for (double t : parameters) PolylineVertex(point(t), 0);
    // Repeating the first parameter gives exactly the same coordinates, so a full ellipse ends
    // precisely where it began.
    if (full) PolylineVertex(point(parameters.front()), 0);
    ClosePendingPolyline();
}

void DXF_CClass::addPolyline(const DL_PolylineData& data) {
    ClosePendingPolyline();
    BeginPolyline(static_cast<int64_t>(data.number), (data.flags & 1) != 0);
}

void DXF_CClass::addVertex(const DL_VertexData& data) { PolylineVertex({data.x, data.y, data.z}, data.bulge); }

void DXF_CClass::EvaluatePendingSpline() {
    if (!spline_) return;
    // Ownership is taken out of the member first, so spline_ is already null while the curve is
    // evaluated and the same spline cannot be evaluated twice.
    std::unique_ptr<CDXF_Spline> spline = std::move(spline_);
    spline->Evaluate(*this);
}

void DXF_CClass::addSpline(const DL_SplineData& data) {
    // A spline that never received all its announced items is evaluated with what it has before
    // the new one replaces it.
    EvaluatePendingSpline();
    // The counts are unsigned, so they are capped before the casts to int; this also limits what a
    // single entity can ask for.
    spline_ = std::make_unique<CDXF_Spline>(static_cast<int>(std::min(data.degree, 1000u)),
                                            static_cast<int>(std::min(data.nKnots, 10000000u)),
                                            static_cast<int>(std::min(data.nControl, 10000000u)), data.flags);
    if (spline_->Complete()) EvaluatePendingSpline();
}

void DXF_CClass::addControlPoint(const DL_ControlPointData& data) {
    // Control points and knots that arrive with no spline open, for instance after it was
    // completed, are ignored.
    if (!spline_) return;
    spline_->AddControlPoint(data.x, data.y, data.z, data.w);
    if (spline_->Complete()) EvaluatePendingSpline();
}

void DXF_CClass::addKnot(const DL_KnotData& data) {
    if (!spline_) return;
    spline_->AddKnot(data.k);
    if (spline_->Complete()) EvaluatePendingSpline();
}

void DXF_CClass::addSolid(const DL_SolidData& data) {
    ClosePendingPolyline();
    BeginPolyline(4, false);
    PolylineVertex({data.x[0], data.y[0], data.z[0]}, 0);
    PolylineVertex({data.x[1], data.y[1], data.z[1]}, 0);
    PolylineVertex({data.x[2], data.y[2], data.z[2]}, 0);
    PolylineVertex({data.x[3], data.y[3], data.z[3]}, 0);
    // The outline is begun as an open polyline, so the first corner is repeated here to close it.
    PolylineVertex({data.x[0], data.y[0], data.z[0]}, 0);
    ClosePendingPolyline();
}

void DXF_CClass::addInsert(const DL_InsertData& data) {
    ClosePendingPolyline();
    // The path in progress has to be stored first, so that the count kept in "before" includes
    // everything drawn ahead of the insertion.
    CompleteEntity();
    DxfInsertion insertion;
    insertion.block = data.name;
    insertion.at = {data.ipx, data.ipy, data.ipz};
    insertion.angle = data.angle;
    // A count below 1 places the block once, as a plain insertion.
    insertion.columns = std::max(data.cols, 1);
    insertion.rows = std::max(data.rows, 1);
    insertion.columnSpacing = data.colSp;
    insertion.rowSpacing = data.rowSp;
    // The array's far corner must be a usable number too.
    const double farColumn = static_cast<double>(insertion.columns - 1) * data.colSp;
    const double farRow = static_cast<double>(insertion.rows - 1) * data.rowSp;
    if (!Usable(insertion.at) || !Usable(data.angle) || !Usable(farColumn) || !Usable(farRow)) {
        ++unusableEntities;
        return;
    }
    // The scale is only counted here and is not stored with the insertion.
    if (data.sx != 1 || data.sy != 1) ++scaledInserts;
    insertion.before = Target().size();
    (openBlock_ ? blocks[openBlock_].insertions : insertions_).push_back(std::move(insertion));
}

void DXF_CClass::endEntity() { ClosePendingPolyline(); }

void DXF_CClass::setVariableInt(const std::string& key, int value, int) {
    if (key == "$MEASUREMENT") {
        measurement = value;
        measurementSeen = true;
    } else if (key == "$INSUNITS") {
        insUnits = value;
        insUnitsSeen = true;
    }
}

void DXF_CClass::setVariableDouble(const std::string& key, double value, int code) {
    const double rounded = std::floor(value + 0.5);
    // The range test comes before the cast, which would be undefined for larger values; NaN fails
    // it as well. A value of 4.0 is passed on as 4.
    if (!(std::fabs(rounded) < 2e9)) return;
    setVariableInt(key, static_cast<int>(rounded), code);
}

// ---- placement and preparation -------------------------------------------------------

DxfPoint DXF_CClass::TransformPoint(const DxfPoint& point, const DxfPlacement& placement) {
    DxfPoint p = point;
    // Rotation is about the base point and comes before the translation. With base (1,0) and 90
    // degrees, (2,0) moves to (1,1). Whole turns are skipped, so unrotated coordinates stay free
    // of rounding.
    if (Mod360(placement.rotation) != 0) {
        const double a = placement.rotation * kPi / 180;
        const double c = std::cos(a), s = std::sin(a);
        const double dx = p.x - placement.base.x, dy = p.y - placement.base.y;
        p = {placement.base.x + c * dx - s * dy, placement.base.y + s * dx + c * dy, placement.base.z};
    }
    p.x += placement.translation.x;
    p.y += placement.translation.y;
    p.z += placement.translation.z;
    return p;
}

DxfPoint DXF_CClass::StartOf(const DxfPrimitive& primitive, const DxfPlacement& placement) {
    switch (primitive.kind) {
        case DxfKind::Arc:
            return TransformPoint(OnCircle(primitive.p, primitive.radius, primitive.startAngle), placement);
        case DxfKind::Circle:
            // A circle is taken to start, and through EndOf also to end, at its rightmost point
            // before placement.
            return TransformPoint({primitive.p.x + primitive.radius, primitive.p.y, primitive.p.z}, placement);
        default:
            return TransformPoint(primitive.p, placement);
    }
}

DxfPoint DXF_CClass::EndOf(const DxfPrimitive& primitive, const DxfPlacement& placement) {
    if (primitive.kind == DxfKind::Arc)
        return TransformPoint(OnCircle(primitive.p, primitive.radius, primitive.endAngle), placement);
    return StartOf(primitive, placement);
}

void DXF_CClass::Reverse(DxfEntity& entity) {
    if (entity.closed) return;
    std::reverse(entity.primitives.begin(), entity.primitives.end());
    for (DxfPrimitive& p : entity.primitives)
        if (p.kind == DxfKind::Arc) {
            // An arc run backwards keeps its size, so largeArc stays as it is: 10 to 100 degrees
            // counter-clockwise becomes 100 to 10 clockwise, still a sweep of 90.
            std::swap(p.startAngle, p.endAngle);
            p.ccw = !p.ccw;
        }
    std::swap(entity.first, entity.last);
}

void DXF_CClass::Measure() {
    extents.Reset();
    for (const DxfEntity& entity : entities)
        for (const DxfPrimitive& p : entity.primitives) {
            const DxfPoint q = TransformPoint(p.p, entity.placement);
            if (p.kind == DxfKind::Vertex) {
                extents.Add(q.x, q.y);
            } else {
                // Arcs are measured as full circles, so the extents can exceed what is drawn: a
                // quarter arc of radius 1 about the origin gives -1 to 1 on both axes.
                extents.Add(q.x - p.radius, q.y - p.radius);
                extents.Add(q.x + p.radius, q.y + p.radius);
            }
        }
}

std::unique_ptr<DXF_CClass> LoadDxfText(const std::string& text) {
    auto model = std::make_unique<DXF_CClass>();
    std::istringstream stream(BoundDxfCounts(text, &model->refusedEntities));
    DL_Dxf reader;
    try {
        reader.in(stream, model.get());
    } catch (const std::exception& error) {
        // An exception ends the parsing but not the load: what was read up to then is finished and
        // returned, so the result is not null.
        DebugPrintf("OpenDXF: %s\r\n", error.what());
    }
    model->Finish();
    return model;
}

std::unique_ptr<DXF_CClass> LoadDxfFile(const std::string& path) {
    const uint32_t start = GetTicks2ms();
    std::unique_ptr<DXF_CClass> model;
    if (FILE* file = Utf8FOpen(path.c_str(), "rb")) {
        std::string text;
        char chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
        std::fclose(file);
        model = LoadDxfText(text);
    }
    // The log line is written even when the file could not be opened and the result is null. Ticks
    // are 2 ms long, hence the doubling.
    DebugPrintf("OpenDXF %s %ims\r\n", path.c_str(), static_cast<int>((GetTicks2ms() - start) * 2));
    return model;
}
