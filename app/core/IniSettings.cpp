/*
 * Reads and writes typed settings in INI files. The functions for the main file add the path from
 * GetIniPath and call their counterparts for an explicit file, which turn numbers into text and go
 * through IniFileGetString and IniFilePutString to the platform layer. The UTF-8 store looks its
 * values up directly, because it must tell a missing key from an empty value. The main file's path
 * is the state shared between calls: it is found once and then kept under a mutex.
 */
#include "app/core/IniSettings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/FirstStart.h"
#include "app/core/FolderWalks.h"
#include "app/core/PathParts.h"
#include "app/core/UnicodeNames.h"
#include "app/core/Utf8Text.h"
#include "platform/IniFile.h"
#include "platform/LastError.h"
#include "platform/NumberText.h"

namespace {

using mivra::platform::SetLastError;

// Guards iniPath, where an empty text means that the path has not been found yet.
std::mutex iniPathMutex;
char iniPath[kIniPathSize] = "";

// Shared by writer and reader of multi-line texts: the reader's buffer is this plus the
// terminator, so a text cut to the limit fits.
constexpr int kMultilineLimit = 2047;

std::string NativeFileName(const char* file) {
    std::string native;
    if (!NativePathOf(file, native)) WideStringFromUtf8(file);  // raises for a name that is not UTF-8
    return native;
}

// The 0 serves both as an empty length and, in the functions that return bool, as false.
int FailInsufficientBuffer(char* out, int size) {
    if (out && size > 0) out[0] = '\0';
    SetLastError(mivra::platform::ERROR_INSUFFICIENT_BUFFER);
    return 0;
}

std::string FormatInt(int32_t value) {
    return std::to_string(value);
}

// As atol with a 32-bit long: a number beyond the range gives its nearest end.
int32_t ParseInt(const char* text) {
    // strtoll stops at the ends of its own 64-bit range, so the clamp also holds for longer digit
    // strings: "99999999999" gives 2147483647.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

double ParseDouble(const char* text) {
    // Made once and kept for the life of the process; with it the decimal sign is a dot whatever
    // locale the program has set.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, nullptr, cLocale);
}

// Six decimals, as the files have always held them; where six would not
// read back as the same number (a 0.25 mm tool is 0.00984252 in) the
// shortest text that does, so that a value the program wrote comes back
// unchanged after a restart.
std::string FormatDouble(double value) {
    const std::string text = mivra::platform::FixedText(value, 6);
    // NaN never equals itself, so values that are not finite are let through before the comparison
    // can send them on.
    if (!std::isfinite(value) || ParseDouble(text.c_str()) == value) return text;
    char exact[64];
    auto written = std::to_chars(exact, exact + sizeof exact, value, std::chars_format::fixed);
    // Plain decimals of a very small or large number overflow the 64 bytes: 1e-300 needs 302
    // characters. The form without a fixed format may use an exponent and always fits.
    if (written.ec != std::errc()) written = std::to_chars(exact, exact + sizeof exact, value);
    return written.ec == std::errc() ? std::string(exact, written.ptr) : text;
}

// Lower-case digits are refused on purpose: the store is written in upper case, and anything else
// counts as damage.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StoreKeyOf(const char* section, const char* key, std::string& storeKey) {
    std::string ansiSection, ansiKey;
    if (!AnsiFromUtf8(section, ansiSection) || !AnsiFromUtf8(key, ansiKey)) return false;
    storeKey = ansiSection + "/" + ansiKey;
    return true;
}

}  // namespace

// The file name is converted before the buffer is checked, so a name that is not UTF-8 raises even
// when out is null.
int IniFileGetString(const char* section, const char* key, const char* defaultValue, char* out, int size,
                     const char* file) {
    if (out && size > 0) out[0] = '\0';
    std::string native = NativeFileName(file);
    if (!out || size <= 0) return FailInsufficientBuffer(out, size);
    std::string text = mivra::platform::GetPrivateProfileText(section, key, defaultValue, native.c_str());
    bool list = !section || !key;
    // A list carries its closing NUL inside the text, and the length leaves that one out. Keys "A"
    // and "BC" make 6 bytes with their NULs: the result is 5 and the buffer must hold 6. A plain
    // "abc" gives 3 and needs 4.
    size_t length = list ? text.size() - 1 : text.size();
    if (length >= static_cast<size_t>(size)) return FailInsufficientBuffer(out, size);
    std::memcpy(out, text.data(), text.size());
    if (!list) out[text.size()] = '\0';
    return static_cast<int>(length);
}

bool IniFilePutString(const char* section, const char* key, const char* value, const char* file) {
    std::string native = NativeFileName(file);
    if (mivra::platform::WritePrivateProfileString(section, key, value, native.c_str())) return true;
    mivra::platform::SetLastErrorFromErrno();
    return false;
}

IniFileWriteBatch::IniFileWriteBatch(const char* file) : batch_(NativeFileName(file).c_str()) {}

