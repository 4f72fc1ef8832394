#pragma once
// Test helpers: a Gerber text rendered as the board does, and the copper of
// the result as rows of '#' (copper) and '.' for hand-checked comparisons.

#include <atomic>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "app/gerber/CNCGerber.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

struct RenderedLayer {
    bool ok = false;
    Raster1 raster;  // copper as clear bits
    double offsetX = 0;
    double offsetY = 0;
    int64_t copper = 0;
    std::string failure;

    bool Copper(int x, int y) const { return ok && raster.Contains(x, y) && !raster.Pixel(x, y); }
    // The dot of a file point given in dots (y up, as in the file).
    int DotX(double xDots) const { return static_cast<int>(std::ceil(xDots + offsetX - 0.5)); }
    int DotY(double yDots) const { return static_cast<int>(std::ceil(-yDots + offsetY - 0.5)); }
};

struct RenderOptions {
    double dpi = 1000;
    double growth = 0;
    bool noMargin = true;
    bool fixedSize = false;
    bool invertedStamping = false;
    int mirrorBits = 0;
    bool negative = false;
};

inline RenderedLayer RenderGerberFile(const std::string& path, const RenderOptions& options = {}) {
    RenderedLayer layer;
    CNCGerber renderer(path, options.noMargin, false);
    layer.ok = renderer.LoadAndRender(options.dpi, options.growth, layer.raster, options.fixedSize,
                                      options.invertedStamping, options.mirrorBits, options.negative);
    layer.offsetX = renderer.offsetX;
    layer.offsetY = renderer.offsetY;
    layer.copper = renderer.copperDots;
    layer.failure = renderer.failureText;
    return layer;
}

inline RenderedLayer RenderGerberText(const TestEnvironment& env, const std::string& text,
                                      const RenderOptions& options = {}) {
    static std::atomic<int> counter{0};
    std::string path = (env.root() / ("layer" + std::to_string(++counter) + ".gbx")).string();
    std::ofstream(path, std::ios::binary) << text;
    return RenderGerberFile(path, options);
}

// A layer of inch coordinates in 2.4 format (one unit is 0.1 dot at 1000
// dpi) around a body of apertures and data blocks.
inline std::string InchLayer(const std::string& body) {
    return "%MOIN*%\n%FSLAX24Y24*%\n" + body + "M02*\n";
}

// The copper cropped to its bounding box, top row first.
inline std::vector<std::string> CopperArt(const RenderedLayer& layer) {
    int x0 = layer.raster.Width(), y0 = layer.raster.Height(), x1 = -1, y1 = -1;
    for (int y = 0; y < layer.raster.Height(); ++y)
        for (int x = 0; x < layer.raster.Width(); ++x)
            if (layer.Copper(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    std::vector<std::string> rows;
    for (int y = y0; y <= y1; ++y) {
        std::string row;
        for (int x = x0; x <= x1; ++x) row += layer.Copper(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

}  // namespace mivra::test
