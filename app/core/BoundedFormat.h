#pragma once
// printf-style formatting into a fixed block that never writes past it.  A
// text that does not fit is cut so that it ends with kCutMarker, which tells
// the reader of a log or a file that something is missing.

#include <cstdarg>

constexpr char kCutMarker[] = "...[cut]\r\n";

// Formats into block[size] (always NUL-terminated when size > 0) and returns
// the length of the text in it: size - 1 for a cut text, 0 for a format error
// or a null block.
int FormatBounded(char* block, int size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
