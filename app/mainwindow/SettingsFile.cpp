/*
 * Reads and writes typed values of one INI file through the settings accessors, adding defaults,
 * length limits and a check against needless writes. Numbers are written as text through WriteText
 * and so share its check. UTF-8 texts take a path of their own with a separate store section. No
 * value is cached between calls.
 */
#include "app/mainwindow/SettingsFile.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "app/core/IniSettings.h"
#include "platform/NumberText.h"

namespace {

// Room for any value the main settings hold; longer ones are cut below.
constexpr int kReadBufferSize = 65536;

// A control character cannot be a stored value: it marks a missing key.
constexpr const char* kMissing = "\x01";

void CutUtf8(std::string& text, size_t bytes) {
    if (text.size() <= bytes) return;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to where that
    // character starts. An "a" followed by a two-byte character, cut to 2 bytes, leaves just the
    // "a".
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

std::string FormatDouble(double value) {
    return mivra::platform::FixedText(value, 6);
}

}  // namespace

bool SettingsFile::Stored(const char* section, const char* key, std::string* value) const {
    std::vector<char> buffer(kReadBufferSize);
    IniFileGetString(section, key, kMissing, buffer.data(), kReadBufferSize, path_.c_str());
    *value = buffer.data();
    // The marker went in as the default, so getting it back means the key is missing; an empty
    // value still counts as stored.
    return *value != kMissing;
}

int SettingsFile::ReadInt(const char* section, const char* key, int defaultValue) const {
    return IniFileReadInt(path_.c_str(), section, key, defaultValue);
}

bool SettingsFile::ReadBool(const char* section, const char* key, bool defaultValue) const {
    return ReadInt(section, key, defaultValue ? 1 : 0) != 0;
}

double SettingsFile::ReadDouble(const char* section, const char* key, double defaultValue) const {
    double value = IniFileReadDouble(path_.c_str(), section, key, defaultValue);
    return std::isfinite(value) ? value : 0.0;
}

std::string SettingsFile::ReadText(const char* section, const char* key, const char* defaultValue, int size) const {
    // Without this, size - 1 would become a huge unsigned number for a size of 0 and nothing would
    // be cut.
    if (size <= 0) return {};
    std::string text;
    if (!Stored(section, key, &text)) text = defaultValue ? defaultValue : "";
    // The default is cut like a stored value, by bytes: a size of 5 leaves at most 4.
    if (text.size() > static_cast<size_t>(size - 1)) text.resize(static_cast<size_t>(size - 1));
    return text;
}

std::string SettingsFile::ReadUtf8(const char* section, const char* key, const char* defaultValue, int size) const {
    if (size <= 0) return {};
    std::vector<char> buffer(kReadBufferSize);
    if (!IniFileGetUtf8Value(path_.c_str(), section, key, buffer.data(), kReadBufferSize, defaultValue)) return {};
    std::string text = buffer.data();
    CutUtf8(text, static_cast<size_t>(size - 1));
    return text;
}

void SettingsFile::WriteInt(const char* section, const char* key, int value) const {
    WriteText(section, key, std::to_string(value));
}

void SettingsFile::WriteDouble(const char* section, const char* key, double value) const {
    WriteText(section, key, FormatDouble(value));
}

void SettingsFile::WriteText(const char* section, const char* key, const std::string& value) const {
    std::string stored;
    // The texts are compared, not the numbers: a stored "07" is rewritten when WriteInt brings
    // "7".
    if (Stored(section, key, &stored) && stored == value) return;
    IniFileWriteString(path_.c_str(), section, key, value.c_str());
}

void SettingsFile::WriteUtf8(const char* section, const char* key, const std::string& value) const {
    std::vector<char> buffer(kReadBufferSize);
    // The store holds the values of different sections together, so its key carries both names, as
    // in "Paths/Open".
    std::string storeKey = std::string(section) + "/" + key;
    // Only a value the store holds as it is may be left alone.
    std::string stored;
    // The UTF-8 read can also answer from the plain key, so an equal text alone does not prove
    // that the store has the value. The store key is looked up first for that reason.
    if (Stored(kUtf8StoreSection, storeKey.c_str(), &stored) &&
        IniFileGetUtf8Value(path_.c_str(), section, key, buffer.data(), kReadBufferSize, "") && value == buffer.data())
        return;
    IniFilePutUtf8Value(path_.c_str(), section, key, value.c_str());
}
