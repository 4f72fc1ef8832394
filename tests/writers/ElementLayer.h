/*
 * Builds shape records by hand and turns them into Gerber text without reading a file. Flash, Draw
 * and Arc fill a zeroed record, ElementLayer puts a list of them into a CNCVector, and Body runs a
 * GerberWriter over that layer and returns its text. The aperture table and the last counts stay
 * in the struct, so a test can look at them after Body.
 */
#pragma once
// Shape records of small test layers and a layer of 1,000 dots to the inch
// holding them, for the writer tests.

#include <memory>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/GerberWriter.h"

namespace mivra::test {

constexpr double kPi = 3.141592653589793;

// A flash has no length, so both end points hold the same position.
inline GerberShape Flash(double x, double y, double width, ApertureShapeType shape = ApertureShapeType::kCircle) {
    GerberShape e{};
    e.a = e.c = x;
    e.b = e.d = y;
    e.kind = kObjectFlash;
    e.width = e.height = width;
    e.shapeType = shape;
    e.dCode = 10;
    return e;
}

inline GerberShape Draw(double x0, double y0, double x1, double y1, double width, int region = kOutsideRegion) {
    GerberShape e{};
    e.a = x0, e.b = y0, e.c = x1, e.d = y1;
    e.kind = kObjectDraw;
    e.width = e.height = width;
    e.shapeType = ApertureShapeType::kCircle;
    e.regionState = region;
    e.dCode = 10;
    return e;
}

// Here a and b hold the centre, while c and d hold the from and to values instead of an end point.
inline GerberShape Arc(double cx, double cy, double r, double from, double to, double width) {
    GerberShape e{};
    e.a = cx, e.b = cy, e.c = from, e.d = to, e.radius = r;
    e.kind = kObjectArc;
    e.interpolation = 1;
    e.width = e.height = width;
    e.shapeType = ApertureShapeType::kCircle;
    e.dCode = 10;
    return e;
}

// A layer of 1,000 dots to the inch holding the records.
struct ElementLayer {
    explicit ElementLayer(const std::vector<GerberShape>& elements) {
        Tarray list(sizeof(GerberShape), 1, 100000);
        // List positions count from 1, so element 0 goes to position 1.
        for (size_t k = 0; k < elements.size(); ++k) list.Put(&elements[k], k + 1);
        GerberLayerInfo info{0, 0, 0, 0, 1000, 1};
        layer = std::make_unique<CNCVector>(0, nullptr, &info, nullptr, nullptr, &list, 0, 0, 0, 0);
        layer->Resolution = 1000;
    }
    // The body in export mode with the flags and scales.
    std::string Body(uint32_t flags = 0, double scaleX = 1, double scaleY = 1) {
        GerberExportPlacement placement;
        // The placement takes percent, so a factor of 1 becomes 100.
        placement.ScaleXPercent = scaleX * 100;
        placement.ScaleYPercent = scaleY * 100;
        GerberWriter writer(*layer, table, placement);
        writer.SetExportMode(true, flags);
        writer.WriteGerber();
        // The writer is local, so its counts are kept here for the test.
        counts = writer.Counts();
        return writer.Text();
    }
    std::unique_ptr<CNCVector> layer;
    GerberApertureTable table;
    GerberWriteCounts counts;
};

}  // namespace mivra::test
