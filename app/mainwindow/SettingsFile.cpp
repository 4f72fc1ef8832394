#include "app/mainwindow/SettingsFile.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "app/core/Utf8Text.h"
#include "platform/AnsiCodePage.h"
#include "platform/IniFile.h"

using mivra::platform::GetPrivateProfileText;
using mivra::platform::WritePrivateProfileString;

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t SkipBlanks(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
}

// Cuts a UTF-8 text to at most `bytes` bytes without splitting a character.
void CutUtf8(std::string& text, size_t bytes) {
    if (text.size() <= bytes) return;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Upper-case hexadecimal pairs, none of them 00; false when damaged.
bool DecodeHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigit(hex[i]);
        int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

}  // namespace

int SettingsFile::ParseInt(const std::string& text) {
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

double SettingsFile::ParseDouble(const std::string& text) {
    size_t i = SkipBlanks(text);
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)end;
    if (error != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

std::string SettingsFile::FormatDouble(double value) {
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc()) return "0.000000";
    return std::string(buffer, end);
}

int SettingsFile::ReadInt(const char* section, const char* key, int defaultValue) const {
    std::string fallback = std::to_string(defaultValue);
    return ParseInt(GetPrivateProfileText(section, key, fallback.c_str(), path_.c_str()));
}

bool SettingsFile::ReadBool(const char* section, const char* key, bool defaultValue) const {
    return ReadInt(section, key, defaultValue ? 1 : 0) != 0;
}

double SettingsFile::ReadDouble(const char* section, const char* key, double defaultValue) const {
    std::string fallback = FormatDouble(defaultValue);
    return ParseDouble(GetPrivateProfileText(section, key, fallback.c_str(), path_.c_str()));
}

std::string SettingsFile::ReadText(const char* section, const char* key, const char* defaultValue, int size) const {
    std::string text = GetPrivateProfileText(section, key, defaultValue, path_.c_str());
    if (size <= 0) return {};
    if (text.size() > static_cast<size_t>(size - 1)) text.resize(static_cast<size_t>(size - 1));
    return text;
}

std::string SettingsFile::ReadUtf8(const char* section, const char* key, const char* defaultValue, int size) const {
    if (size <= 0) return {};
    std::string storeKey = std::string(section) + "/" + key;
    std::string stored = GetPrivateProfileText(kUtf8StoreSection, storeKey.c_str(), "!", path_.c_str());
    std::string text;
    if (stored == "!") {
        // A control character cannot be a stored value: it marks a missing key.
        std::string plain = GetPrivateProfileText(section, key, "\x01", path_.c_str());
        if (plain == "\x01") {
            text = defaultValue ? defaultValue : "";
        } else if (!CodePageToUtf8(plain.c_str(), mivra::platform::kAnsiCodePage, text)) {
            text.clear();
        }
    } else if (!DecodeHex(stored, text) || !IsValidUtf8(text.c_str())) {
        text.clear();
    }
    CutUtf8(text, static_cast<size_t>(size - 1));
    return text;
}

void SettingsFile::WriteInt(const char* section, const char* key, int value) const {
    WriteValue(section, key, std::to_string(value));
}

void SettingsFile::WriteDouble(const char* section, const char* key, double value) const {
    WriteValue(section, key, FormatDouble(value));
}

void SettingsFile::WriteText(const char* section, const char* key, const std::string& value) const {
    WriteValue(section, key, value);
}

void SettingsFile::WriteValue(const char* section, const char* key, const std::string& value) const {
    // Every write replaces the whole file; a value already stored as it is
    // needs none.  (A control character marks a missing key.)
    if (GetPrivateProfileText(section, key, "\x01", path_.c_str()) == value) return;
    WritePrivateProfileString(section, key, value.c_str(), path_.c_str());
}

void SettingsFile::WriteUtf8(const char* section, const char* key, const std::string& value) const {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(value.size() * 2);
    for (unsigned char byte : value) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    std::string storeKey = std::string(section) + "/" + key;
    WriteValue(kUtf8StoreSection, storeKey.c_str(), hex);
}
