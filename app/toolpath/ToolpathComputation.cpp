#include "app/toolpath/ToolpathComputation.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/core/ComputationCancelled.h"
#include "app/core/ProgressRows.h"
#include "app/geometry/CNCVector.h"

std::string FormatToolWidth(double widthMil, bool metric) {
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
    const auto start = std::chrono::steady_clock::now();
    const uint64_t row = NewProgressRowId();
    if (host) host->ProgressPercent(row, 0);
    if (progress) progress->store(0, std::memory_order_relaxed);
    if (host) {
        char hex[17];
        FormatHex64(static_cast<uint32_t>(row), static_cast<uint32_t>(row >> 32), hex);
        const std::string marker(4, '\x04');
        host->ProgressPrint("Toolpath T" + std::to_string(layer.ToolNumber - 1) + "(" +
                            FormatToolWidth(layer.ToolWidth, host->MetricDisplay()) + ") ... " + marker + hex + " ('" +
                            layer.FileTitle + "')\n");
        host->ProgressPercent(row, 0);
    }
    ClearPolyPaths(layer);
    LpdStep(layer, host).ComputeLpdPolygons(row);
    if (progress) progress->store(100, std::memory_order_relaxed);
    if (!host) return;
    if (IsComputationCancelled()) {
        host->ProgressText(row, "Cancelled", 2);
    } else {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        host->ProgressPercentTime(
            row, 100, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    }
}
