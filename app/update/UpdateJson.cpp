/*
 * Writes numbers and escaped strings for a JSON request and reads single fields out of a reply.
 * Both readers get their starting point from ValueStart and scan forward from there, bounded by
 * the size of the view, so no terminating zero is needed. They do not check the rest of the text,
 * so a successful read says nothing about whether the whole is well-formed JSON.
 */
#include "app/update/UpdateJson.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// Position just after the first ':' that follows the first quoted key, or
// npos.
size_t ValueStart(std::string_view json, std::string_view key) {
    std::string needle;
    needle.reserve(key.size() + 2);
    needle += '"';
    needle += key;
    needle += '"';
    // The quotes are part of the search, so looking for "build" does not stop at "buildNumber".
    const size_t found = json.find(needle);
    if (found == std::string_view::npos) return found;
    const size_t colon = json.find(':', found + needle.size());
    return colon == std::string_view::npos ? colon : colon + 1;
}

bool IsConversionBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void AppendJsonInt(std::string& text, int32_t value) {
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

std::string JsonEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be dropped as
        // control bytes without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) continue;
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool JsonGetString(std::string_view json, std::string_view key, std::string& out) {
    const size_t start = ValueStart(json, key);
    if (start == std::string_view::npos) return false;
    const size_t quote = json.find('"', start);
    if (quote == std::string_view::npos) return false;
    out.clear();
    for (size_t i = quote + 1; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') return true;
        if (c == '\\' && i + 1 < json.size()) {
            // The escaped byte is consumed here, so an escaped quote does not end the value. A
            // backslash as the very last byte is kept as text, and the value then counts as
            // unclosed.
            const char next = json[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
            out += c;
        }
    }
    return false;
}

bool JsonGetInt(std::string_view json, std::string_view key, int32_t& out) {
    size_t i = ValueStart(json, key);
    if (i == std::string_view::npos) return false;
    while (i < json.size() && IsConversionBlank(json[i])) ++i;
    bool negative = false;
    if (i < json.size() && (json[i] == '+' || json[i] == '-')) negative = json[i++] == '-';
    // Digits are summed with saturation, so that any length of number reads
    // as the largest value instead of wrapping.
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // 99999999999 is held at 2147483648 from its tenth digit on and is returned as 2147483647. The
    // 64-bit type leaves room for the multiplication by ten before each clamp.
    int64_t value = 0;
    size_t digits = 0;
    for (; i < json.size() && json[i] >= '0' && json[i] <= '9'; ++i, ++digits)
        value = std::min<int64_t>(value * 10 + (json[i] - '0'), kMax + 1);
    if (digits == 0) return false;
    // "-0" passes as 0; other negative numbers are refused.
    if (negative && value != 0) return false;
    out = static_cast<int32_t>(std::min(value, kMax));
    return true;
}
