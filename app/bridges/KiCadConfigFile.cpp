/*
 * Checks whether the KiCad settings file has its API server switched on, and switches it on by a
 * minimal edit of the bytes. A file is read whole into memory, then a recursive-descent scan
 * accepts or refuses it and notes byte offsets instead of building a tree. The query takes its
 * answer from those notes, while the edit uses the offsets to replace or insert text. The edited
 * text is scanned again before the disk is touched; then a backup of the old bytes is found or
 * made, and last the file is replaced. Failures come back as false with a message.
 */
#include "app/bridges/KiCadConfigFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/AtomicFileWrite.h"

namespace torvane::kicad {

namespace {

constexpr const char* kCannotRead = "Cannot read the KiCad configuration file.";
constexpr const char* kMalformed = "The KiCad configuration file contains malformed JSON.";
constexpr const char* kUnexpectedApi = "The KiCad API configuration has an unexpected format.";
// Shared by DatedBackupPath, which writes it into backup names, and BackupHolding, which searches
// for it; both must agree, or backups of stopped runs are not found again.
constexpr const char* kBackupInfix = ".before-lon-vex-";
// Backup names resolve to one second, so runs within the same second collide. WriteNewFileWhole
// tries the plain name, then "-2" up to "-100", and then gives up.
constexpr int kMaxBackupsASecond = 100;

bool IsJsonWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The message of the first check that the scanned bytes fail, or null.
const char* RefusalOf(ConfigScanner& scanner) {
    // The scan has to run first, since it sets the flags that the next check reads. A document
    // without "api" passes both checks.
    if (!scanner.ScanDocument()) return kMalformed;
    if (scanner.ApiFound && !scanner.ApiIsObject) return kUnexpectedApi;
    return nullptr;
}

// Writes the bytes whole into a new temporary file beside `name`, with the
// permission bits of `modeOf`, and links it to `name`, else (a name another
// file holds) to `name` + "-2", "-3", ...; the temporary file goes again.  A
// kill leaves either no backup or a whole one, and at most a temporary file
// that the next run removes.
bool WriteNewFileWhole(const std::string& name, const std::string& bytes, const std::string& modeOf,
                       std::string& written) {
    struct stat original {};
    // When the file to copy the mode from cannot be examined, the backup is readable by its owner
    // alone.
    const mode_t mode = ::stat(modeOf.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0600;
    const std::string temporary = mivra::platform::TemporarySiblingName(name);
    // O_EXCL and O_NOFOLLOW make the open fail on a name that already exists, a symbolic link
    // included, so no other file is written through it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`. An interrupted call
    // is repeated; any other error, or no progress, leaves `done` short and so fails the check
    // below.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // fsync comes before link, so the bytes are flushed before the backup name appears.
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    // close and unlink may change errno, and the caller puts it in its message; the value is kept
    // here and restored at the end.
    int savedErrno = errno;
    ::close(fd);
    for (int number = 1; ok && number <= kMaxBackupsASecond; ++number) {
        const std::string candidate = number == 1 ? name : name + "-" + std::to_string(number);
        // link fails with EEXIST on a taken name, where rename would overwrite the file there.
        // That makes testing and claiming a name one step, even with another process at work.
        if (::link(temporary.c_str(), candidate.c_str()) == 0) {
            written = candidate;
            break;
        }
        // A taken name leads to the next number; any other error ends the loop, and so does a
        // collision on the last number.
        ok = errno == EEXIST && number < kMaxBackupsASecond;
        savedErrno = errno;
    }
    ::unlink(temporary.c_str());
    errno = savedErrno;
    return ok;
}

// An earlier backup of `path` that holds exactly `bytes`: what a run that
// was stopped after its backup left; empty when there is none.
std::string BackupHolding(const std::string& path, const std::string& bytes) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // For "/cfg/kicad_common.json" the folder is "/cfg" and the prefix
    // "kicad_common.json.before-lon-vex-"; a path without a slash is searched for in ".".
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + kBackupInfix;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return "";
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || name.find(".~") != std::string::npos) continue;
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        std::string held;
        // lstat does not follow links, so a symbolic link with a matching name is not taken for a
        // backup. Comparing sizes first avoids reading files that cannot match.
        if (::lstat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<size_t>(st.st_size) == bytes.size() && ReadConfigurationBytes(candidate, held) &&
            held == bytes) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

// Text is a reference, so the string must outlive the scanner and stay unchanged while offsets are
// in use. A UTF-8 byte-order mark is stepped over but still counted, so offsets fit the full
// string and edits leave the mark in place.
ConfigScanner::ConfigScanner(const std::string& text) : Text(text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        Position = 3;
    }
}

// Good for one call per scanner, because Position is not set back: after a successful scan it
// stands at the end of the text.
bool ConfigScanner::ScanDocument() {
    // This limit also keeps each offset within int32_t, which the casts below rely on.
    if (Text.size() > kMaxConfigurationBytes) return false;
    SkipWhitespace();
    if (Position >= static_cast<int32_t>(Text.size()) || Text[Position] != '{') return false;
    if (!ParseObject(true, false)) return false;
    SkipWhitespace();
    // Anything but white space after the closing brace refuses the document.
    return Position == static_cast<int32_t>(Text.size()) && Valid;
}

void ConfigScanner::SkipWhitespace() {
    while (Position < static_cast<int32_t>(Text.size()) && IsJsonWhitespace(Text[Position])) ++Position;
}

// Expects Position on the opening brace and leaves it just past the closing one. `topLevel` and
// `api` choose which offsets are recorded; an object with neither set is checked for syntax and
// leaves no offsets.
bool ConfigScanner::ParseObject(bool topLevel, bool api) {
    const int32_t size = static_cast<int32_t>(Text.size());
    if (Position >= size || Text[Position] != '{') return false;
    // Objects and arrays share this counter, which bounds the recursion and so the stack. Failure
    // paths do not count back down, as a failure ends the whole scan.
    if (++depth_ > kMaxConfigNestingDepth) return false;
    ++Position;
    SkipWhitespace();
    int32_t members = 0;
    if (Position < size && Text[Position] == '}') {
        // An empty object closes at once.
    } else {
        for (;;) {
            SkipWhitespace();
            std::string key;
            if (!ParseString(&key)) return false;
            SkipWhitespace();
            if (Position >= size || Text[Position] != ':') return false;
            ++Position;
            SkipWhitespace();
            bool ok = false;
            if (topLevel && key == "api") {
                // KiCad's reader keeps the last of repeated members, so only
                // the last "api" member counts: what an earlier one held is
                // forgotten.
                ApiFound = true;
                // A value of another type does not stop the scan; RefusalOf reports it afterwards,
                // so broken syntax further on takes precedence.
                ApiIsObject = Position < size && Text[Position] == '{';
                EnableServerFound = false;
                EnableServerOn = false;
                EnableServerValueStart = EnableServerValueEnd = 0;
                ApiClosePosition = ApiMemberCount = 0;
                // Passing true lets the object directly under "api" look for "enable_server".
                // Deeper objects get false, so the same key further down is ignored.
                ok = ParseValue(true);
            } else if (api && key == "enable_server") {
                ok = ParseEnableServerValue();
            } else {
                ok = ParseValue(false);
            }
            if (!ok) return false;
            ++members;
            SkipWhitespace();
            if (Position >= size) return false;
            if (Text[Position] == ',') {
                // The loop now demands another key, so a comma straight before the closing brace
                // is refused.
                ++Position;
                continue;
            }
            if (Text[Position] == '}') break;
            return false;
        }
    }
    // Both the empty and the filled object arrive here with Position on the closing brace, the
    // place where a new member can be inserted. The member count tells whether that needs a comma
    // first.
    if (topLevel) {
        TopClosePosition = Position;
        TopMemberCount = members;
    } else if (api) {
        ApiClosePosition = Position;
        ApiMemberCount = members;
    }
    ++Position;
    --depth_;
    return true;
}

// Accepts the two boolean literals and fails the scan on anything else. In
// {"api":{"enable_server":false}} the value starts at 24 and ends at 29, one past its last letter.
// A repeated key overwrites these offsets, so the last one counts.
bool ConfigScanner::ParseEnableServerValue() {
    EnableServerFound = true;
    EnableServerValueStart = Position;
    if (Text.compare(Position, 4, "true") == 0) {
        EnableServerOn = true;
        Position += 4;
    } else if (Text.compare(Position, 5, "false") == 0) {
        EnableServerOn = false;
        Position += 5;
    } else {
        return false;
    }
    EnableServerValueEnd = Position;
    return true;
}

// Chooses the parser by the first byte. `api` is handed on to an object alone; inside an array it
// is dropped.
bool ConfigScanner::ParseValue(bool api) {
    SkipWhitespace();
    if (Position >= static_cast<int32_t>(Text.size())) return false;
    switch (Text[Position]) {
        case '{':
            return ParseObject(false, api);
        case '[':
            return ParseArray();
        case '"':
            return ParseString(nullptr);
        default:
            break;
    }
    for (const char* literal : {"true", "false", "null"}) {
        const std::string_view word(literal);
        // Near the end of the text compare sees fewer characters and reports a mismatch, so it
        // does not read past the end. Letters trailing a literal, as in "trueish", are refused by
        // the caller, which expects a comma or a closing bracket.
        if (Text.compare(Position, word.size(), word) == 0) {
            Position += static_cast<int32_t>(word.size());
            return true;
        }
    }
    return ParseNumber();
}

bool ConfigScanner::ParseArray() {
    const int32_t size = static_cast<int32_t>(Text.size());
    if (Position >= size || Text[Position] != '[') return false;
    if (++depth_ > kMaxConfigNestingDepth) return false;
    ++Position;
    SkipWhitespace();
    if (Position < size && Text[Position] == ']') {
        ++Position;
        --depth_;
        return true;
    }
    for (;;) {
        if (!ParseValue(false)) return false;
        SkipWhitespace();
        if (Position >= size) return false;
        if (Text[Position] == ',') {
            ++Position;
            SkipWhitespace();
            if (Position < size && Text[Position] == ']') return false;
            continue;
        }
        if (Text[Position] == ']') break;
        return false;
    }
    ++Position;
    --depth_;
    return true;
}

// Applies the same checks with or without `decoded`; keys are collected for comparison, string
// values are merely passed over.
bool ConfigScanner::ParseString(std::string* decoded) {
    const int32_t size = static_cast<int32_t>(Text.size());
    if (decoded) decoded->clear();
    if (Position >= size || Text[Position] != '"') return false;
    ++Position;
    while (Position < size) {
        const char c = Text[Position];
        // Raw control characters must be escaped in JSON. The cast matters where char is signed:
        // UTF-8 bytes from 0x80 up would otherwise be negative and be refused.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c == '"') {
            ++Position;
            return true;
        }
        if (c != '\\') {
            if (decoded) *decoded += c;
            ++Position;
            continue;
        }
        if (Position + 1 >= size) return false;
        const char escaped = Text[Position + 1];
        Position += 2;
        char plain = escaped;
        switch (escaped) {
            case '"':
            case '/':
            case '\\':
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
                // The code point is not decoded: an escaped key never equals
                // a plain one.
                if (Position + 4 > size) return false;
                for (int i = 0; i < 4; ++i) {
                    if (!IsHexDigit(Text[Position + i])) return false;
                }
                Position += 4;
                plain = '?';
                break;
            default:
                return false;
        }
        if (decoded) *decoded += plain;
    }
    // The text ended before the closing quote.
    return false;
}

