/*
 * Appends time-stamped lines to size-limited log files and works out the folder for per-user
 * state. AppendLogLine creates the log's folder, puts the local time before the text and hands
 * both to AppendUtf8Line, which cuts, locks and writes. Logging reports no failure to its caller:
 * a line that cannot be written is dropped.
 */
#include "bridgecommon/BridgeLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/Environment.h"

namespace bridge_util {

namespace {

// The byte length of the first `units` UTF-16 units of UTF-8 text; a
// character that would be split is left out whole.
size_t PrefixOfUnits(std::string_view text, size_t units) {
    size_t at = 0;
    size_t counted = 0;
    while (at < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        // A stray continuation byte counts as one byte and one unit, so the loop always advances.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        size_t width = length == 4 ? 2 : 1;
        // Four-byte characters take two units: with a limit of 3, "ab" followed by one of them
        // stops after "ab" and returns 2.
        if (counted + width > units) break;
        counted += width;
        at += std::min(length, text.size() - at);
    }
    return at;
}

}  // namespace

void AppendUtf8Line(const std::string& file, std::string_view text) {
    std::string line(text.substr(0, PrefixOfUnits(text, kMaxLogLineUnits)));
    line += "\r\n";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // One writer at a time, as the Windows share mode allows; a second one
    // loses its line rather than waiting.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    struct stat st {};
    // The size is read only once the lock is held, so writers using this function cannot pick the
    // same offset.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        off_t at = st.st_size;
        // A full log is emptied, not rotated, and the new line becomes its first.
        if (static_cast<size_t>(st.st_size) + line.size() > kMaxLogBytes) {
            if (ftruncate(fd, 0) == 0) at = 0;
        }
        if (pwrite(fd, line.data(), line.size(), at) < 0) {
            // Nothing to report: the line is lost.
        }
    }
    close(fd);
}

std::string BridgeStateFolder(const std::string& relative) {
    std::string base;
    const char* state = mivra::platform::EnvironmentValue("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = mivra::platform::EnvironmentValue("HOME");
        // Relative values are refused, as they would depend on the current directory; callers must
        // handle the empty result.
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.local/state";
    }
    return relative.empty() ? base : base + "/" + relative;
}

std::string LogStamp(const std::tm& t) {
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    std::snprintf(text, sizeof text, "[%04u-%02u-%02u %02u:%02u:%02u] ", unsigned(t.tm_year + 1900),
                  unsigned(t.tm_mon + 1), unsigned(t.tm_mday), unsigned(t.tm_hour), unsigned(t.tm_min),
                  unsigned(t.tm_sec));
    return text;
}

void AppendLogLine(const std::string& file, std::string_view text) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return;
    AppendUtf8Line(file, LogStamp(local) + std::string(text));
}

}  // namespace bridge_util
