/*
 * Builds a drawing in memory as DXF text, a run of lines that alternate between a group code and
 * its value. Chained calls append to separate strings for header, layer table, blocks and
 * entities, and Text() wraps these in their sections, so the order of calls matters within a
 * section but not between sections. Two pieces of state steer each entity: the current layer and
 * whether a block is open. Free functions use the builder for drawings of many identical lines,
 * and a dump turns a loaded model into lines of text that can be compared as a string.
 */
#pragma once
// Small DXF drawings written in the tests themselves, and a text dump of a
// loaded model for golden comparisons.

#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/importers/DxfDrawing.h"

// Nothing is checked: undefined blocks, unlisted layers and wrong counts are written as given, so
// tests can also make malformed drawings. Calls return the builder itself for chaining.
class DxfTestText {
public:
    struct Vertex {
        double x, y, bulge;
    };
    struct Point2 {
        double x, y;
    };

    DxfTestText& Units(int code) {
        header_ += "9\n$INSUNITS\n70\n" + std::to_string(code) + "\n";
        return *this;
    }
    // Adds a record to the layer table and makes the layer current for the entities that follow.
    // On() switches without a record, so it can return to an earlier layer or name one the table
    // lacks.
    DxfTestText& Layer(const std::string& name) {
        tables_ += "0\nLAYER\n2\n" + name + "\n70\n0\n62\n7\n6\nCONTINUOUS\n";
        layer_ = name;
        return *this;
    }
    DxfTestText& On(const std::string& name) {
        layer_ = name;
        return *this;
    }
    DxfTestText& Point(double x, double y) { return Entity("POINT", {{10, x}, {20, y}, {30, 0}}); }
    DxfTestText& Line(double x1, double y1, double x2, double y2) {
        return Entity("LINE", {{10, x1}, {20, y1}, {30, 0}, {11, x2}, {21, y2}, {31, 0}});
    }
    DxfTestText& Circle(double x, double y, double r) { return Entity("CIRCLE", {{10, x}, {20, y}, {30, 0}, {40, r}}); }
    // Angles are in degrees, as group codes 50 and 51 hold them, and the arc runs counterclockwise
    // from a1 to a2.
    DxfTestText& Arc(double x, double y, double r, double a1, double a2) {
        return Entity("ARC", {{10, x}, {20, y}, {30, 0}, {40, r}, {50, a1}, {51, a2}});
    }
    // (mx, my) is the end of the major axis relative to the centre, not a point of the drawing; t1
    // and t2 are parameters in radians, unlike the degrees of Arc.
    DxfTestText& Ellipse(double cx, double cy, double mx, double my, double ratio, double t1, double t2) {
        return Entity("ELLIPSE", {{10, cx}, {20, cy}, {30, 0}, {11, mx}, {21, my}, {31, 0}, {40, ratio}, {41, t1},
                                  {42, t2}});
    }
    // The bulge belongs to the segment that starts at its vertex: 0 is straight, 1 a half circle
    // to the left of travel's reverse side, that is, counterclockwise.
    DxfTestText& LwPolyline(std::initializer_list<Vertex> vertices, bool closed) {
        std::vector<std::pair<int, double>> codes = {{90, static_cast<double>(vertices.size())}, {70, closed ? 1.0 : 0.0}};
        for (const Vertex& v : vertices) {
            codes.push_back({10, v.x});
            codes.push_back({20, v.y});
            codes.push_back({42, v.bulge});
        }
        return Entity("LWPOLYLINE", codes);
    }
    // announced < 0: the real count of control points is announced.
    DxfTestText& Spline(int degree, std::initializer_list<Point2> points, std::initializer_list<double> knots,
                        int announced = -1) {
        // The knot count is always the real one, while a given `announced` replaces the point
        // count, so a spline can promise more or fewer points than follow.
        std::vector<std::pair<int, double>> codes = {{70, 8},
                                                     {71, static_cast<double>(degree)},
                                                     {72, static_cast<double>(knots.size())},
                                                     {73, static_cast<double>(announced < 0 ? points.size() : announced)},
                                                     {74, 0}};
        for (double k : knots) codes.push_back({40, k});
        for (const Point2& p : points) {
            codes.push_back({10, p.x});
            codes.push_back({20, p.y});
            codes.push_back({30, 0});
        }
        return Entity("SPLINE", codes);
    }
    DxfTestText& Insert(const std::string& block, double x, double y, double angle = 0) {
        // Without codes 70, 71, 44 and 45 this is a single placement. The block may be defined
        // later or not at all, since its name is just written out.
        body() += "0\nINSERT\n8\n" + layer_ + "\n2\n" + block + "\n";
        return Codes({{10, x}, {20, y}, {30, 0}, {50, angle}});
    }
    // An insertion of an array: columns (70) and rows (71) apart by the
    // spacings 44 and 45.
    DxfTestText& InsertArray(const std::string& block, double x, double y, double angle, int columns, int rows,
                             double columnSpacing, double rowSpacing) {
        body() += "0\nINSERT\n8\n" + layer_ + "\n2\n" + block + "\n";
        return Codes({{10, x},
                      {20, y},
                      {30, 0},
                      {50, angle},
                      {70, static_cast<double>(columns)},
                      {71, static_cast<double>(rows)},
                      {44, columnSpacing},
                      {45, rowSpacing}});
    }
    // The flag must be set before Codes() runs, or the base point would land among the model's
    // entities. One flag cannot track nested definitions, so each block needs its EndBlock()
    // before the next begins.
    DxfTestText& BeginBlock(const std::string& name, double bx = 0, double by = 0) {
        inBlock_ = true;
        blocks_ += "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n";
        return Codes({{10, bx}, {20, by}, {30, 0}});
    }
    DxfTestText& EndBlock() {
        blocks_ += "0\nENDBLK\n8\n0\n";
        inBlock_ = false;
        return *this;
    }
    // Leaves the builder unchanged, so it can be called again after more entities are added.
    // Sections without content are still written, and a block left open is not closed here.
    std::string Text() const {
        return "0\nSECTION\n2\nHEADER\n" + header_ + "0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" +
               tables_ + "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks_ +
               "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities_ + "0\nENDSEC\n0\nEOF\n";
    }

private:
    std::string& body() { return inBlock_ ? blocks_ : entities_; }
    DxfTestText& Entity(const char* kind, const std::vector<std::pair<int, double>>& codes) {
        body() += std::string("0\n") + kind + "\n8\n" + layer_ + "\n";
        return Codes(codes);
    }
    // Codes 60 to 99 are written as integers, the rest as reals with 17 significant digits, enough
    // to read the same double back: {70, 3.0} becomes "70" and "3", {10, 0.1} becomes "10" and
    // "0.10000000000000001". Integer values must fit an int.
    DxfTestText& Codes(const std::vector<std::pair<int, double>>& codes) {
        for (const auto& [code, value] : codes) {
            char line[64];
            if (code >= 60 && code < 100)
                std::snprintf(line, sizeof line, "%d\n%d\n", code, static_cast<int>(value));
            else
                std::snprintf(line, sizeof line, "%d\n%.17g\n", code, value);
            body() += line;
        }
        return *this;
    }

