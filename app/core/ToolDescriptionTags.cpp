#include "app/core/ToolDescriptionTags.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// A number at the start of text followed directly by `closing`; the number
// in *value.
bool NumberClosedBy(std::string_view text, std::string_view closing, double* value) {
    size_t start = 0;
    if (!text.empty() && text[0] == '+') start = 1;
    double number = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, number, std::chars_format::fixed);
    if (error != std::errc() || end == first) return false;
    if (std::string_view(end, static_cast<size_t>(last - end)).substr(0, closing.size()) != closing) return false;
    *value = number;
    return true;
}

}  // namespace

int32_t ParseToolDescriptionTags(const char* text, double* depthMil, double* diameterMil, int32_t* holder) {
    if (!text) return 0;
    const char* open = std::strchr(text, '(');
    if (!open) return 0;
    const char* close = std::strchr(open + 1, ')');
    if (!close) return 0;
    const std::string_view comment(open + 1, static_cast<size_t>(close - open - 1));
    int32_t result = 0;

    const size_t tag = comment.find("{Z");
    if (tag != std::string_view::npos) {
        double depth = 0;
        if (NumberClosedBy(comment.substr(tag + 2), "\"", &depth)) {
            if (depthMil) *depthMil = depth * 1000;
            result |= 1;
        }
        const size_t tagEnd = comment.find('}', tag);
        const std::string_view inside = comment.substr(tag, tagEnd == std::string_view::npos ? tagEnd : tagEnd - tag);
        const size_t th = inside.find("TH");
        if (tagEnd != std::string_view::npos && th != std::string_view::npos && th + 4 <= inside.size() &&
            inside[th + 2] >= '0' && inside[th + 2] <= '9' && inside[th + 3] >= '0' && inside[th + 3] <= '9') {
            if (holder) *holder = (inside[th + 2] - '0') * 10 + (inside[th + 3] - '0');
            result += 4;
        }
    }
    double diameter = 0;
    if (NumberClosedBy(comment, "\"/", &diameter)) {
        if (diameterMil) *diameterMil = diameter * 1000;
        result |= 2;
    }
    return result;
}
