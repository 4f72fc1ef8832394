#pragma once
// The program-wide text of the G-code (or manufacturing file) being
// generated: writers append finished lines, then the whole is saved.  Its
// length is kept explicitly and the text stays NUL-terminated there.  There
// is no lock: one thread at a time uses it.

#include "app/core/TextBuffer.h"

struct GcodeBufferRecord {
    TextBuffer text = nullptr;
    int length = 0;  // bytes in use
};

extern GcodeBufferRecord GcodeBuffer;

// Frees the text; the length becomes 0.
void ClearGcodeBuffer();
int GetGcodeBufferLength();

// Cuts the text back to `position` when that is below the length (the block
// stays); anything else changes nothing.
void TruncateGcodeBuffer(int position);

// Appends `length` bytes (nothing for 0 or less); the count appended.
int AppendGcodeBuffer(const void* data, int length);

// Formats (at most 32,767 bytes, a longer text is cut and marked) and
// appends; the formatted length.
int GcodeBufferPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the text to a file (UTF-8 path) as a whole: the previous file stays
// intact unless the new one was written completely.  False when there is no
// text or the write fails.
bool SaveGcodeBuffer(const char* path);
