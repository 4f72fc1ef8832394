#pragma once
// Searching in texts, ignoring ASCII case; a copy goes into a block of the
// tracked heap.

#include <cstddef>

// Position of the pattern within the text's length, ignoring ASCII case; -1
// when absent or the text is null.
int FindSubstringNoCase(const char* text, const char* pattern);

// The first opener (ASCII case ignored) and the first closer after it:
// start is the opener's position, length runs through the closer's end.
bool FindDelimitedSpan(const char* text, const char* opener, const char* closer, int* length, int* start);

// The text between the delimiters of that span; true only when not empty.
bool FindDelimitedContent(const char* text, const char* opener, const char* closer, int* start, int* length);

// A new tracked copy of that content (size = its length + 1).
bool ExtractDelimitedText(const char* text, const char* opener, const char* closer, char** copy, int* size);
