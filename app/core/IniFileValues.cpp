/*
 * Carries typed values to and from an INI file as text. A writer formats its number and passes it
 * to IniFileWriteString; a number reader formats its default, lets the profile function choose
 * between that and the stored text, and parses whichever comes back.
 */
#include "app/core/IniFileValues.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/IniFile.h"

namespace {

constexpr int kNumberTextSize = 128;

void FormatDouble(double value, char (&text)[kNumberTextSize]) {
    // One byte is held back for the terminator. A number too long for the rest, such as 1e300 with
    // its 301 digits, leaves an empty text.
    auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
    *(result.ec == std::errc() ? result.ptr : text) = 0;
}

// Leading blanks and a plus sign are skipped, as the C library's readers do.
const char* NumberStart(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    // In "+-5" the plus stays, so parsing stops at once and gives 0 instead of -5.
    if (*text == '+' && text[1] != '-') ++text;
    return text;
}

}  // namespace

bool IniFileReadString(const char* file, const char* section, const char* key, char* out, int size,
                       const char* defaultValue) {
    if (!out || size <= 0) return false;
    return mivra::platform::GetPrivateProfileString(section, key, defaultValue ? defaultValue : "", out,
                                                    static_cast<uint32_t>(size), file) > 0;
}

// Returns 1 whatever the outcome of the write.
int IniFileWriteString(const char* file, const char* section, const char* key, const char* value) {
    mivra::platform::WritePrivateProfileString(section, key, value, file);
    return 1;
}

int IniFileReadInt(const char* file, const char* section, const char* key, int defaultValue) {
    char fallback[16];
    std::snprintf(fallback, sizeof fallback, "%i", defaultValue);
    char text[kNumberTextSize];
    mivra::platform::GetPrivateProfileString(section, key, fallback, text, sizeof text, file);
    const char* start = NumberStart(text);
    long long value = 0;
    // Where no number can be read, from_chars leaves value alone, hence the 0 it starts with.
    std::from_chars(start, text + std::strlen(text), value);
    return static_cast<int>(value);
}

int IniFileWriteInt(const char* file, const char* section, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    return IniFileWriteString(file, section, key, text);
}

double IniFileReadDouble(const char* file, const char* section, const char* key, double defaultValue) {
    char fallback[kNumberTextSize];
    FormatDouble(defaultValue, fallback);
    char text[kNumberTextSize];
    mivra::platform::GetPrivateProfileString(section, key, fallback, text, sizeof text, file);
    const char* start = NumberStart(text);
    double value = 0.0;
    std::from_chars(start, text + std::strlen(text), value);
    return value;
}

int IniFileWriteDouble(const char* file, const char* section, const char* key, double value) {
    char text[kNumberTextSize];
    FormatDouble(value, text);
    return IniFileWriteString(file, section, key, text);
}
