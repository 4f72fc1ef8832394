#pragma once
// Letter case the way Windows file and program names ignore it in the
// bridges' checks: only A..Z and a..z fold, every other byte compares as it
// is (UTF-8 sequences included).
#include <string>
#include <string_view>

namespace bridge_util {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view text);

}  // namespace bridge_util
