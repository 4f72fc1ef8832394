/*
 * Replaces unwanted bytes directly in the caller's storage, one byte for one byte, so a text never
 * grows. FileNameSafeChar holds the file-name mapping that both MakeFileName functions and
 * IsSafeFileName share. Its replacements map to themselves, so a rewritten text passes the check
 * unless it is empty. SanitizeFileNameChars uses its own shorter set.
 */
#include "app/core/TextRewrites.h"

#include <cstring>

char* ReplaceChar(char* text, char from, char to) {
    if (!text) return nullptr;
    char* p = text;
    for (; *p; ++p)
        if (*p == from) *p = to;
    return p;
}

char* ParenthesesToSpaces(char* text) {
    ReplaceChar(text, '(', ' ');
    ReplaceChar(text, ')', ' ');
    return text;
}

char FileNameSafeChar(char byte) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would fall
    // under the "<= 13" test.
    unsigned char c = static_cast<unsigned char>(byte);
    if (c >= 0x80) return byte;
    if (c <= 13) return '_';
    switch (c) {
        case '"':
            return '\'';
        case '*':
        case '<':
        case '>':
        case '?':
            return '_';
        case '/':
        case ':':
        case '\\':
        case '|':
            return '-';
        default:
            return byte;
    }
}

char* MakeFileNameSafe(char* text) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p) *p = FileNameSafeChar(*p);
    return text;
}

char* MakeFileNameSafeTrimmed(char* text) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p)
        if (*p != ' ') *p = FileNameSafeChar(*p);
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
    // Counted after the trailing blanks are gone, so an all-blank text is already empty and skip
    // is 0. For "  ab " length is 4 and skip 2, and three bytes move, the NUL included.
    size_t skip = std::strspn(text, " ");
    std::memmove(text, text + skip, length - skip + 1);
    return text;
}

bool IsSafeFileName(const char* text) {
    if (!text || !*text) return false;
    for (const char* p = text; *p; ++p)
        if (FileNameSafeChar(*p) != *p) return false;
    return true;
}

char* SanitizeFileNameChars(char* text, char replacement) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == '\\' || c == '/' || c == '*' || c == '?') *p = replacement;
    }
    return text;
}