bool IniFileWriteBatch::Commit() {
    if (batch_.Commit()) return true;
    mivra::platform::SetLastErrorFromErrno();
    return false;
}

// False for a missing key with an empty default, for an empty stored value and for one that does
// not fit alike.
bool IniFileReadString(const char* file, const char* section, const char* key, char* out, int size,
                       const char* defaultValue) {
    return IniFileGetString(section, key, defaultValue, out, size, file) > 0;
}

// Returns 1 even when the write fails; callers that need the outcome use IniFilePutString.
int IniFileWriteString(const char* file, const char* section, const char* key, const char* value) {
    IniFilePutString(section, key, value, file);
    return 1;
}

int32_t IniFileReadInt(const char* file, const char* section, const char* key, int32_t defaultValue) {
    char text[kIniNumberBufferSize];
    // The default travels as text and is parsed like a stored value. A stored text of 128 bytes or
    // more leaves the buffer empty, which parses as 0.
    IniFileGetString(section, key, FormatInt(defaultValue).c_str(), text, sizeof text, file);
    return ParseInt(text);
}

int IniFileWriteInt(const char* file, const char* section, const char* key, int32_t value) {
    return IniFileWriteString(file, section, key, FormatInt(value).c_str());
}

double IniFileReadDouble(const char* file, const char* section, const char* key, double defaultValue) {
    char text[kIniNumberBufferSize];
    IniFileGetString(section, key, FormatDouble(defaultValue).c_str(), text, sizeof text, file);
    return ParseDouble(text);
}

bool IniFileFindValue(const char* file, const char* section, const char* key, std::string& value) {
    value.clear();
    return mivra::platform::FindPrivateProfileValue(section, key, NativeFileName(file).c_str(), value);
}

int IniFileWriteDouble(const char* file, const char* section, const char* key, double value) {
    return IniFileWriteString(file, section, key, FormatDouble(value).c_str());
}