bool ConfigScanner::ParseNumber() {
    const int32_t size = static_cast<int32_t>(Text.size());
    const int32_t start = Position;
    if (Position < size && Text[Position] == '-') ++Position;
    while (Position < size && IsDigit(Text[Position])) ++Position;
    if (Position < size && Text[Position] == '.') {
        ++Position;
        while (Position < size && IsDigit(Text[Position])) ++Position;
    }
    if (Position < size && (Text[Position] == 'e' || Text[Position] == 'E')) {
        ++Position;
        if (Position < size && (Text[Position] == '+' || Text[Position] == '-')) ++Position;
        while (Position < size && IsDigit(Text[Position])) ++Position;
    }
    // ParseValue sends whatever it did not recognise here. A byte such as 'x' moves Position
    // nowhere, and that is how unknown values are refused.
    return Position > start;
}

bool ReadConfigurationBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Examining the open descriptor instead of the path ties the type and size checks to the very
    // file being read, even if the path is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<unsigned long long>(st.st_size) <= kMaxConfigurationBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // A file that shrank during the read counts as a failure, so a partial text does not reach
        // the scanner. An empty file is read successfully and refused later by the scan.
        ok = got == bytes.size();
    }
    ::close(fd);
    if (!ok) bytes.clear();
    return ok;
}

