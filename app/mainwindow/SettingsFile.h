#pragma once
// Typed access to one settings file in the INI format, over the settings
// accessors, with the conventions of the main settings: every read takes a
// default for a missing key, a text longer than its buffer is cut (not
// emptied), a double that is not a finite number reads as 0, and a write
// that would store what the file already holds is left out (outside a batch,
// every write replaces the whole file).  Writes report nothing.

#include <string>

class SettingsFile {
public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    int ReadInt(const char* section, const char* key, int defaultValue) const;
    // Any non-zero integer reads as true.
    bool ReadBool(const char* section, const char* key, bool defaultValue) const;
    double ReadDouble(const char* section, const char* key, double defaultValue) const;
    // ANSI text, at most size - 1 bytes.
    std::string ReadText(const char* section, const char* key, const char* defaultValue, int size) const;
    // UTF-8 text from the value store (or the plain key, or the default),
    // cut at a character boundary to at most size - 1 bytes; a damaged store
    // value reads as empty.
    std::string ReadUtf8(const char* section, const char* key, const char* defaultValue, int size) const;

    void WriteInt(const char* section, const char* key, int value) const;
    void WriteDouble(const char* section, const char* key, double value) const;
    void WriteText(const char* section, const char* key, const std::string& value) const;
    void WriteUtf8(const char* section, const char* key, const std::string& value) const;

private:
    // The value as the file holds it, or nothing when the key is missing.
    bool Stored(const char* section, const char* key, std::string* value) const;

    std::string path_;
};
