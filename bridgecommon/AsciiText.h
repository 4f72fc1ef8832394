#pragma once
// Letter case of the ASCII letters only, as the bridges compare program and
// file names (other bytes, UTF-8 included, compare as they are).

#include <string>
#include <string_view>

namespace bridge_util {

inline char AsciiLowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiLowerChar(c);
    return lower;
}

}  // namespace bridge_util
