/*
 * Finds the text between two markers in three layers: the span with its markers, the content
 * inside, and a copy of that content. Each layer calls the one before and derives its offsets from
 * that result. When a marker is missing, the outputs are left as they were.
 */
#include "app/core/TextSearch.h"

#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/TrackedHeap.h"

int FindSubstringNoCase(const char* text, const char* pattern) {
    if (!text) return -1;
    return FindTextNoCase(text, pattern, static_cast<int>(std::strlen(text)));
}

bool FindDelimitedSpan(const char* text, const char* opener, const char* closer, int* length, int* start) {
    if (!text || !opener || !closer) return false;
    int open = FindSubstringNoCase(text, opener);
    if (open < 0) return false;
    int afterOpener = open + static_cast<int>(std::strlen(opener));
    // The search starts behind the opener, so the result is relative to afterOpener. In "a(bc)d"
    // with "(" and ")", open is 1, afterOpener 2 and close 2, which makes the length 2 + 2 + 1 - 1
    // = 4.
    int close = FindSubstringNoCase(text + afterOpener, closer);
    if (close < 0) return false;
    if (start) *start = open;
    if (length) *length = afterOpener + close + static_cast<int>(std::strlen(closer)) - open;
    return true;
}

bool FindDelimitedContent(const char* text, const char* opener, const char* closer, int* start, int* length) {
    int spanStart = 0, spanLength = 0;
    if (!FindDelimitedSpan(text, opener, closer, &spanLength, &spanStart)) return false;
    int contentStart = spanStart + static_cast<int>(std::strlen(opener));
    int contentLength = spanLength - static_cast<int>(std::strlen(opener) + std::strlen(closer));
    // Written even when the content is empty: "()" gives start 1 and length 0 with a false result.
    if (start) *start = contentStart;
    if (length) *length = contentLength;
    return contentLength > 0;
}

bool ExtractDelimitedText(const char* text, const char* opener, const char* closer, char** copy, int* size) {
    int start = 0, length = 0;
    if (!copy || !FindDelimitedContent(text, opener, closer, &start, &length)) return false;
    char* block = static_cast<char*>(TrackedAlloc(length + 1));
    if (!block) return false;
    std::memcpy(block, text + start, static_cast<size_t>(length));
    block[length] = '\0';
    *copy = block;
    if (size) *size = length + 1;
    return true;
}
