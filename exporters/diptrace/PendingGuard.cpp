/*
 * Keeps one small record on disk from just before native work starts until its output is validated
 * or a recovery ends it. The record is created exclusively, flushed, read back with a size limit,
 * and cleared by moving it into the run folder it names, after a comparison with what the caller
 * expects. Recovery takes that same path once the recorded process is gone. The last part takes
 * the document path from the editor's caption and checks that it is an existing file with a write
 * bit.
 */
#include "exporters/diptrace/PendingGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/ProcessIdentity.h"

namespace diptrace_bridge {
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxGuardBytes = 65536;
const char* const kUnreadable = "Pending guard is unreadable; manual review is required.";

// On Linux std::filesystem takes a backslash for an ordinary character, so without this "runs\a"
// would be one path element and never equal "runs/a".
std::string Normalised(const std::string& path) {
    std::string text = path;
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

template <typename Number>
bool ReadNumber(const std::string& bytes, size_t& at, Number& value) {
    while (at < bytes.size() && IsSpace(bytes[at])) ++at;
    // from_chars skips no white space, hence the loop above. It also reports a number too large
    // for the type, so a process id of 4294967296 is refused, not wrapped to 0.
    auto [end, error] = std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), value);
    if (error != std::errc()) return false;
    at = static_cast<size_t>(end - bytes.data());
    return true;
}

}  // namespace

std::string FormatPendingGuard(const PendingGuard& guard) {
    return std::to_string(guard.Pid) + " " + std::to_string(guard.Stamp) + "\n" + guard.Run + "\n";
}

bool ParsePendingGuard(const std::string& bytes, PendingGuard& guard) {
    size_t at = 0;
    // Starts from an empty record so that no field of an earlier guard survives. After a false
    // return it may be partly filled.
    guard = PendingGuard{};
    if (!ReadNumber(bytes, at, guard.Pid) || !ReadNumber(bytes, at, guard.Stamp)) return false;
    // At most two characters up to and including a line feed.
    for (int skipped = 0; skipped < 2 && at < bytes.size(); ++skipped)
        if (bytes[at++] == '\n') break;
    // In "42 900\n/runs/a\n" the numbers end at index 6, the line feed moves `at` to 7, and Run
    // becomes "/runs/a". The loop above allows two characters so that CR LF passes too.
    size_t end = bytes.find('\n', at);
    guard.Run = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return guard.Pid != 0 && guard.Stamp != 0 && !guard.Run.empty();
}

std::string PendingGuardPath() {
    return (fs::path(BridgeDataFolder()) / "pending.txt").string();
}

void WritePendingGuard(const PendingGuard& guard) {
    const std::string path = PendingGuardPath();
    // O_EXCL makes the test for an existing guard and the claim one step, so of two writers only
    // one succeeds.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw BridgeError(
            "Pending operation requires reviewed recovery. Close the previously selected PCB Layout instance "
            "normally, then run this EXE with --recover. Do not delete its guard.");
    const std::string bytes = FormatPendingGuard(guard);
    // A short write counts as a failure, and fsync runs only after a whole one, so the caller goes
    // on only once the record has been flushed.
    bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    bool flushed = written && fsync(fd) == 0;
    close(fd);
    if (!flushed) {
        // Nothing native has started yet: a guard we could not complete is
        // removed, so that it does not lock every later export out.
        unlink(path.c_str());
        throw BridgeError("Cannot persist the pending export guard.");
    }
}

