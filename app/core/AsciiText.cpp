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

struct ErrorText {
    uint32_t code;
    const char* text;
};

// Our own wording for the codes the platform layer sets.
constexpr ErrorText kErrorTexts[] = {
    {0, "The operation completed."},
    {2, "The file was not found."},
    {3, "The path was not found."},
    {4, "Too many files are open."},
    {5, "Access is denied."},
    {6, "The handle is not valid."},
    {8, "Not enough memory is available."},
    {18, "There are no more files."},
    {19, "The medium is write-protected."},
    {32, "The file is in use by another process."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "A parameter is not valid."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed is too small."},
    {145, "The folder is not empty."},
    {170, "The resource is in use."},
    {183, "The file already exists."},
    {206, "The file name is too long."},
    {1113, "The text has no counterpart in the target character set."},
    {1921, "The name of the file cannot be resolved."},
};

}  // namespace

bool SameTextAscii(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        if (AsciiLowerChar(*a) != AsciiLowerChar(*b)) return false;
        if (*a == '\0') return true;
    }
}

bool SameTextAsciiN(const char* a, const char* b, int count) {
    if (count <= 0) return true;
    if (!a || !b) return false;
    return SameNoCaseAt(a, b, count);
}

bool IsPrefixOf(const char* prefix, const char* text) {
    if (!prefix || !text) return false;
    return std::strncmp(prefix, text, std::strlen(prefix)) == 0;
}

char* UpperCaseAscii(char* text) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p) *p = AsciiUpperChar(*p);
    return text;
}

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
    for (int i = 0; i + length <= count; ++i)
        if (SameNoCaseAt(text + i, pattern, length)) return i;
    return -1;
}

int FindTextEnd(const char* text, const char* pattern, bool caseSensitive) {
    if (!text || !pattern) return -1;
    if (!caseSensitive && static_cast<unsigned char>(*pattern) >= 0x80) return -1;
    size_t length = std::strlen(pattern);
    size_t textLength = std::strlen(text);
    for (size_t i = 0; i + length <= textLength; ++i) {
        bool match = caseSensitive ? std::memcmp(text + i, pattern, length) == 0
                                   : SameNoCaseAt(text + i, pattern, static_cast<int>(length));
        if (match) return static_cast<int>(i + length);
    }
    return -1;
}

char* ReplaceByteWithApostrophe(char* text, char byte) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p)
        if (*p == byte) *p = '\'';
    return text;
}

bool FormatSystemError(uint32_t code, char* out, int size) {
    if (!out || size <= 0) return false;
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            std::snprintf(out, static_cast<size_t>(size), "%s", entry.text);
            return true;
        }
    }
    std::snprintf(out, static_cast<size_t>(size), "Unknown error %X", code);
    return false;
}