    // Entities written before any Layer() or On() call go on layer "0", which has no record in the
    // table unless a test adds one.
    std::string header_, tables_, blocks_, entities_, layer_ = "0";
    bool inBlock_ = false;
};

// Block B0 holds one LINE, block Bk holds `count` insertions of Bk-1 (all at
// the origin), k = 1 .. levels; model space one insertion of B`levels`: a
// few kilobytes that expand to count^levels identical lines.
inline std::string NestedInsertsDxf(int count, int levels) {
    // With count 10 and levels 6 the text holds 61 insertions and expands to 1,000,000 lines; with
    // levels 0 the model inserts B0 directly and gets one line.
    DxfTestText text;
    text.BeginBlock("B0").Line(0, 0, 1, 0).EndBlock();
    for (int k = 1; k <= levels; ++k) {
        text.BeginBlock("B" + std::to_string(k));
        for (int i = 0; i < count; ++i) text.Insert("B" + std::to_string(k - 1), 0, 0);
        text.EndBlock();
    }
    return text.Insert("B" + std::to_string(levels), 0, 0).Text();
}

// `count` LINEs drawn over one another.
inline std::string IdenticalLinesDxf(int count) {
    DxfTestText text;
    for (int i = 0; i < count; ++i) text.Line(0, 0, 1, 0);
    return text.Text();
}

// One line per layer, hole count and entity, one per primitive below it;
// numbers with 9 significant digits.
inline std::string DumpDxfModel(const DXF_CClass& model) {
    // Layer names go straight to the stream, since they have no length limit that would suit the
    // fixed buffer; the buffer takes numbers and short fixed words.
    std::ostringstream out;
    char line[512];
    std::snprintf(line, sizeof line, "units insunits=%d(%d) measurement=%d(%d) factor=%.12g\n", model.insUnits,
                  model.insUnitsSeen, model.measurement, model.measurementSeen, model.UnitFactor());
    out << line;
    std::snprintf(line, sizeof line, "extents %.9g %.9g %.9g %.9g\n", model.extents.minX, model.extents.minY,
                  model.extents.maxX, model.extents.maxY);
    out << line;
    for (const DxfLayerRecord& l : model.layers) out << "layer " << l.id << " " << l.name << " " << l.primitiveCount << "\n";
    for (const auto& [key, r] : model.holesByLayer) {
        std::snprintf(line, sizeof line, "holes layer=%d radius=%.9g count=%d\n", key.layer, r.radius, r.count);
        out << line;
    }
    // Coordinates are printed before placement, with the entity's translation and rotation beside
    // them, so a change in how the two share a position shows up. Rounding is to significant
    // digits, so a residue such as 1e-17 still differs from 0.
    for (const DxfEntity& e : model.entities) {
        std::snprintf(line, sizeof line, "entity closed=%d primitives=%zu first=%.9g,%.9g last=%.9g,%.9g place=%.9g,%.9g,%.9g\n",
                      e.closed, e.primitives.size(), e.first.x, e.first.y, e.last.x, e.last.y, e.placement.translation.x,
                      e.placement.translation.y, e.placement.rotation);
        out << line;
        for (const DxfPrimitive& p : e.primitives) {
            // Any kind other than Vertex and Arc falls through to the circle's form.
            if (p.kind == DxfKind::Vertex)
                std::snprintf(line, sizeof line, "  v L%d %.9g %.9g b=%.9g\n", p.layer, p.p.x, p.p.y, p.bulge);
            else if (p.kind == DxfKind::Arc)
                std::snprintf(line, sizeof line, "  a L%d c=%.9g,%.9g r=%.9g %.9g..%.9g %s%s\n", p.layer, p.p.x, p.p.y,
                              p.radius, p.startAngle, p.endAngle, p.ccw ? "ccw" : "cw", p.largeArc ? " large" : "");
            else
                std::snprintf(line, sizeof line, "  c L%d c=%.9g,%.9g r=%.9g\n", p.layer, p.p.x, p.p.y, p.radius);
            out << line;
        }
    }
    return out.str();
}
