/*
 * Compares, trims, changes and searches NUL-terminated texts in place, without allocating. The
 * counted comparisons and searches that ignore case go through SameNoCaseAt, which trusts the
 * length it is given, so callers must keep it inside both texts.
 */
#include "app/core/AsciiText.h"

#include <cstdio>
#include <cstring>

using mivra::platform::AsciiLowerChar;
using mivra::platform::AsciiUpperChar;
using mivra::platform::EqualsNoCase;

namespace {

bool SameNoCaseAt(const char* text, const char* pattern, int length) {
    return EqualsNoCase(std::string_view(text, length), std::string_view(pattern, length));
}

}  // namespace

// Two null pointers are equal, but null and an empty text are not.
bool SameTextAscii(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        // Tested before the terminator: where one text ends first the bytes differ, so neither is
        // read past its end.
        if (AsciiLowerChar(*a) != AsciiLowerChar(*b)) return false;
        if (*a == '\0') return true;
    }
}

bool SameTextAsciiN(const char* a, const char* b, int count) {
    // Comes before the null test, so a count of 0 matches even null texts.
    if (count <= 0) return true;
    if (!a || !b) return false;
    return SameNoCaseAt(a, b, count);
}

// The returned end gives the length without another scan: result minus text.
char* LowerCaseAscii(char* text) {
    if (!text) return nullptr;
    char* p = text;
    for (; *p; ++p) *p = AsciiLowerChar(*p);
    return p;
}

char* TrimRightSpaces(char* text) {
    if (!text) return nullptr;
    text[mivra::platform::TrimAsciiEnd(text, " ").size()] = '\0';
    return text;
}

char* TrimLeftSpaces(char* text) {
    if (!text) return nullptr;
    size_t skip = std::strspn(text, " ");
    // The regions overlap, hence memmove; the extra byte carries the terminator. Two blanks before
    // "ab" move 3 bytes.
    if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    return text;
}

char* SpacesToZeros(char* text) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p)
        if (*p == ' ') *p = '0';
    return text;
}

int FindTextNoCase(const char* text, const char* pattern, int count) {
    if (!pattern || *pattern == '\0') return 0;
    if (!text) return -1;
    int length = static_cast<int>(std::strlen(pattern));
    // The text's own terminator is not looked for, so count must not exceed its size. With count 5
    // and a pattern of 2, the last start tried is 3.
    for (int i = 0; i + length <= count; ++i)
        if (SameNoCaseAt(text + i, pattern, length)) return i;
    return -1;
}

int FindTextEnd(const char* text, const char* pattern, bool caseSensitive) {
    if (!text || !pattern) return -1;
    if (!caseSensitive && static_cast<unsigned char>(*pattern) >= 0x80) return -1;
    size_t length = std::strlen(pattern);
    size_t textLength = std::strlen(text);
    // Written as a sum because the sizes are unsigned: a subtraction would wrap for a pattern
    // longer than the text. Finding "bc" in "abcabc" gives 3, and an empty pattern gives 0.
    for (size_t i = 0; i + length <= textLength; ++i) {
        bool match = caseSensitive ? std::memcmp(text + i, pattern, length) == 0
                                   : SameNoCaseAt(text + i, pattern, static_cast<int>(length));
        if (match) return static_cast<int>(i + length);
    }
    return -1;
}
