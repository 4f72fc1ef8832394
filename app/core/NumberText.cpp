/*
 * Reads numbers with std::from_chars, which ignores the locale but takes neither leading blanks
 * nor a '+', so both are removed beforehand. One parser stops at the first character that does not
 * fit, the other insists on using the whole text, and IsNumberText only looks at the opening
 * characters.
 */
#include "app/core/NumberText.h"

#include <charconv>
#include <limits>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<double> ParseLeadingNumber(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text.remove_prefix(first);
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<double> ParseWholeNumber(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    if (text.front() == '+') {
        text.remove_prefix(1);
        // Without this test "+-5" would pass as -5, since from_chars accepts a minus itself.
        if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    }
    const bool negative = text.front() == '-';
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comes before the range test because from_chars reports the end of the number even when it is
    // out of range: "1e999x" is refused here, while "1e999" goes on and becomes infinity.
    if (result.ptr != text.data() + text.size()) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small: the exponent's sign tells which.
        const size_t e = text.find_first_of("eE");
        // "1e-999" gives 0.0 and "-1e999" gives minus infinity.
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -value : value;
    }
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

// An out-of-range number also yields 0, as "1e999" does.
double ReadLeadingNumber(std::string_view text) {
    return ParseLeadingNumber(text).value_or(0.0);
}

// At most three characters decide: "-.5x" passes, "-." does not.
bool IsNumberText(std::string_view t) {
    if (t.empty()) return false;
    if (IsDigit(t[0])) return true;
    if (t[0] == '+' || t[0] == '-') {
        if (t.size() > 1 && IsDigit(t[1])) return true;
        return t.size() > 2 && t[1] == '.' && IsDigit(t[2]);
    }
    return t[0] == '.' && t.size() > 1 && IsDigit(t[1]);
}
