// Tool comments of loaded programs: the tag parser reads any text without
// reading outside it, answers only its three bits, a holder of two digits
// and finite numbers, the same with and without outputs; and a depth tag
// the writers make from the input's first eight bytes reads back as that
// depth and holder.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/ToolDescriptionTags.h"
#include "app/core/ToolRecord.h"
#include "app/writers/ToolParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    double depth = 0, diameter = 0;
    int32_t holder = -1;
    const int32_t bits = ParseToolDescriptionTags(text.c_str(), &depth, &diameter, &holder);
    if (bits & ~7) std::abort();
    if (holder < 0 || holder > 99 || ((bits & 4) == 0 && holder != 0)) std::abort();
    if (!std::isfinite(depth) || !std::isfinite(diameter)) std::abort();
    if (ParseToolDescriptionTags(text.c_str(), nullptr, nullptr, nullptr) != bits) std::abort();

    if (size >= 8) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        if (std::isfinite(raw)) {
            ToolRecord tool{};
            tool.PDZ = 0.0001 + std::fmod(std::fabs(raw), 0.43);
            const std::string tag = "(T1" + FormatToolDepthTag(tool, 0) + ")";
            double back = 0;
            int32_t backHolder = -1;
            if ((ParseToolDescriptionTags(tag.c_str(), &back, nullptr, &backHolder) & 5) != 5) std::abort();
            if (std::fabs(back + std::floor(tool.PDZ * 10000 + 0.5) / 10) > 1e-9 || backHolder != 0) std::abort();
        }
    }
    return 0;
}
