#include "platform/NumberText.h"

#include <algorithm>
#include <charconv>

namespace mivra::platform {

namespace {

constexpr int kMaxDecimals = 17;
// A sign, the 309 digits of the largest double, the point and the decimals.
constexpr int kFixedTextCapacity = 1 + 309 + 1 + kMaxDecimals;

}  // namespace

std::string FixedText(double value, int decimals) {
    char text[kFixedTextCapacity];
    const auto printed =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(decimals, 0, kMaxDecimals));
    if (printed.ec != std::errc()) return std::string();  // cannot happen within the capacity above
    return std::string(text, printed.ptr);
}

}  // namespace mivra::platform
