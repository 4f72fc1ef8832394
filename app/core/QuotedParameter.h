#pragma once
// Reading name="value" parameters from a command line, the form in which the
// program's open command passes a file (open="/path/board.MVJ").

#include <string>
#include <string_view>

// The value of key="value" in text: the name is compared ignoring ASCII case,
// the value ends at the next double quote or at the end of text, and every
// byte 0x01 in it becomes an apostrophe.  Empty when the parameter is absent.
//
// Backslashes in front of a quote follow the Windows quoting rules by which
// the command line is rebuilt (platform/CommandLine): 2n of them stand for n
// and the quote ends the value, 2n + 1 stand for n and a quote that belongs
// to the value.  So a file name holding a quote, or ending in a backslash,
// arrives whole; backslashes anywhere else are kept as they are.
std::string GetQuotedParameter(std::string_view text, std::string_view key);
