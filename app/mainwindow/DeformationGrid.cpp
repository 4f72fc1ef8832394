/*
 * Computes the lines and dots of the deformation window as plain pixel coordinates. The bounding
 * box of both places of each pair gives the frame, and the frame gives the grid step, the scale
 * and the centring offsets. The same conversion to the screen then serves the grid, the corrected
 * lines and the dots, so they line up.
 */
#include "app/mainwindow/DeformationGrid.h"

#include <algorithm>
#include <cmath>

#include "app/writers/SurfaceTransform.h"

namespace {

// A pixel coordinate, kept within a range any painter takes.
int Pixel(double v) {
    // Casting a NaN or an out-of-range double to int is undefined, so both cases are caught first.
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -1e6, 1e6)));
}

}  // namespace

DeformationDrawing BuildDeformationDrawing(const TSurfaceTrans& pairs, int width, int height) {
    DeformationDrawing d;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < pairs.Count(); ++i) {
        const TSurfaceTrans::Pair& p = pairs.PairAt(i);
        const double lx = std::min(p.Xp, p.Xc), ly = std::min(p.Yp, p.Yc);
        const double hx = std::max(p.Xp, p.Xc), hy = std::max(p.Yp, p.Yc);
        if (i == 0) {
            minX = lx, minY = ly, maxX = hx, maxY = hy;
        } else {
            minX = std::min(minX, lx), minY = std::min(minY, ly);
            maxX = std::max(maxX, hx), maxY = std::max(maxY, hy);
        }
    }
    // The half-inch margin gives even a single pair, or none, a box with an area. Without pairs
    // the box is 1 x 1, s is 0.1 and the grid spans 1.2 each way.
    const double x0 = minX - 0.5, y0 = minY - 0.5, x1 = maxX + 0.5, y1 = maxY + 0.5;
    const double s = std::min((x1 - x0) / 10, (y1 - y0) / 8);
    const double gx0 = x0 - s, gx1 = x1 + s, gy0 = y0 - s, gy1 = y1 + s;
    const double spanX = gx1 - gx0, spanY = gy1 - gy0;
    // The negated comparisons also catch NaN; the drawing returned here is empty, with scale 0.
    if (!(spanX > 0) || !(spanY > 0) || !std::isfinite(spanX) || !std::isfinite(spanY) || width <= 0 || height <= 0)
        return d;
    double step = std::min(spanX / 10, spanY / 8);
    // However far apart the pairs lie, a paint draws a bounded number of lines and points.
    step = std::max({step, spanX / (kMaxGridLinesPerAxis - 1), spanY / (kMaxGridLinesPerAxis - 1)});
    // Ten points per grid step unless the cap asks for wider spacing: 1,023 intervals make 1,024
    // points.
    const double fine =
        std::max({step * 0.1, spanX / (kMaxPointsPerCorrectedLine - 1), spanY / (kMaxPointsPerCorrectedLine - 1)});

    // The smaller ratio fits both spans with one scale, so squares stay square.
    const double k = std::min(width / spanX, height / spanY);
    auto px = [&](double x) { return Pixel((x - x0) * k); };
    auto py = [&](double y) { return Pixel((y - y0) * k); };
    d.offsetX = (width - (px(gx1) - px(gx0))) / 2;
    d.offsetY = (height - (py(gy1) - py(gy0))) / 2;
    d.originX = gx0, d.originY = gy0, d.scale = k;
    auto screen = [&](double x, double y) {
        return GridPoint{Pixel((x - gx0) * k) + d.offsetX, height - Pixel((y - gy0) * k) - d.offsetY};
    };
    auto corrected = [&](bool alongY, double fixed, double from, double to) {
        std::vector<GridPoint> line;
        int n = 0;
        // A failed correction ends the line, but the points gathered before it are kept.
        for (double v = from; v <= to && n < kMaxPointsPerCorrectedLine; v += fine, ++n) {
            double cx = 0, cy = 0;
            if (!pairs.Correct(alongY ? fixed : v, alongY ? v : fixed, &cx, &cy)) break;
            line.push_back(screen(cx, cy));
        }
        if (!line.empty()) d.correctedLines.push_back(std::move(line));
    };
    int n = 0;
    // The count bounds the loop as well, since x gathers rounding errors from repeated additions.
    for (double x = gx0; x <= gx1 && n < kMaxGridLinesPerAxis; x += step, ++n) {
        d.gridLines.push_back({screen(x, gy0), screen(x, gy1)});
        corrected(true, x, gy0, gy1);
    }
    n = 0;
    for (double y = gy0; y <= gy1 && n < kMaxGridLinesPerAxis; y += step, ++n) {
        d.gridLines.push_back({screen(gx0, y), screen(gx1, y)});
        corrected(false, y, gx0, gx1);
    }
    // Both lists grow together, so equal indexes belong to the same pair.
    for (const TSurfaceTrans::Pair& p : pairs.Pairs()) {
        d.boardDots.push_back(screen(p.Xc, p.Yc));
        d.projectDots.push_back(screen(p.Xp, p.Yp));
    }
    return d;
}
