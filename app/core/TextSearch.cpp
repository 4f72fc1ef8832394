#include "app/core/TextSearch.h"

#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/TrackedHeap.h"

bool BytesEqual(const void* a, const void* b, size_t count) {
    if (count == 0) return true;
    return a && b && std::memcmp(a, b, count) == 0;
}

int FindSubstringNoCase(const char* text, const char* pattern) {
    if (!text) return -1;
    return FindTextNoCase(text, pattern, static_cast<int>(std::strlen(text)));
}

char* ReplacedTextCopy(char* text, const char* pattern, const char* replacement) {
    if (!text || !pattern || !*pattern) return nullptr;
    int end = FindTextEnd(text, pattern, false);
    if (end < 0) return nullptr;
    size_t start = static_cast<size_t>(end) - std::strlen(pattern);
    if (!replacement) replacement = "";
    size_t tail = std::strlen(text + end);
    size_t length = start + std::strlen(replacement) + tail;
    char* copy = static_cast<char*>(TrackedAlloc(static_cast<int>(length + 1)));
    if (!copy) return nullptr;
    std::memcpy(copy, text, start);
    std::memcpy(copy + start, replacement, std::strlen(replacement));
    std::memcpy(copy + start + std::strlen(replacement), text + end, tail + 1);
    TrackedFree(&text);
    return copy;
}

bool ReplaceFirstTextNoCase(char** text, const char* pattern, const char* replacement) {
    if (!text) return false;
    char* copy = ReplacedTextCopy(*text, pattern, replacement);
    if (!copy) return false;
    *text = copy;
    return true;
}

bool FindDelimitedSpan(const char* text, const char* opener, const char* closer, int* length, int* start) {
    if (!text || !opener || !closer) return false;
    int open = FindSubstringNoCase(text, opener);
    if (open < 0) return false;
    int afterOpener = open + static_cast<int>(std::strlen(opener));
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

bool RemoveDelimitedSpan(char* text, const char* opener, const char* closer) {
    int start = 0, length = 0;
    if (!FindDelimitedSpan(text, opener, closer, &length, &start)) return false;
    std::memmove(text + start, text + start + length, std::strlen(text + start + length) + 1);
    return true;
}
