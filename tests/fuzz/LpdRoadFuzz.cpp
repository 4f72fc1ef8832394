// fuzz_lpd_road: Gerber text through the whole road to tool-widened
// polygons.  The first byte picks the tool width and whether the layer is
// taken as negative; the rest is the Gerber text, bounded in size and in
// the number of elements so that every run ends quickly.  The road must end
// without a fault whatever the shapes' sizes and positions.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/ToolpathComputation.h"

namespace {
constexpr size_t kMaxText = 8192;
constexpr int kMaxElements = 400;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxText + 1) return 0;
    const uint8_t flags = data[0];
    std::vector<uint8_t> text(data + 1, data + size);
    std::FILE* file = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
    if (!file) return 0;
    const double tool = (flags & 0x0F) * 1.5;
    Gerber gerber(file, (flags & 0x20) ? 2540.0 : 1000.0, tool, false, false, false, 0, false);
    std::fclose(file);
    if (gerber.failed || !gerber.shapes || gerber.shapes->Count() > kMaxElements) return 0;
    auto registry = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(gerber, tool, registry.get());
    if (flags & 0x10) layer->SetJobContext(0, 1, (flags & 0x40) ? 1 : 0, registry.get(), tool);
    ComputeToolpath(*layer, nullptr, nullptr);
    return 0;
}
