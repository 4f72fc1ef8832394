#pragma once
// Typed access to one settings file in the INI format: integers written as
// "%i" and read like atol, doubles written with six decimals and read like
// strtod (both independent of the locale), texts in the ANSI code page, and
// UTF-8 texts kept in the value store section "Mivra.UTF8Paths.v1" under
// "<section>/<key>" as upper-case hexadecimal byte pairs.  Every read takes a
// default for a missing key; writes report nothing.

#include <string>

class SettingsFile {
public:
    static constexpr const char* kUtf8StoreSection = "Mivra.UTF8Paths.v1";

    explicit SettingsFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    int ReadInt(const char* section, const char* key, int defaultValue) const;
    // Any non-zero integer reads as true.
    bool ReadBool(const char* section, const char* key, bool defaultValue) const;
    // A value that is not a finite number reads as 0, as text without digits.
    double ReadDouble(const char* section, const char* key, double defaultValue) const;
    // At most size - 1 bytes; longer values are cut.
    std::string ReadText(const char* section, const char* key, const char* defaultValue, int size) const;
    // A UTF-8 text from the value store; without a store entry the plain key
    // (ANSI) or the default.  A damaged store value reads as empty.  Cut at a
    // character boundary to at most size - 1 bytes.
    std::string ReadUtf8(const char* section, const char* key, const char* defaultValue, int size) const;

    void WriteInt(const char* section, const char* key, int value) const;
    void WriteDouble(const char* section, const char* key, double value) const;
    void WriteText(const char* section, const char* key, const std::string& value) const;
    // Writes the store entry only; the plain key is left alone.
    void WriteUtf8(const char* section, const char* key, const std::string& value) const;

    // The parsers on their own: atol and strtod rules without the locale.
    static int ParseInt(const std::string& text);
    static double ParseDouble(const std::string& text);
    static std::string FormatDouble(double value);

private:
    void WriteValue(const char* section, const char* key, const std::string& value) const;

    std::string path_;
};
