#pragma once
// Searching in texts and replacing parts of them, ignoring ASCII case where
// said.  Tracked texts are blocks of the tracked heap; a routine that
// replaces one frees the old block and hands back the new one.

#include <cstddef>

// The first count bytes are equal.
bool BytesEqual(const void* a, const void* b, size_t count);

// Position of the pattern within the text's length, ignoring ASCII case; -1
// when absent or the text is null.
int FindSubstringNoCase(const char* text, const char* pattern);

// A new tracked text with the first occurrence of the pattern (ASCII case
// ignored) replaced (null replacement: removed); the old block is freed.
// Null, with the old text untouched, when the text is null, the pattern is
// absent or no memory is left.
char* ReplacedTextCopy(char* text, const char* pattern, const char* replacement);

// ReplacedTextCopy that stores the new block in place of the old.
bool ReplaceFirstTextNoCase(char** text, const char* pattern, const char* replacement);

// The first opener (ASCII case ignored) and the first closer after it:
// start is the opener's position, length runs through the closer's end.
bool FindDelimitedSpan(const char* text, const char* opener, const char* closer, int* length, int* start);

// The text between the delimiters of that span; true only when not empty.
bool FindDelimitedContent(const char* text, const char* opener, const char* closer, int* start, int* length);

// A new tracked copy of that content (size = its length + 1).
bool ExtractDelimitedText(const char* text, const char* opener, const char* closer, char** copy, int* size);

// Removes the first span, opener through closer, in place.
bool RemoveDelimitedSpan(char* text, const char* opener, const char* closer);
