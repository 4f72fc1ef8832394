/*
 * Pulls depth, holder and diameter out of the first parenthesised comment of a tool text and
 * reports the ones found as bits. The depth and diameter tags are searched independently, while a
 * holder is looked for only behind "{Z". Views into the caller's text are used throughout, so the
 * comment is not copied. For ({Z0.05" TH12}) the depth is 50, the holder 12 and the result 5.
 */
#include "app/core/ToolDescriptionTags.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "app/core/AsciiText.h"
#include "app/core/NumberText.h"

namespace {

constexpr size_t kTagTextLimit = 255;

// The number of a tag's text (trimmed, at most kTagTextLimit characters) in
// thousandths, when the text starts like a number whose thousandths are a
// finite double; a number out of range is no tag.
bool TagNumber(std::string_view text, double* thousandths) {
    text = TrimAscii(text, " ").substr(0, kTagTextLimit);
    if (!IsNumberText(text)) return false;
    const std::optional<double> value = ParseLeadingNumber(text);
    // The product is tested, not the value: 1e306 is finite, but a thousand times that is not.
    if (!value || !std::isfinite(*value * 1000)) return false;
    *thousandths = *value * 1000;
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int32_t ParseToolDescriptionTags(const char* text, double* depthMil, double* diameterMil, int32_t* holder) {
    if (holder) *holder = 0;
    if (!text) return 0;
    const char* open = std::strchr(text, '(');
    if (!open) return 0;
    const char* close = std::strchr(open + 1, ')');
    if (!close) return 0;
    const std::string_view comment(open + 1, static_cast<size_t>(close - open - 1));
    int32_t result = 0;

    const size_t tag = comment.find("{Z");
    if (tag != std::string_view::npos) {
        const std::string_view afterTag = comment.substr(tag + 2);
        const size_t quote = afterTag.find('"');
        double depth = 0;
        if (quote != std::string_view::npos && TagNumber(afterTag.substr(0, quote), &depth)) {
            if (depthMil) *depthMil = depth;
            result |= 1;
        }
        // Does not depend on the depth having been read: {ZTH05} has no number but still gives
        // holder 5 and result 4.
        const size_t tagEnd = afterTag.find('}');
        if (tagEnd != std::string_view::npos) {
            const std::string_view inside = TrimAscii(afterTag.substr(0, tagEnd), " ");
            const size_t th = inside.find("TH");
            // The size test runs before the digits are indexed, so a "TH" too close to the end of
            // the tag is ignored.
            if (th != std::string_view::npos && th + 4 <= inside.size() && IsDigit(inside[th + 2]) &&
                IsDigit(inside[th + 3])) {
                if (holder) *holder = (inside[th + 2] - '0') * 10 + (inside[th + 3] - '0');
                result += 4;
            }
        }
    }
    const size_t inchSlash = comment.find("\"/");
    double diameter = 0;
    // The number's text runs from the start of the comment, so the diameter counts only when it
    // comes first: (0.125"/ gives 125.
    if (inchSlash != std::string_view::npos && TagNumber(comment.substr(0, inchSlash), &diameter)) {
        if (diameterMil) *diameterMil = diameter;
        result |= 2;
    }
    return result;
}
