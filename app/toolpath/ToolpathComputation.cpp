/*
 * Clears a layer's earlier polygons and runs the LpdStep that composes them anew, between the
 * start and finish of a progress row; also formats tool widths for labels.
 */
#include "app/toolpath/ToolpathComputation.h"

#include <cmath>
#include <cstdio>

#include "app/geometry/CNCVector.h"
#include "app/toolpath/ToolpathProgressRow.h"

std::string FormatToolWidth(double widthMil, bool metric) {
    // The negated test also turns NaN into 0. A width of 10 mil reads "0.254 mm" in metric;
    // 12.3456 mil is first rounded to 12.346 and reads "12.35" otherwise.
    if (!(widthMil > 0.1)) widthMil = 0;
    char text[64];
    if (metric) {
        std::snprintf(text, sizeof text, "%.3f mm", std::floor(widthMil * 25.4 + 0.5) * 0.001);
    } else {
        std::snprintf(text, sizeof text, "%.2f", std::floor(widthMil * 1000 + 0.5) * 0.001);
    }
    return text;
}

void ClearPolyPaths(CNCVector& layer) {
    POLYVECTOR_INFO_STRUCT& block = layer.PolyVector;
    block.Engine.Clear();
    block.PolyPaths.clear();
    block.PolyPaths2.clear();
    block.PolyPaths3.clear();
    block.PolyPaths4.clear();
    block.PolyPaths5.clear();
}

void ComputeToolpath(CNCVector& layer, std::atomic<uint8_t>* progress, ToolpathProgress* host) {
    const std::string label = "Toolpath T" + std::to_string(layer.ToolNumber - 1) + "(" +
                              FormatToolWidth(layer.ToolWidth, host && host->MetricDisplay()) + ")";
    ToolpathProgressRow row(host, progress, label, layer.FileTitle);
    ClearPolyPaths(layer);
    LpdStep(layer, host).ComputeLpdPolygons(row.Row());
    row.Finish();
}
