#pragma once
// Number conversions of the Excellon reader, independent of the locale.

#include <string_view>

// The longest leading number of the text as strtod reads it (an optional
// sign, digits with at most one point; no exponent); 0 when none.
double ParseLeadingDouble(std::string_view text);
// Truncated toward zero; values at or beyond +-2,147,483,640, and a text that
// is not a number, give 2,147,483,640.
int TruncateToInt(double value);
