#pragma once
// Typed access to settings files: the main settings file "Mivra.INI" (its
// main section "SettingsVRKE") and any other file of the same format.
// Sections, keys and string values are texts in the ANSI code page; file
// names are UTF-8.  Paths and other texts that need all of Unicode go
// through the UTF-8 value store: the section "Mivra.UTF8Paths.v1" of the
// same file, key "<section>/<key>", value the UTF-8 bytes as upper-case hex
// pairs (an empty text is an empty value).
//
// Numbers are written locale-free: integers as "%i", doubles as "%f" (six
// decimals, a dot).  A number is read as the leading numeric part of its
// text ("12abc" gives 12, text that is no number gives 0); an integer
// beyond the 32-bit range gives the nearest end of the range.  A value too long
// for the caller's buffer reads as empty, not as the default, and numbers
// then read 0.

#include <cstdint>
#include <string>

#include "platform/IniFile.h"

constexpr const char* kMainSettingsFileName = "Mivra.INI";
constexpr const char* kMainSection = "SettingsVRKE";
constexpr const char* kUtf8StoreSection = "Mivra.UTF8Paths.v1";
constexpr int kIniPathSize = 1008;
constexpr int kIniNumberBufferSize = 128;
constexpr int kUtf8StoreWideBufferSize = 262145;
constexpr uint32_t kErrorInvalidData = 13;  // ERROR_INVALID_DATA

// Core access to an explicit file.  Returns the length of the result, or 0
// with ERROR_INSUFFICIENT_BUFFER when the output is null, has size 0, or the
// value does not fit (the output stays empty).  A null section lists every
// section name, a null key every key of the section, each followed by a NUL
// and the list by a second NUL.  Raises EConvertError "Invalid UTF-8 file
// name" when the file name is not UTF-8.
int IniFileGetString(const char* section, const char* key, const char* defaultValue, char* out, int size,
                     const char* file);
// A null value deletes the key, a null key the section; the write's success.
bool IniFilePutString(const char* section, const char* key, const char* value, const char* file);

bool IniFileReadString(const char* file, const char* section, const char* key, char* out, int size,
                       const char* defaultValue);
int IniFileWriteString(const char* file, const char* section, const char* key, const char* value);
int32_t IniFileReadInt(const char* file, const char* section, const char* key, int32_t defaultValue);
int IniFileWriteInt(const char* file, const char* section, const char* key, int32_t value);
double IniFileReadDouble(const char* file, const char* section, const char* key, double defaultValue);
// A value as the file holds it (blanks and one pair of quotes around it
// dropped), whatever it is; false when the file, the section or the key is
// missing.
bool IniFileFindValue(const char* file, const char* section, const char* key, std::string& value);
int IniFileWriteDouble(const char* file, const char* section, const char* key, double value);

// Groups the accesses to one settings file (UTF-8 name) of one operation:
// its writes reach the file in one replacement when the batch commits or
// ends, and its reads are served from the document in memory (see
// mivra::platform::IniWriteBatch).  Batches of one file nest.
class IniFileWriteBatch {
public:
    explicit IniFileWriteBatch(const char* file);

    // False when the file could not be replaced: it stays as it was, the
    // batch's writes are dropped, and the last error tells why.
    bool Commit();

private:
    mivra::platform::IniWriteBatch batch_;
};

// The UTF-8 value store of an explicit file.  Reading falls back to the
// plain key of the section and then to the default; a damaged stored value
// (odd length, lower-case or other non-hex digits, a 00 pair, invalid
// UTF-8) fails with ERROR_INVALID_DATA and an empty output.
bool IniFileGetUtf8Value(const char* file, const char* section, const char* key, char* out, int size,
                         const char* defaultValue);
bool IniFilePutUtf8Value(const char* file, const char* section, const char* key, const char* value);

// The same for the main settings file.
bool IniReadString(const char* section, const char* key, char* out, int size, const char* defaultValue);
int IniWriteString(const char* section, const char* key, const char* value);
int32_t IniReadInt(const char* section, const char* key, int32_t defaultValue);
int IniWriteInt(const char* section, const char* key, int32_t value);
double IniReadDouble(const char* section, const char* key, double defaultValue);
int IniWriteDouble(const char* section, const char* key, double value);
bool IniReadUtf8String(const char* section, const char* key, char* out, int size, const char* defaultValue);
bool IniWriteUtf8String(const char* section, const char* key, const char* value);

// The main section.
bool SettingsReadString(const char* key, char* out, int size, const char* defaultValue);
int SettingsWriteString(const char* key, const char* value);
int32_t SettingsReadInt(const char* key, int32_t defaultValue);
int SettingsWriteInt(const char* key, int32_t value);

// Texts of several lines in one value of the main settings file: at most
// 2,047 characters, CR stored as byte 31 and LF as byte 30.
int WriteIniMultilineText(const char* section, const char* key, const char* text);
bool ReadIniMultilineText(const char* section, const char* key, char* out, int size, const char* defaultValue);

// The full path of the main settings file, found on the first call: the
// per-user data folder in UAC mode when the program is installed for
// everyone, else beside the program, or the data folder when the program's
// folder fails the write test.  A read-only file is made writable.  Logs
// "INI path: \"%s\"".
const char* GetIniPath();

// Test hook: forgets the main settings file's path.
void ResetIniPathForTesting();
