/*
 * Tries each start position for key=" and decodes the value behind the first match in one pass,
 * counting backslashes until the next character shows what they mean.
 */
#include "app/core/QuotedParameter.h"

#include "app/core/AsciiText.h"

namespace {

std::string ApostrophesRestored(std::string value) {
    for (char& c : value)
        if (c == '\x01') c = '\'';
    return value;
}

}  // namespace

std::string GetQuotedParameter(std::string_view text, std::string_view key) {
    std::string pattern(key);
    pattern += "=\"";
    if (text.size() < pattern.size()) return {};
    for (size_t start = 0; start + pattern.size() <= text.size(); ++start) {
        if (!EqualsNoCase(text.substr(start, pattern.size()), pattern)) continue;
        std::string value;
        size_t backslashes = 0;
        for (char c : text.substr(start + pattern.size())) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                // Two backslashes and a quote give one backslash and end the value; three give one
                // backslash and a quote that stays in it.
                value.append(backslashes / 2, '\\');
                if (backslashes % 2 == 0) return ApostrophesRestored(std::move(value));
            } else {
                value.append(backslashes, '\\');
            }
            backslashes = 0;
            value += c;
        }
        // Without a closing quote the value runs to the end of the text, and backslashes still
        // pending are kept.
        value.append(backslashes, '\\');
        return ApostrophesRestored(std::move(value));
    }
    return {};
}
