#pragma once
// A vector layer's contours as bytes, each followed by its on state: two
// layers hold the same contours when these compare equal.  And a breakout
// tab mid-way along the top of an outline's outer contour.

#include <cstdint>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"

namespace mivra::test {

inline std::vector<std::vector<uint8_t>> ContourBytes(const CNCVector& layer) {
    std::vector<std::vector<uint8_t>> all;
    for (int i = 0; i < layer.ContourList->Count(); ++i) {
        ContourRecord r{};
        layer.ContourList->GetAt(i, &r);
        std::vector<uint8_t> bytes(r.elements, r.elements + r.byteLength);
        bytes.push_back(r.state.on);
        all.push_back(bytes);
    }
    return all;
}

// The outer contour is the one an outline's load switches on.
inline bool InsertTabOnOuterTop(CNCVector& layer) {
    ContourRecord outer{};
    for (int i = 0; i < layer.ContourList->Count(); ++i) {
        ContourRecord r{};
        layer.ContourList->GetAt(i, &r);
        if (r.state.on) outer = r;
    }
    return layer.InsertBreakoutTab((outer.minX + outer.maxX) / 2.0, outer.minY, -1, false, nullptr);
}

}  // namespace mivra::test
