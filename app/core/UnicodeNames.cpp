/*
 * Converts names between UTF-8, UTF-16 and Windows-1252, using UTF-16 as the step between the
 * other two. WideStringFromUtf8 throws on invalid text, while AnsiFromUtf8 reports it through its
 * return value.
 */
#include "app/core/UnicodeNames.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "app/core/EConvertError.h"
#include "app/core/Utf8Text.h"
#include "platform/AnsiCodePage.h"

std::u16string WideStringFromUtf8(const char* text) {
    std::u16string wide;
    if (!Utf8ToWideString(text, wide)) throw EConvertError(kInvalidUtf8NameText);
    return wide;
}

std::string Utf8FromAnsi(const std::string& ansi) {
    std::u16string wide;
    for (unsigned char byte : ansi) {
        int codePoint = mivra::platform::Windows1252ToCodePoint(byte);
        wide += static_cast<char16_t>(codePoint < 0 ? byte : codePoint);
    }
    std::string utf8;
    WideToUtf8String(wide.c_str(), utf8);
    return utf8;
}

bool AnsiFromUtf8(const char* text, std::string& ansi) {
    ansi.clear();
    std::u16string wide;
    if (!Utf8ToWideString(text, wide)) return false;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t codePoint = wide[i];
        // The low half of a surrogate pair is skipped, and the high half alone has no Windows-1252
        // byte, so U+1F600 gives one '?' instead of two.
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < wide.size()) ++i;  // one '?' per character
        int byte = mivra::platform::CodePointToWindows1252(codePoint);
        ansi += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return true;
}
