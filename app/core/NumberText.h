#pragma once
// Numbers at the start of a text, read as strtod reads them under the "C"
// locale, whatever the user's locale.

#include <optional>
#include <string>
#include <string_view>

// The leading number, or nothing when the text starts with no number or
// with one outside the range of a double.
std::optional<double> ParseLeadingNumber(std::string_view text);
// The leading number: blanks before it skipped, a '+' allowed, "12abc"
// gives 12, no number 0.
double ReadLeadingNumber(std::string_view text);
inline double ParseLeadingDouble(const std::string& text) {
    return ReadLeadingNumber(text);
}
// The text starts like a number: a digit; a sign followed by a digit or by
// a point and a digit; or a point followed by a digit.
bool IsNumberText(std::string_view text);
