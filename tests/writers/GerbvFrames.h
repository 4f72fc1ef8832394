#pragma once
// Pictures of Gerber files in one frame at a resolution, by gerbv and by our
// own reader and renderer, and the comparison of two such pictures by the
// dots that differ away from the edges.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/support/CommandRun.h"
#include "tests/support/GerbvPresence.h"

namespace mivra::test {

struct Frame {
    double originX, originY, width, height;  // inches, y up
};

// gerbv's picture of a file in the frame; its messages in `messages`.
inline CopperGrid GerbvGrid(const std::string& file, const Frame& f, double dpi, const std::filesystem::path& png,
                            std::string* messages) {
    char frame[200];
    std::snprintf(frame, sizeof frame, "-O %.4fx%.4f -W %.4fx%.4f", f.originX, f.originY, f.width, f.height);
    const CommandResult run =
        RunCommand("gerbv -x png -B 0 -D " + std::to_string(static_cast<int>(dpi)) + " " + frame +
                   " -b '#000000' -f '#ffffffff' -o " + Quoted(png.string()) + " " + Quoted(file) + " 2>&1");
    if (messages) *messages = run.output;
    return run.exitCode == 0 ? GridFromPng(png.string()) : CopperGrid{};
}

// Our own picture of a file in the frame, at the frame's own grid.
inline CopperGrid RenderOwn(const std::string& file, const Frame& f, double dpi) {
    CNCGerber reader(file, true, false);
    if (!reader.Parse(dpi, 0, false, false, 0, false) || !reader.Layer()) return {};
    Gerber& layer = *reader.Layer();
    const int width = (static_cast<int>(std::ceil(f.width * dpi)) + 31) / 32 * 32;
    const int height = static_cast<int>(std::ceil(f.height * dpi));
    Raster1 raster;
    if (!raster.Create(width, height, width / 8)) return {};
    raster.Fill(!layer.imagePositive);
    layer.Draw(raster.Bits(), width / 8, -f.originX * dpi, (f.originY + f.height) * dpi, width, height,
               static_cast<int64_t>(height) * (width / 8));
    return layer.failed ? CopperGrid{} : GridFromRendered(raster);
}

}  // namespace mivra::test
