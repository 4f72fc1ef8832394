// fuzz_gerber_render: a Gerber layer read from arbitrary bytes and drawn into
// a small bitmap between guard bytes.  The first byte picks the flags
// (mirror, growth, inverted stamping, negative image); the second picks
// where the layer lies against the bitmap.  Nothing may be written outside
// the bitmap, and the drawing must end.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/gerber/Gerber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const uint8_t placing = data[1];
    std::vector<uint8_t> text(data + 2, data + size);
    std::FILE* file = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
    if (!file) return 0;
    const double growth = (flags & 0x10) ? 2.5 : (flags & 0x08) ? 0.6 : 0.0;
    Gerber layer(file, (flags & 0x20) ? 2540.0 : 1000.0, growth, (flags & 0x40) != 0, false, (flags & 0x80) != 0,
                 flags & 0x03, false);
    std::fclose(file);
    if (layer.failed) return 0;
    constexpr int kWidth = 96, kHeight = 64, kRowBytes = 12, kGuard = 64;
    std::vector<uint8_t> memory(kGuard * 2 + kRowBytes * kHeight, 0);
    // The layer's box at the bitmap's corner, or moved about by up to a
    // bitmap's size.
    const double offsetX = -layer.minX + ((placing & 0x0F) - 8) * 12.0;
    const double offsetY = -layer.minY + ((placing >> 4) - 8) * 8.0;
    layer.Draw(memory.data() + kGuard, kRowBytes, offsetX, offsetY, kWidth, kHeight, kRowBytes * kHeight);
    for (int k = 0; k < kGuard; ++k)
        if (memory[k] || memory[memory.size() - 1 - k]) std::abort();
    return 0;
}
