#pragma once
// The Windows form of a command line, rebuilt from argv.  The program reads
// its arguments as one text, as a Windows program gets it: each argument
// quoted by the Windows rules (so that splitting the text again gives the
// same arguments), joined by single blanks.  An argument of the form
// name=value carries its value in quotes, name="value", the form in which
// the program's open command passes a file; GetQuotedParameter
// (app/core/QuotedParameter) reads such a value back by the same rules.

#include <string>
#include <string_view>
#include <vector>

namespace mivra::platform {

// One argument as the command line carries it: unchanged when it needs no
// quotes, else in double quotes with the backslashes before a quote doubled
// and embedded quotes escaped.
std::string QuoteWindowsArgument(std::string_view argument);

// The whole command line: the program name in double quotes, then every
// argument (name=value arguments with their value quoted).
std::string BuildWindowsCommandLine(int argc, const char* const* argv);

// The arguments text: the command line after the program name (which ends at
// the first blank or tab outside double quotes), without the blanks and tabs
// that follow it.
std::string_view SkipProgramName(std::string_view commandLine);

// Splits a whole command line (program name first) into its words by the
// rules of the Windows shell's splitter: the program name ends at the first
// blank or tab, or at its closing quote when it begins with one, with no
// escapes; every later word ends at a blank or tab outside double quotes;
// quotes group and are removed, also inside a word; 2n backslashes before a
// quote give n backslashes and the quote groups, 2n+1 give n backslashes and
// a literal quote; other backslashes are literal; inside quotes a doubled
// quote gives a literal quote and ends the quoted part.  Bytes other than
// blank, tab, quote and backslash pass unchanged.
std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine);

// The inverse for argument words: each word quoted as QuoteWindowsArgument
// does, joined by single blanks, so that splitting "program " followed by the
// result gives the words back.
std::string QuoteJoinWindows(const std::vector<std::string>& words);

}  // namespace mivra::platform
