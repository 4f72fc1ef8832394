// Arbitrary point chains into TVoronoi::Compute.  The first byte chooses the
// reading: raw 32-bit coordinates (any magnitude, repeats and collinear
// runs included; at most 300 points, so the point-in-chain test a refused
// raster falls back on stays quick), or a walk of 8-neighbour steps with
// jumps (at most 4,000 points), the form forced insulation hands over.  Bit
// 2 of the first byte makes every jump of the walk start a hole ring.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/toolpath/Voronoi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::vector<int32_t> chain;
    std::vector<int> holeStarts;
    const uint8_t mode = data[0];
    const float reach = static_cast<float>(data[1] % 8) * 0.5f;
    data += 2;
    size -= 2;
    if (mode & 1) {
        for (size_t i = 0; i + 8 <= size && chain.size() < 600; i += 8) {
            int32_t x, y;
            std::memcpy(&x, data + i, 4);
            std::memcpy(&y, data + i + 4, 4);
            chain.push_back(x);
            chain.push_back(y);
        }
    } else {
        int32_t x = 0, y = 0;
        for (size_t i = 0; i < size && chain.size() < 8000; ++i) {
            const uint8_t step = data[i];
            if (step < 9 * 25) {
                x += step % 3 - 1;
                y += (step / 3) % 3 - 1;
            } else if (i + 2 < size) {
                if (mode & 4) holeStarts.push_back(static_cast<int>(chain.size() / 2));
                x += static_cast<int8_t>(data[i + 1]);
                y += static_cast<int8_t>(data[i + 2]);
                i += 2;
            }
            chain.push_back(x);
            chain.push_back(y);
        }
    }
    if (chain.empty()) return 0;
    TVoronoi voronoi(reach);
    voronoi.RecordEdges((mode & 2) != 0);
    voronoi.Compute(chain.data(), static_cast<int>(chain.size() / 2), holeStarts);
    for (const VoronoiChain& c : voronoi.Chains())
        if (c.points.size() < 2) __builtin_trap();
    return 0;
}
