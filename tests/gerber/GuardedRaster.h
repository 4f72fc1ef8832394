#pragma once
// Test helper: a 1-bit raster (most significant bit first, rows a multiple
// of 4 bytes) with guard bytes before and after it, to catch stray writes.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/gerber/ExactFill.h"

namespace mivra::test {

struct GuardedRaster {
    static constexpr int kGuard = 64;

    GuardedRaster(int w, int h)
        : width(w), height(h), stride((w + 31) / 32 * 4), bytes(static_cast<size_t>(stride) * h + 2 * kGuard, 0) {}

    uint8_t* Bits() { return bytes.data() + kGuard; }
    BitRaster Target() { return {Bits(), stride, width, height}; }
    bool At(int x, int y) const { return (bytes[kGuard + y * stride + x / 8] & (0x80 >> (x % 8))) != 0; }
    int Count() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += At(x, y);
        return n;
    }
    // Nothing written before or after the raster, nor past the width of a row.
    bool GuardsClear() const {
        for (int k = 0; k < kGuard; ++k)
            if (bytes[k] || bytes[bytes.size() - 1 - k]) return false;
        for (int y = 0; y < height; ++y)
            for (int x = width; x < stride * 8; ++x)
                if (At(x, y)) return false;
        return true;
    }
    void Clear() { std::fill(bytes.begin(), bytes.end(), 0); }

    int width;
    int height;
    int stride;
    std::vector<uint8_t> bytes;
};

}  // namespace mivra::test
