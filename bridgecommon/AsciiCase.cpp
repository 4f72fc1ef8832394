/*
 * Compares and lowers text through one byte helper that ignores the locale; folding never changes
 * a length, so texts of different sizes are unequal before any byte is read.
 */
#include "bridgecommon/AsciiCase.h"

namespace bridge_util {

namespace {

char LowerByte(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerByte(a[i]) != LowerByte(b[i])) return false;
    return true;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowerByte(c);
    return lower;
}

}  // namespace bridge_util
