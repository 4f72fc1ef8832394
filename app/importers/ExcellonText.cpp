/*
 * Turns text into numbers with from_chars and narrows a double to int without the undefined
 * behaviour of an out-of-range cast.
 */
#include "app/importers/ExcellonText.h"

#include <charconv>

double ParseLeadingDouble(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // One sign only, as in strtod: "+-1" reads as nothing.
    if (text.empty() || text[0] == '+' || text[0] == '-') return 0.0;
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ec != std::errc()) return 0.0;
    return negative ? -value : value;
}

int TruncateToInt(double value) {
    constexpr double kLimit = 2147483640.0;
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // takes this branch.
    if (!(value < kLimit && value > -kLimit)) return 2147483640;
    return static_cast<int>(value);
}
