#pragma once
// Routines on NUL-terminated 8-bit texts that ignore case the ASCII way: only
// a..z and A..Z are folded, every other byte compares as it is.  Null texts
// are accepted where the result says so.  The same rules on std::string_view
// (trim, case-insensitive equals, starts, ends and find, lower and upper
// case) are the platform's, named here for the program's code.

#include <cstdint>

#include "platform/AsciiText.h"

using mivra::platform::AsciiLower;
using mivra::platform::AsciiLowerChar;
using mivra::platform::AsciiUpper;
using mivra::platform::AsciiUpperChar;
using mivra::platform::EndsWithNoCase;
using mivra::platform::EqualsNoCase;
using mivra::platform::FindNoCase;
using mivra::platform::kBlankAndTab;
using mivra::platform::kBlankTabLineEnd;
using mivra::platform::StartsWithNoCase;
using mivra::platform::TrimAscii;
using mivra::platform::TrimAsciiEnd;

// Equal up to and including the terminator.
bool SameTextAscii(const char* a, const char* b);

// The first count bytes are equal; does not stop at a terminator, so count
// must lie within both texts (the usual use is a fixed prefix).
bool SameTextAsciiN(const char* a, const char* b, int count);

// In place; a pointer to the terminator.
char* LowerCaseAscii(char* text);

// Blanks removed at the end / at the start (by moving the rest); the text,
// null for null.
char* TrimRightSpaces(char* text);
char* TrimLeftSpaces(char* text);

// Every blank becomes the digit 0; returns the text.
char* SpacesToZeros(char* text);

// Index of the first occurrence of the pattern lying wholly within the first
// count bytes of the text, -1 when none; an empty pattern gives 0.
int FindTextNoCase(const char* text, const char* pattern, int count);

// Index just after the first occurrence of the pattern, -1 when absent or an
// argument is null.  Ignoring case, a pattern whose first byte is 0x80 or
// above is never found.
int FindTextEnd(const char* text, const char* pattern, bool caseSensitive);
