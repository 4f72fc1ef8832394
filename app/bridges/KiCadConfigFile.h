#pragma once
// KiCad's common settings file, kicad_common.json: whether its API server is
// switched on ("api" → "enable_server": true), and switching it on by the
// smallest edit of the file's bytes.  Everything else in the file (member
// order, white space, line ends, the written form of numbers and strings, a
// byte-order mark) stays byte for byte.  The file is examined by a scanner of
// its own that records where the members of interest and the closing braces
// lie and keeps no values; objects and arrays nested deeper than
// kMaxConfigNestingDepth make the file malformed.

#include <cstdint>
#include <ctime>
#include <string>

namespace torvane::kicad {

constexpr size_t kMaxConfigurationBytes = 16 * 1024 * 1024;
constexpr int kMaxConfigNestingDepth = 512;

// The state of one scan of a byte string.  Repeated members count as KiCad's
// own reader takes them, the last one winning: with a repeated top-level
// "api" member only the last one's object, members and "enable_server"
// count, and within it the last "enable_server".
struct ConfigScanner {
    explicit ConfigScanner(const std::string& text);

    // Scans the whole text as one document; false when it is refused.
    bool ScanDocument();

    const std::string& Text;
    int32_t Position = 0;
    bool Valid = true;
    bool ApiFound = false;
    bool ApiIsObject = false;
    bool EnableServerFound = false;
    bool EnableServerOn = false;
    int32_t EnableServerValueStart = 0;
    int32_t EnableServerValueEnd = 0;
    int32_t ApiClosePosition = 0;
    int32_t ApiMemberCount = 0;
    int32_t TopClosePosition = 0;
    int32_t TopMemberCount = 0;

    void SkipWhitespace();
    bool ParseObject(bool topLevel, bool api);
    bool ParseValue(bool api);
    bool ParseArray();
    // The decoded bytes go to `decoded` unless it is null.
    bool ParseString(std::string* decoded);

private:
    bool ParseNumber();
    bool ParseEnableServerValue();
    int depth_ = 0;
};

// True when the file was read and accepted: `enabled` tells whether
// "enable_server" is true in the "api" object, `present` whether it is there
// at all.  False with the message of the failure; both flags and the message
// are cleared first.
bool ReadApiServerState(const std::string& path, bool& enabled, bool& present, std::string& message);

// True when the file has the API server switched on afterwards; `backupPath`
// names the backup of the old bytes when the file was rewritten (empty when
// nothing had to change): an earlier backup that holds these very bytes (a
// run stopped after it), else a new dated one, made whole before its name
// appears; a dated name another file holds gets "-2", "-3", ....  False with
// a message; the file is then unchanged.
bool EnableApiServerInFile(const std::string& path, std::string& backupPath, std::string& message);

// A whole file of at most kMaxConfigurationBytes.
bool ReadConfigurationBytes(const std::string& path, std::string& bytes);

// The text followed by the thread's last system error number.
std::string WithWin32Error(const std::string& text);

// The path followed by ".before-lon-vex-YYYYMMDD-HHMMSS" in local time.
std::string DatedBackupPath(const std::string& path, time_t when);
std::string DatedBackupPath(const std::string& path);

}  // namespace torvane::kicad
