#pragma once
// Decimal texts of numbers, the same whatever the locale (never a decimal
// comma): what the program writes into files, reports and messages.

#include <string>

namespace mivra::platform {

// `value` with `decimals` digits after the point (clamped to 0..17), as
// "%.*f" prints it in the C locale.  Every double fits, so the text is never
// cut: 1e308 gives its 309 digits, infinities and NaNs "inf", "-inf", "nan".
std::string FixedText(double value, int decimals);

}  // namespace mivra::platform
