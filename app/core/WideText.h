#pragma once
// UTF-16 texts at the edge of the user interface: NUL-terminated char16_t
// strings, and a growable wide text in a tracked-heap block (the UTF-16 twin
// of TextBuffer).

#include <cstdarg>

// Length in characters; 0 for null.
int WideTextLength(const char16_t* text);

// Copies at most (sizeBytes - 2) / 2 characters and a terminator; returns
// the characters copied.  A null text gives an empty output, a null output 0.
int CopyWideText(char16_t* out, const char16_t* text, int sizeBytes);

// Each byte becomes the character of the same number (no code page); at most
// (sizeBytes - 2) / 2 of them and a terminator; returns the count.
int WidenText(char16_t* out, const char* text, int sizeBytes);

// At most sizeChars - 1 characters, each of 256 or above becoming a blank,
// and a terminator; returns the count.
int NarrowText(char* out, const char16_t* text, int sizeChars);

// A growable wide text: the owned pointer, null until the first write; the
// owner frees it with TrackedFree(&buffer).  Its length is the length up to
// the first NUL.
using WideTextBuffer = char16_t*;

// Writes count characters at the position and terminates after them; the
// count, or 0 for null characters, a count of 0 or no memory.  The first
// write into an empty buffer lands at position 0.
int WriteWideTextAt(WideTextBuffer* buffer, unsigned position, const char16_t* characters, unsigned count);
int AppendWideText(WideTextBuffer* buffer, const char16_t* characters, unsigned count);

// Formats (printf, UTF-8 format and arguments) and appends the text as
// UTF-16; the characters appended, 0 when nothing could be formatted.  A
// text longer than the 64 KB scratch is cut.
int AppendWideFormat(WideTextBuffer* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
