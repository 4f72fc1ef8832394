#include "app/core/NumberText.h"

#include <charconv>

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

double ReadLeadingNumber(std::string_view text) {
    return ParseLeadingNumber(text).value_or(0.0);
}

bool IsNumberText(std::string_view t) {
    if (t.empty()) return false;
    if (IsDigit(t[0])) return true;
    if (t[0] == '+' || t[0] == '-') {
        if (t.size() > 1 && IsDigit(t[1])) return true;
        return t.size() > 2 && t[1] == '.' && IsDigit(t[2]);
    }
    return t[0] == '.' && t.size() > 1 && IsDigit(t[1]);
}
