// Any DRC text: the tree reader and the rule checks end with a clearance in
// range or a runtime error; recursion stays within the depth limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "exporters/cadstar/DrcReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        cadstar::ReadDrcTree(text);
        std::int64_t clearance = cadstar::ParseCadstarDrc(text, "/home/user/designs/board.pcb");
        if (clearance < 1 || clearance > cadstar::kMaxDrcSpacing) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