PendingGuard ReadPendingGuard() {
    std::ifstream file(PendingGuardPath(), std::ios::binary);
    if (!file) throw BridgeError(kUnreadable);
    std::string bytes;
    // Asks for one byte more than the limit: 65,536 bytes pass, while a longer file yields 65,537
    // and is refused without being read whole.
    bytes.resize(kMaxGuardBytes + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    PendingGuard guard;
    if (bytes.size() > kMaxGuardBytes || !ParsePendingGuard(bytes, guard)) throw BridgeError(kUnreadable);
    return guard;
}

// Compares text only and looks up nothing on disk: "/runs//a" equals "/runs/a", but "/runs/a/" has
// an empty last element and differs.
bool SameStoredPath(const std::string& a, const std::string& b) {
    return fs::path(Normalised(a)) == fs::path(Normalised(b));
}

void ClearPendingGuard(const PendingGuard& expected, const std::string& fileName) {
    PendingGuard current = ReadPendingGuard();
    if (current.Pid != expected.Pid || current.Stamp != expected.Stamp || !SameStoredPath(current.Run, expected.Run))
        throw BridgeError("Pending guard changed; refusing to clear it.");
    const fs::path target = fs::path(Normalised(expected.Run)) / fileName;
    std::error_code error;
    fs::rename(PendingGuardPath(), target, error);
    // A rename cannot cross file systems. The copy comes before the removal, so the guard stays in
    // force if the copy throws.
    if (error == std::errc::cross_device_link) {
        fs::copy_file(PendingGuardPath(), target, fs::copy_options::overwrite_existing);
        fs::remove(PendingGuardPath());
    } else if (error) {
        throw fs::filesystem_error("rename", PendingGuardPath(), target, error);
    }
}

void RefuseWhilePending() {
    if (fs::exists(PendingGuardPath()))
        throw BridgeError(
            "Pending operation requires reviewed recovery. Close the previous PCB Layout instance normally and run "
            "--recover; do not delete the guard.");
}

void RecoverPendingOperation() {
    if (!fs::exists(PendingGuardPath())) {
        AppendBridgeLog("RECOVERY no pending operation.");
        return;
    }
    PendingGuard guard = ReadPendingGuard();
    if (ProcessIsRunning(guard.Pid)) {
        std::uint64_t started = 0;
        try {
            started = ProcessCreationTime(guard.Pid);
        } catch (const BridgeError&) {
            // It ended between the two reads.
            started = 0;
        }
        // The id alone is not enough, because the system reuses ids: with a guard of "42 900", a
        // process 42 started at 1500 is another one and recovery goes on. A start time of 0 never
        // matches, since parsing refuses a zero stamp. The second running check covers an end
        // after the start time was read.
        if (started == guard.Stamp && ProcessIsRunning(guard.Pid))
            throw BridgeError(
                "The previously selected PCB Layout instance is still running. Close it normally before recovery.");
    }
    ClearPendingGuard(guard, "recovered-guard.txt");
    AppendBridgeLog("RECOVERED closed process; retained output: " + guard.Run);
}

// Takes the first '[' and the last ']', so brackets within a path survive: "PCB [/w/a[1].dip]"
// gives "/w/a[1].dip". Without a ']' the path runs to the end, as in a caption that was cut.
std::string CaptionDocumentPath(const std::string& caption) {
    size_t open = caption.find('[');
    size_t close = caption.rfind(']');
    if (open == std::string::npos || (close != std::string::npos && close < open))
        throw BridgeError("Save the new PCB under a name before using the Bridge.");
    return caption.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

std::string CheckActiveDocument(std::uint32_t pid) {
    std::string caption = WindowText(FindPcbEditor(pid)).substr(0, 4095);
    std::string path = CaptionDocumentPath(caption);
    const char* const notAFile = "The active PCB title does not identify an existing file.";
    if (path.empty() || path[0] != '/') throw BridgeError(notAFile);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // Only a path that does not exist blames the title; other failures, such as a denied
        // folder, keep their system error.
        if (errno == ENOENT || errno == ENOTDIR) throw BridgeError(notAFile);
        throw fs::filesystem_error("status", path, std::error_code(errno, std::generic_category()));
    }
    if (!S_ISREG(info.st_mode)) throw BridgeError(notAFile);
    // Looks at the mode bits alone: 0444 is refused, 0644 passes.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw BridgeError("Read-only PCB: no export started.");
    AppendBridgeLog("DOCUMENT " + path + " (no Save or reload performed)");
    return caption;
}

}  // namespace diptrace_bridge
