#pragma once
// Test helpers: rasters drawn as text ('#' ink = clear bit, anything else
// background = set bit) and traced layers read back as plain values.

#include <cstdint>
#include <memory>
#include <random>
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

// A raster of w x h with random discs, bars and single dots of ink and
// single background pixels inside the ink (for the clean-up pass), the same
// for a seed on every platform (mt19937 is fully specified; no library
// distributions).
inline Raster1 BlobRaster(uint32_t seed, int w, int h) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    Raster1 raster;
    raster.Create(w, h);
    raster.Fill(true);
    auto ink = [&](int x, int y, bool on) {
        if (x >= 0 && y >= 0 && x < w && y < h) raster.SetPixel(x, y, !on);
    };
    for (int shape = 0; shape < w * h / 900; ++shape) {
        const int cx = below(w), cy = below(h), r = 1 + below(14);
        const bool disc = below(2) == 0, on = below(5) != 0;
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - (disc ? r : 3 * r); x <= cx + (disc ? r : 3 * r); ++x)
                if (!disc || (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) ink(x, y, on);
    }
    // The draws in a fixed order (the rasters' digests were taken with it).
    for (int dot = 0; dot < w * h / 200; ++dot) {
        const bool on = below(3) != 0;
        const int y = below(h);
        const int x = below(w);
        ink(x, y, on);
    }
    return raster;
}

// FNV-1a over the chains of a traced layer in list order (key, count,
// closed, oriented, points) and then over its raster's rows.  Keys taken
// from the program-wide chain counter (below 2^32: no walk starts in row 0)
// count as one value, so that the digest does not depend on how many chains
// were stored before.
inline uint64_t TraceDigest(const CNCVector& layer) {
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&](uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    };
    for (const TracedChain& chain : ChainsOf(layer)) {
        mix(chain.key < (uint64_t{1} << 32) ? 1 : chain.key);
        mix(chain.points.size());
        mix(chain.closed);
        mix(chain.oriented);
        for (const ChainPoint& p : chain.points) mix(static_cast<uint32_t>(p.x) | uint64_t{static_cast<uint32_t>(p.y)} << 32);
    }
    for (int y = 0; y < layer.RasterBits.Height(); ++y)
        for (int x = 0; x < layer.RasterBits.Width(); ++x) mix(layer.RasterBits.Pixel(x, y));
    return hash;
}

inline uint64_t KeyOf(int x, int y) {
    return ChainKeyOf({x, y});
}

}  // namespace mivra::test