// Looks in three places in turn: the store's hex value, the plain ANSI key, the default. A damaged
// stored value ends the search with an error; it does not fall through to the plain key.
bool IniFileGetUtf8Value(const char* file, const char* section, const char* key, char* out, int size,
                         const char* defaultValue) {
    if (!out || size <= 0) {
        SetLastError(mivra::platform::ERROR_INVALID_PARAMETER);
        return false;
    }
    out[0] = '\0';
    if (!defaultValue) defaultValue = "";
    std::string storeKey, ansiSection, ansiKey, native;
    if (!IsValidUtf8(file) || !IsValidUtf8(defaultValue) || !StoreKeyOf(section, key, storeKey) ||
        !AnsiFromUtf8(section, ansiSection) || !AnsiFromUtf8(key, ansiKey)) {
        SetLastError(mivra::platform::ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    // The name was checked above, where a bad one sets the last error; NativeFileName would raise
    // instead.
    NativePathOf(file, native);
    std::string stored;
    if (!mivra::platform::FindPrivateProfileValue(kUtf8StoreSection, storeKey.c_str(), native.c_str(), stored)) {
        std::string plain;
        if (!mivra::platform::FindPrivateProfileValue(ansiSection.c_str(), ansiKey.c_str(), native.c_str(), plain))
            return CopyUtf8Checked(defaultValue, out, size);
        if (plain.size() >= static_cast<size_t>(kUtf8StoreWideBufferSize)) return FailInsufficientBuffer(out, size);
        return CopyUtf8Checked(Utf8FromAnsi(plain).c_str(), out, size);
    }
    if (stored.size() >= static_cast<size_t>(kUtf8StoreWideBufferSize)) return FailInsufficientBuffer(out, size);
    std::string bytes;
    // An odd length is refused before the loop, so reading stored[i + 1] stays inside the text.
    bool valid = stored.size() % 2 == 0;
    for (size_t i = 0; valid && i < stored.size(); i += 2) {
        int high = HexDigit(stored[i]), low = HexDigit(stored[i + 1]);
        // A 00 pair would put a NUL into the text and cut it short, as the bytes are handed on as
        // a C string. "C3A9" gives the two bytes of one accented letter.
        valid = high >= 0 && low >= 0 && (high | low) != 0;
        bytes += static_cast<char>(high * 16 + low);
    }
    if (!valid) {
        SetLastError(kErrorInvalidData);
        return false;
    }
    return CopyUtf8Checked(bytes.c_str(), out, size);
}

// Writes only the store's key and leaves a plain key of the same name as it is; reading prefers
// the store, so the new value wins. An empty value is written as empty text, not null, which would
// delete the key.
bool IniFilePutUtf8Value(const char* file, const char* section, const char* key, const char* value) {
    std::string storeKey;
    if (!IsValidUtf8(file) || !IsValidUtf8(value) || !StoreKeyOf(section, key, storeKey)) {
        SetLastError(mivra::platform::ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (const char* p = value; *p; ++p) {
        unsigned char byte = static_cast<unsigned char>(*p);
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return IniFilePutString(kUtf8StoreSection, storeKey.c_str(), hex.c_str(), file);
}

bool IniReadString(const char* section, const char* key, char* out, int size, const char* defaultValue) {
    return IniFileReadString(GetIniPath(), section, key, out, size, defaultValue);
}
int IniWriteString(const char* section, const char* key, const char* value) {
    return IniFileWriteString(GetIniPath(), section, key, value);
}
int32_t IniReadInt(const char* section, const char* key, int32_t defaultValue) {
    return IniFileReadInt(GetIniPath(), section, key, defaultValue);
}
int IniWriteInt(const char* section, const char* key, int32_t value) {
    return IniFileWriteInt(GetIniPath(), section, key, value);
}
double IniReadDouble(const char* section, const char* key, double defaultValue) {
    return IniFileReadDouble(GetIniPath(), section, key, defaultValue);
}
int IniWriteDouble(const char* section, const char* key, double value) {
    return IniFileWriteDouble(GetIniPath(), section, key, value);
}
bool IniReadUtf8String(const char* section, const char* key, char* out, int size, const char* defaultValue) {
    // A size of 0 or less fails before the path is looked up and without setting the last error.
    return size > 0 && IniFileGetUtf8Value(GetIniPath(), section, key, out, size, defaultValue);
}
bool IniWriteUtf8String(const char* section, const char* key, const char* value) {
    return IniFilePutUtf8Value(GetIniPath(), section, key, value);
}

bool SettingsReadString(const char* key, char* out, int size, const char* defaultValue) {
    return IniReadString(kMainSection, key, out, size, defaultValue);
}
int SettingsWriteString(const char* key, const char* value) {
    return IniWriteString(kMainSection, key, value);
}
int32_t SettingsReadInt(const char* key, int32_t defaultValue) {
    return IniReadInt(kMainSection, key, defaultValue);
}
int SettingsWriteInt(const char* key, int32_t value) {
    return IniWriteInt(kMainSection, key, value);
}

int WriteIniMultilineText(const char* section, const char* key, const char* text) {
    // strnlen looks at no more than the limit, so a longer text is cut there, and null is stored
    // as an empty value.
    std::string value(text ? text : "", text ? strnlen(text, kMultilineLimit) : 0);
    for (char& c : value) {
        // A real line break would end the value in a file read line by line. Each break byte is
        // replaced by one byte, so the length stays within the limit.
        if (c == '\r') c = 31;
        if (c == '\n') c = 30;
    }
    IniWriteString(section, key, value.c_str());
    return 1;
}

bool ReadIniMultilineText(const char* section, const char* key, char* out, int size, const char* defaultValue) {
    if (!out || size <= 0) return false;
    char value[kMultilineLimit + 1];
    IniReadString(section, key, value, sizeof value, defaultValue);
    int length = 0;
    // A text longer than the caller's buffer is cut to size - 1 bytes here, whereas
    // IniFileGetString would return it empty.
    for (; value[length] && length < size - 1; ++length) {
        char c = value[length];
        out[length] = c == 31 ? '\r' : c == 30 ? '\n' : c;
    }
    out[length] = '\0';
    return length > 0;
}

// The mutex is not recursive, so nothing called while the path is being found may ask for it
// again. The result points to the shared buffer and must not be freed.
const char* GetIniPath() {
    std::lock_guard<std::mutex> lock(iniPathMutex);
    if (iniPath[0]) return iniPath;
    char path[kIniPathSize] = "";
    if (UacMode && ProgramUnderProgramFiles()) {
        GetDataPath(path, sizeof path, kMainSettingsFileName);
    } else {
        GetProgramPath(path, sizeof path, kMainSettingsFileName);
        std::string beside = FindPathIgnoringCase(path);
        CopyUtf8Text(path, beside.c_str(), sizeof path);
        // The write test decides only for a file beside the program; the branch above goes to the
        // data folder without one.
        if (FileWriteTestFails(path)) GetDataPath(path, sizeof path, kMainSettingsFileName);
    }
    uint32_t attributes = Utf8GetFileAttributes(path);
    // A missing file is ruled out first, since the invalid value has all bits set and would pass
    // as read-only. Setting the archive attribute alone replaces the whole set and so drops
    // read-only.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        Utf8SetFileAttributes(path, FILE_ATTRIBUTE_ARCHIVE);
    DebugPrintf("INI path: \"%s\"\n", path);
    // Stored only when complete: if a step above raises, iniPath stays empty and the next call
    // searches again.
    std::memcpy(iniPath, path, sizeof iniPath);
    return iniPath;
}

// Empties the buffer in place, so a pointer obtained earlier from GetIniPath then reads as an
// empty text until the path is found again.
void ResetIniPathForTesting() {
    std::lock_guard<std::mutex> lock(iniPathMutex);
    iniPath[0] = '\0';
}
