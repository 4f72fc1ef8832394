#pragma once
// Reading name="value" parameters from a command line, the form in which the
// program's open command passes a file (open="/path/board.MVJ").

#include <string>
#include <string_view>

// The value of key="value" in text: the name is compared ignoring ASCII case,
// the value ends at the next double quote or at the end of text, and every
// byte 0x01 in it becomes an apostrophe.  Empty when the parameter is absent.
std::string GetQuotedParameter(std::string_view text, std::string_view key);
