/*
 * Converts numbers with std::to_chars into a buffer of kFixedTextSize bytes, ends them with a NUL
 * and then pads. The appending functions format into a local buffer through the same two
 * functions, so both routes give equal text.
 */
#include "app/writers/GcodeNumbers.h"

#include <charconv>
#include <cstring>

namespace {

int PadLeft(char* out, int length, int width) {
    // A width that leaves no room for the terminator is ignored, not cut down.
    if (width <= length || width >= kFixedTextSize) return length;
    int pad = width - length;
    // The extra byte moves the NUL along with the text.
    std::memmove(out + pad, out, static_cast<size_t>(length) + 1);
    std::memset(out, ' ', static_cast<size_t>(pad));
    return width;
}

}  // namespace

int FormatFixed(char* out, double value, int decimals, int width) {
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    auto result = std::to_chars(out, out + kFixedTextSize - 1, value, std::chars_format::fixed, decimals);
    // A failed conversion gives an empty text, which is still padded.
    int length = result.ec == std::errc() ? static_cast<int>(result.ptr - out) : 0;
    out[length] = '\0';
    return PadLeft(out, length, width);
}

int FormatInteger(char* out, int64_t value, int width) {
    auto result = std::to_chars(out, out + kFixedTextSize - 1, value);
    int length = static_cast<int>(result.ptr - out);
    out[length] = '\0';
    return PadLeft(out, length, width);
}

void AppendFixed(std::string& text, double value, int decimals, int width) {
    char number[kFixedTextSize];
    text.append(number, static_cast<size_t>(FormatFixed(number, value, decimals, width)));
}

void AppendInteger(std::string& text, int64_t value, int width) {
    char number[kFixedTextSize];
    text.append(number, static_cast<size_t>(FormatInteger(number, value, width)));
}

void AppendZeroPadded(std::string& text, int64_t value, int width) {
    char digits[32];
    const int length = FormatInteger(digits, value < 0 ? -value : value);
    if (value < 0) {
        text += '-';
        // The sign uses up one place of the width: -42 at width 5 becomes "-0042".
        --width;
    }
    for (int k = length; k < width; ++k) text += '0';
    text.append(digits, static_cast<size_t>(length));
}
