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
// The whole text as one number, blanks around it allowed, a '+' too:
// nothing for a text that is not a number from its first character to its
// last ("", "abc", "12abc", "0,15").  A number beyond the range of a double
// gives an infinity of its sign, one too small for it a zero of its sign;
// "nan" and "inf" give theirs.
std::optional<double> ParseWholeNumber(std::string_view text);
// The text starts like a number: a digit; a sign followed by a digit or by
// a point and a digit; or a point followed by a digit.
bool IsNumberText(std::string_view text);
