#pragma once
// Texts of 8-bit bytes compared and trimmed the ASCII way, whatever the
// locale: only A..Z and a..z change case, every other byte (UTF-8 and the
// bytes of a code page included) compares as it is, and white space is a
// named set of ASCII bytes.  The C library's tolower and strcasecmp follow
// LC_CTYPE instead (in a Turkish locale "I" and "i" differ), so names, keys
// and extensions are never compared with them.

#include <cstddef>
#include <string>
#include <string_view>

namespace mivra::platform {

// The white space of the C locale: blank, tab, line feed, vertical tab,
// form feed, carriage return.
inline constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";
// The white space within a line: blank and tab.
inline constexpr std::string_view kBlankAndTab = " \t";
// Blanks, tabs and line ends, without vertical tab and form feed.
inline constexpr std::string_view kBlankTabLineEnd = " \t\r\n";

constexpr char AsciiLowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiLowerChar(c);
    return lower;
}

inline std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = AsciiUpperChar(c);
    return upper;
}

// Same length and the same bytes up to ASCII letter case.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
    return true;
}

constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

constexpr bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The first position at or after `from` where the pattern lies wholly in
// the text up to ASCII letter case; npos when none.  An empty pattern is
// found at `from` when `from` lies within the text, as std::string_view::find.
constexpr std::size_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t from = 0) {
    for (std::size_t i = from; i <= text.size() && text.size() - i >= pattern.size(); ++i)
        if (EqualsNoCase(text.substr(i, pattern.size()), pattern)) return i;
    return std::string_view::npos;
}

// The text without the bytes of `whiteSpace` at its start and its end.
constexpr std::string_view TrimAscii(std::string_view text, std::string_view whiteSpace = kAsciiWhiteSpace) {
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

// The text without the bytes of `whiteSpace` at its end.
constexpr std::string_view TrimAsciiEnd(std::string_view text, std::string_view whiteSpace = kAsciiWhiteSpace) {
    const std::size_t last = text.find_last_not_of(whiteSpace);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace mivra::platform
