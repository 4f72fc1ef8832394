#pragma once
// The small text rules of the CADSTAR set-up: file names and registry
// texts compared ignoring ASCII letter case, the last component of a path
// written with either separator, runs of decimal digits, and the one rule
// by which two paths are the same.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace cadstar {

// The text after the last '\' or '/' (the whole text when it has neither).
inline std::string_view LastPathComponent(std::string_view path) {
    const std::size_t split = path.find_last_of("\\/");
    return split == std::string_view::npos ? path : path.substr(split + 1);
}

// The length of the run of digits "0"-"9" at the start of text.
inline std::size_t DigitRun(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return n;
}

// Two paths are the same when their lexically normal forms (without a
// trailing separator) are equal.  Linux file names are case-sensitive, so
// letter case counts.
inline std::string NormalPath(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

inline bool PathsEqual(const std::string& a, const std::string& b) {
    return NormalPath(a) == NormalPath(b);
}

}  // namespace cadstar
