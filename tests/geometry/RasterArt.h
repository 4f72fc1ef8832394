#pragma once
// Test helpers: rasters drawn as text ('#' ink = clear bit, anything else
// background = set bit) and traced layers read back as plain values.

#include <memory>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/Raster1.h"

namespace mivra::test {

inline Raster1 RasterFromArt(const std::vector<std::string>& rows) {
    Raster1 raster;
    raster.Create(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()));
    raster.Fill(true);
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x)
            if (rows[y][x] == '#') raster.SetPixel(x, y, false);
    return raster;
}

// Three blocks whose first scanned pixels lie in rows 1, 4 and 5.
inline Raster1 ThreeBlocks() {
    return RasterFromArt({"...........", "......###..", "......###..", "...........", ".###.......", ".###...##..",
                          ".......##..", "..........."});
}

inline std::unique_ptr<CNCVector> NewToolpathLayer() {
    return std::make_unique<CNCVector>(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
}

// A layer holding the raster, traced.
inline std::unique_ptr<CNCVector> TracedLayer(Raster1 raster) {
    auto layer = NewToolpathLayer();
    layer->AttachRaster(std::move(raster));
    layer->AllocPointBuffer();
    layer->TraceRaster(nullptr);
    return layer;
}

struct TracedChain {
    uint64_t key;
    std::vector<ChainPoint> points;
    bool closed;
    bool oriented;
};

inline std::vector<TracedChain> ChainsOf(const CNCVector& layer) {
    std::vector<TracedChain> chains;
    for (int i = 0; i < layer.ChainList->Count(); ++i) {
        ChainRecord record;
        layer.ChainList->GetAt(i, &record);
        chains.push_back({layer.ChainList->KeyAt(i),
                          std::vector<ChainPoint>(record.points, record.points + record.count), record.closed != 0,
                          record.oriented != 0});
    }
    return chains;
}

inline uint64_t KeyOf(int x, int y) {
    return ChainKeyOf({x, y});
}

}  // namespace mivra::test
