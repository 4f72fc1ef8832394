// Reads the input as a P4 image and, when it is one of modest size, traces
// and vectorises it and sweeps a footprint over it.

#include <cstddef>
#include <cstdint>

#include "app/geometry/CNCVector.h"
#include "app/geometry/PbmFile.h"
#include "app/geometry/TBitmapDraw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Raster1 raster;
    std::string error;
    if (!ParsePbm(data, size, &raster, &error)) return 0;
    if (static_cast<int64_t>(raster.Width()) * raster.Height() > (1 << 20)) return 0;
    {
        Raster1 copy = raster.Clone();
        TBitmapDraw draw(copy);
        const int toolSize = size ? data[size - 1] % 40 : 3;
        if (draw.SetToolSize(toolSize)) {
            draw.StampSegment(-3, -3, copy.Width() + 3, copy.Height() / 2);
            draw.FitsInside(copy.Width() / 2, copy.Height() / 2);
            draw.FitsOutside(1, 1);
        }
    }
    CNCVector layer(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    if (!layer.AttachRaster(std::move(raster)) || !layer.AllocPointBuffer()) return 0;
    layer.TraceRaster(nullptr);
    layer.BuildContours();
    return 0;
}
