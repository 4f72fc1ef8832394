// Reads arbitrary bytes as a layer's saved contour states and breakout tabs:
// the first 8 bytes are the two counts (as a project file gives them), the
// rest is the block.  Decoding must refuse every count that does not fit the
// block without reading past it; loading the same block into a layer with
// contours through a project container must stay in bounds too.

#include <cstdint>
#include <cstring>

#include "app/core/CNCProjectClass.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/ContourStateBlocks.h"

namespace {

// A layer with two closed square contours of 100 dots.
CNCVector& Layer() {
    static CNCVector* layer = [] {
        auto* made = new CNCVector(0, nullptr, nullptr, nullptr, "fuzz", nullptr, 0, 0, 0, 0);
        made->CutToolWidth = 16;
        made->ContourList = new Tarray(sizeof(ContourRecord), 1, 4);
        for (int k = 0; k < 2; ++k) {
            ContourRecord record{};
            record.elementCount = 4;
            record.byteLength = 4 * (kElementHeaderBytes + kLineElementBytes);
            record.elements = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(record.byteLength)));
            double x = 300.0 * k;
            double corners[5][2] = {{x, 0}, {x + 100, 0}, {x + 100, 100}, {x, 100}, {x, 0}};
            for (int i = 0; i < 4; ++i) {
                WriteLineElement(record.elements + i * (kElementHeaderBytes + kLineElementBytes),
                                 {corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1], 0});
            }
            record.lastElementOffset = 3 * (kElementHeaderBytes + kLineElementBytes);
            record.closed = 1;
            record.maxX = static_cast<int32_t>(x) + 100;
            record.minX = static_cast<int32_t>(x);
            record.maxY = 100;
            record.state.on = 1;
            made->ContourList->Put(&record, static_cast<uint64_t>(k) + 1);
        }
        return made;
    }();
    return *layer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 4096) return 0;
    int32_t stateCount, tabCount;
    std::memcpy(&stateCount, data, 4);
    std::memcpy(&tabCount, data + 4, 4);
    const uint8_t* block = data + 8;
    const int64_t length = static_cast<int64_t>(size - 8);
    DecodeContourStates(block, length, stateCount);
    DecodeBreakoutTabs(block, length, tabCount);

    CNCProjectClass project;
    project.AddInt(kContourStateCountId, stateCount);
    project.AddCompressed(kContourStatesId, block, static_cast<int>(length));
    project.AddInt(kBreakoutTabCountId, tabCount);
    project.AddCompressed(kBreakoutTabsId, block, static_cast<int>(length));
    CNCVector& layer = Layer();
    layer.LoadContourStates(project);
    layer.BreakoutTabs.clear();
    return 0;
}
