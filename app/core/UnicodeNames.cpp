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

std::string Utf8FromWideString(const std::u16string& text) {
    std::string utf8;
    if (text.empty()) return utf8;
    if (!WideToUtf8String(text.c_str(), utf8)) throw EConvertError(kInvalidUnicodeNameText);
    return utf8;
}

bool WideTextToUtf8(char* out, const char16_t* text, int size) {
    if (size <= 0) return false;
    return WideToUtf8Buffer(text, out, size);
}

int Utf8ToWideBuffer(const char* text, char16_t* out, int sizeBytes) {
    if (!out || sizeBytes < 2) return 0;
    out[0] = u'\0';
    std::u16string wide;
    if (!Utf8ToWideString(text, wide) || wide.size() + 1 > static_cast<size_t>(sizeBytes / 2)) return 0;
    std::memcpy(out, wide.c_str(), 2 * (wide.size() + 1));
    return static_cast<int>(wide.size() + 1);
}

double WideTextToDouble(const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text) {
        if (c == 0 || c >= 0x80) break;
        narrow += static_cast<char>(c);
    }
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(narrow.c_str(), nullptr, cLocale);
}

std::string ShortStringToAnsi(const unsigned char* text) {
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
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
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < wide.size()) ++i;  // one '?' per character
        int byte = mivra::platform::CodePointToWindows1252(codePoint);
        ansi += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return true;
}
