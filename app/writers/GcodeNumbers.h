#pragma once
// The one number formatter of every writer: the C locale's "%.Nf", "%Wd"
// texts made with std::to_chars, whatever locale the process runs under.

#include <cstdint>
#include <string>

// Room for any double with up to 9 decimals, sign and terminator.
constexpr int kFixedTextSize = 360;

// The text of "%<width>.<decimals>f": correctly rounded, blanks in front up
// to `width`.  `out` holds kFixedTextSize bytes; the length is returned and
// the text is NUL-terminated.
int FormatFixed(char* out, double value, int decimals, int width = 0);

// "%<width>i".
int FormatInteger(char* out, int64_t value, int width = 0);

// The same, appended to a text.
void AppendFixed(std::string& text, double value, int decimals, int width = 0);
void AppendInteger(std::string& text, int64_t value, int width = 0);
// printf's "%0<width>i": zeros between the sign and the digits.
void AppendZeroPadded(std::string& text, int64_t value, int width);