std::string WithWin32Error(const std::string& text) {
    // Takes errno as it stands, so call this directly after the failure, before other system
    // calls.
    return text + std::to_string(static_cast<unsigned long>(errno));
}

std::string DatedBackupPath(const std::string& path, time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char suffix[64];
    // The infix has 16 characters and the date and time 15 with their hyphen, well within the
    // buffer. tm_year counts from 1900 and tm_mon from 0, hence the additions.
    std::snprintf(suffix, sizeof suffix, "%s%04u%02u%02u-%02u%02u%02u", kBackupInfix,
                  static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                  static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                  static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
    return path + suffix;
}

std::string DatedBackupPath(const std::string& path) {
    return DatedBackupPath(path, ::time(nullptr));
}

bool ReadApiServerState(const std::string& path, bool& enabled, bool& present, std::string& message) {
    enabled = false;
    present = false;
    message.clear();
    std::string bytes;
    if (!ReadConfigurationBytes(path, bytes)) {
        message = kCannotRead;
        return false;
    }
    ConfigScanner scanner(bytes);
    if (const char* refusal = RefusalOf(scanner)) {
        message = refusal;
        return false;
    }
    // A missing "api" or "enable_server" is no failure: the result is true with both flags false.
    present = scanner.EnableServerFound;
    enabled = scanner.EnableServerFound && scanner.EnableServerOn;
    return true;
}

bool EnableApiServerInFile(const std::string& path, std::string& backupPath, std::string& message) {
    backupPath.clear();
    message.clear();
    std::string bytes;
    if (!ReadConfigurationBytes(path, bytes)) {
        message = kCannotRead;
        return false;
    }
    ConfigScanner scanner(bytes);
    if (const char* refusal = RefusalOf(scanner)) {
        message = refusal;
        return false;
    }
    // Already on: the file is not touched and the empty `backupPath` tells the caller so.
    if (scanner.EnableServerFound && scanner.EnableServerOn) return true;

    std::string edited = bytes;
    // One of three edits, by what the scan found: overwrite the value, add a member to "api", or
    // add "api" itself. In the example with the value at 24 to 29, five bytes become "true".
    if (scanner.EnableServerFound) {
        edited.replace(scanner.EnableServerValueStart, scanner.EnableServerValueEnd - scanner.EnableServerValueStart,
                       "true");
    } else if (scanner.ApiFound) {
        const std::string member = "\n    \"enable_server\": true\n  ";
        edited.insert(scanner.ApiClosePosition, scanner.ApiMemberCount != 0 ? "," + member : member);
    } else {
        const std::string member = "\n  \"api\": {\n    \"enable_server\": true\n  }\n";
        // Inserted before the last brace: {"a":1} has one member and its brace at 6, so a comma
        // goes in first, while {} takes the member without one.
        edited.insert(scanner.TopClosePosition, scanner.TopMemberCount != 0 ? "," + member : member);
    }

    ConfigScanner check(edited);
    // The result must pass the same scan and read as switched on before anything is written. This
    // also stops an edit that would push the text over the size limit.
    if (!check.ScanDocument() || !check.EnableServerFound || !check.EnableServerOn) {
        message = "Internal error while updating the KiCad configuration.";
        return false;
    }

    // A run stopped after its backup left the one of these very bytes.
    backupPath = BackupHolding(path, bytes);
    // Without a backup the file is not replaced. Reusing a matching one keeps repeated attempts
    // from piling up copies of the same bytes.
    if (backupPath.empty() && !WriteNewFileWhole(DatedBackupPath(path), bytes, path, backupPath)) {
        message = WithWin32Error("Cannot back up the KiCad configuration. Win32 error: ");
        backupPath.clear();
        return false;
    }
    const mivra::platform::ReplaceResult replaced =
        mivra::platform::ReplaceFileContents(path, edited.data(), edited.size(), mivra::platform::TargetLink::Follow);
    if (replaced == mivra::platform::ReplaceResult::NotCreated) {
        message = WithWin32Error("Cannot write the temporary KiCad configuration. Win32 error: ");
        return false;
    }
    // From here on the backup exists, so `backupPath` stays set although the call fails; a later
    // attempt on the same bytes can find that backup again.
    if (replaced != mivra::platform::ReplaceResult::Replaced) {
        message = WithWin32Error("Cannot replace the KiCad configuration. Win32 error: ");
        return false;
    }
    return true;
}

}  // namespace torvane::kicad
