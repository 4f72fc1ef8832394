#pragma once
// A growable NUL-terminated text in a tracked-heap block, built up in memory
// before it goes to a file, a control or the clipboard.  The buffer is only
// the owned pointer: null until the first write; its owner frees it with
// TrackedFree(&buffer).  The text's length is its length up to the first
// NUL.  A buffer belongs to one thread at a time.
//
// Each write puts a NUL right after what it wrote, so whatever followed is
// cut.  Writing past the end of the text leaves the bytes in between as they
// were, and the text still ends at its old NUL.  The first write of an empty
// buffer lands at position 0, whatever position was asked.  Results are the
// byte counts written; 0 means nothing was written (null or empty data, or no
// storage), and the text is then as it was.

#include <cstdarg>

using TextBuffer = char*;

constexpr int kTextBufferFormatSize = 32768;

// `data` may point into the buffer itself.
unsigned TextBufferWriteAt(TextBuffer* buffer, unsigned position, const void* data, unsigned length);
unsigned TextBufferWriteTextAt(TextBuffer* buffer, unsigned position, const char* text);
unsigned TextBufferAppend(TextBuffer* buffer, const void* data, unsigned length);
unsigned TextBufferAppendText(TextBuffer* buffer, const char* text);

// Formatted texts hold at most 32,767 bytes; a longer one is cut and ends
// with the cut marker of BoundedFormat.h.
int TextBufferPrintf(TextBuffer* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int TextBufferPrintfAt(TextBuffer* buffer, unsigned position, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
