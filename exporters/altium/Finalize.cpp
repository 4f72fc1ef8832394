// "--finalize" and "--finalize-auto": the export folder, the replacing copy,
// the hand-off to Mivra and, when no application took the archive, the
// clipboard and the result message.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "bridgecommon/ExportArchives.h"
#include "bridgecommon/qt/BridgeClipboard.h"
#include "bridgecommon/qt/BridgeMessageBox.h"
#include "exporters/altium/AltiumExport.h"
#include "platform/AtomicFileWrite.h"

namespace fs = std::filesystem;

namespace altium_export {

namespace {

// Turns the finished native archive into the exported ZIP and hands it on. FinalizeExport drives
// the run: it picks the configured or the default folder, has OutputRefusal match the output to
// the board and claim the export lock, and copies the archive with CopyFileReplacing. It then
// releases the lock and calls LaunchAfterExportTarget, and falls back to the clipboard when no
// delivery was started. The claim has to come before the copy, and the release follows it, so the
// lock covers the time in which the native output is read. Failures end in a message box and a
// non-zero code.
constexpr const char* kTitle = "Altium Lonvex";

// Uses the pointer that strerror_r returns and not the buffer, since the GNU form may return a
// static text and leave the buffer untouched.
std::string SystemErrorText(int code) {
    char buffer[256] = {};
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string message = text && *text ? text : "Unknown Windows error";
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
    return message;
}

// A stat that fails for another reason, such as a folder that may not be searched, also counts as
// absent. The answer goes into the failure log and decides nothing.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A type of its own lets the catch block in FinalizeExport tell a failed copy from other
// exceptions: this text is written for the user and shown as it is, while others get a general
// message that points to the log.
class NoCopy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why the native output must not be handed over as the board's job: its
// project was prepared for another board (or for none), by another run than
// the one this Altium process holds the export lock for, or another export
// holds the temporary folder now; empty when it is the output of this
// board's export, which is then recorded as finalizing into the targets.
std::string OutputRefusal(const std::string& project, const std::string& sourcePcb, const std::string& nativeArchive,
                          const std::vector<std::string>& targets) {
    ReadyRecord prepared;
    const bool readable = ReadReadyRecord(project, prepared);
    const std::string board = PreparedBoardPath(sourcePcb);
    // The test for an empty board keeps a record that names no board from matching when
    // PreparedBoardPath gives an empty text too.
    const bool thisBoard = readable && !prepared.board.empty() && prepared.board == board;
    // A run that is not this board's is never claimed.
    const ExportLockHolder holder =
        ClaimExportLockForFinalize(project, thisBoard ? prepared.run : std::string(), targets);
    // Both conditions are needed: the record must name this board, and the lock must have been
    // claimed for the run in that record. An empty text means go on.
    if (thisBoard && holder == ExportLockHolder::ThisExport) return {};
    const char* lock = holder == ExportLockHolder::OtherExport ? "other export" : "not this run";
    LogStage("Finalize refused", "SourcePCB=" + sourcePcb + " NativeOutput=" + nativeArchive +
                                     " Prepared=" + (readable ? prepared.board : std::string("none")) +
                                     " Run=" + (readable ? prepared.run : std::string("none")) + " Lock=" + lock);
    std::string text;
    if (holder == ExportLockHolder::OtherExport) {
        text = "Another ODB++ export is using the temporary folder.\n\nBoard: " + board;
    } else if (!thisBoard) {
        text = "The ODB++ output was not made for this board.\n\nBoard: " + board + "\nOutput made for: ";
        // A record of the older form names the stem only.
        text += !prepared.board.empty()  ? prepared.board
                : !prepared.stem.empty() ? prepared.stem
                                         : std::string("no prepared board");
    } else {
        text = "The ODB++ output was not made by this export of the board.\n\nBoard: " + board;
    }
    return text + "\n\nNothing was handed over. Export the board again.";
}

}  // namespace

// Tests the folder by creating a file in it, because permission bits alone don't show a read-only
// mount or a full disk. The resolved path is already set when a later test fails, so callers may
// use it only after a true result.
bool ProbeExportDirectory(const std::string& configured, std::string& resolved) {
    if (configured.empty()) return false;
    const std::string expanded = bridge_handoff::ExpandEnvironment(configured);
    if (expanded.empty()) return false;
    resolved = fs::path(expanded).lexically_normal().string();
    std::error_code ec;
    if (!fs::is_directory(resolved, ec)) return false;
    std::string folder = resolved;
    // Normalizing keeps a trailing slash, so "/data/out/" stays as it is while "/data/out" gets
    // one; without it the probe name would be glued to the folder's own name.
    if (folder.back() != '/') folder += '/';
    const std::string probe = folder + ".altium_lon_vex_write_test_" + std::to_string(getpid()) + "_" +
                              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count()) +
                              ".tmp";
    // O_EXCL makes the open fail if the name is already there, so the unlink below removes a file
    // that this call created. The process id and the clock value keep parallel runs from using the
    // same name.
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// Copies in blocks of 64 KB through a FileReplacement, with failure holding the first error number
// and 0 meaning that all went well so far. Commit is called only after the source was read to its
// end without an error; the error text is set only on failure.
bool CopyFileReplacing(const std::string& source, const std::string& target, std::string& error) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = SystemErrorText(errno);
        return false;
    }
    mivra::platform::FileReplacement out;
    int failure = 0;
    if (!out.Begin(target)) failure = errno;
    char buffer[1 << 16];
    while (!failure) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = errno;
            break;
        }
        if (n == 0) break;
        // A failed write that leaves errno at 0 must still count, so EIO stands in; a 0 here would
        // let the loop go on and the commit run with bytes lacking.
        if (!out.Write(buffer, static_cast<size_t>(n))) failure = errno ? errno : EIO;
    }
    close(in);
    if (!failure && !out.Commit(nullptr, 0644)) failure = errno ? errno : EIO;
    if (failure) {
        error = SystemErrorText(failure);
        return false;
    }
    return true;
}

// Built once, on the first call, and then shared by reference. Reading the target, dispatching it
// and wording the result all take this one object, so the settings are read under the same rules
// by which they are carried out.
const bridge_handoff::Policy& AltiumPolicy() {
    static const bridge_handoff::Policy policy = [] {
        bridge_handoff::Policy p;
        p.bridgeName = "AltiumDesigner";
        p.bridgeVersion = "0.2.3";
        p.sections = bridge_handoff::SectionRule::TargetThenAfterExport;
        p.directory = bridge_handoff::DirectoryRule::ParentFolder;
        p.expandArguments = false;
        p.optionMatch = bridge_handoff::OptionMatch::WordStartIgnoringCase;
        p.prefixOrder = bridge_handoff::PrefixOrder::BridgeThenVersion;
        p.passClearance = true;
        p.onMailslotRefused = bridge_handoff::MailslotRefusal::StartProgram;
        p.executableQuoting = bridge_handoff::ExecutableQuoting::IfNeeded;
        p.awaitAnswer = true;
        return p;
    }();
    return policy;
}

// An empty path means that the local data folder was not found. Its message is dropped here, and
// ReadSettingsIni sets its own.
std::string SettingsPath() {
    std::string local, message;
    if (!LocalAppDataFolder(local, message)) return {};
    return local + "/AltiumOdbExport/settings.ini";
}

// Has three results: false with an error when there is no local data folder, true with a default
// target and an empty settingsPath when there is no regular settings file, and true with both
// filled when there is one. Any other status error is thrown, so callers need a handler;
// FinalizeExport calls it inside its try block.
bool ReadSettingsIni(bridge_handoff::Target& target, std::string& settingsPath, std::string& error) {
    target = bridge_handoff::Target{};
    settingsPath.clear();
    error.clear();
    const std::string path = SettingsPath();
    if (path.empty()) {
        error = "The Windows LocalAppData directory is unavailable.";
        return false;
    }
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    // A missing file can be reported through ec as well, so these two codes are let through as the
    // normal case of no settings. Other errors, such as denied access, must not pass for absent
    // settings.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw fs::filesystem_error("Cannot read the settings file status", path, ec);
    if (!fs::is_regular_file(status)) return true;
    target = bridge_handoff::ReadTarget(AltiumPolicy(), path);
    settingsPath = path;
    return true;
}

// Formats without floating point, so no digit is rounded. 62500 gives whole 6 and fraction 2500,
// then "6.2500", and ends as "6.25mil"; the four-digit padding turns 10500 into "1.0500" and not
// "1.500".
std::string ClearanceText(int64_t tenThousandthsMil) {
    const int64_t whole = tenThousandthsMil / 10000;
    const int64_t fraction = tenThousandthsMil % 10000;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld.%04lld", static_cast<long long>(whole),
                  static_cast<long long>(fraction < 0 ? -fraction : fraction));
    std::string text = buffer;
    while (text.back() == '0') text.pop_back();
    // The point stops the loop above, which keeps zeros of the whole part: 1000000 becomes
    // "100.0000", then "100.", then "100mil".
    if (text.back() == '.') text.pop_back();
    return text + "mil";
}

// Reads the settings anew and reports through the outcome: enabled stays unset when the settings
// can't be located or the target is off, and the caller then goes straight to the clipboard. Once
// enabled, the message holds either the success text or the dispatch error.
HandoffOutcome LaunchAfterExportTarget(const std::string& archive, std::optional<int64_t> clearance) {
    HandoffOutcome outcome;
    bridge_handoff::Target target;
    std::string settingsPath;
    if (!ReadSettingsIni(target, settingsPath, outcome.message)) return outcome;
    if (!target.Enabled) return outcome;
    outcome.enabled = true;
    bridge_handoff::DispatchResult result;
    // A clearance that is absent or not positive is passed on as an empty text, not as "0mil".
    const std::string space = clearance && *clearance > 0 ? ClearanceText(*clearance) : std::string();
    // A dispatch that returns true but took no route does not count as started, so the caller
    // still offers the ZIP on the clipboard.
    outcome.started = bridge_handoff::Dispatch(AltiumPolicy(), target, archive, space, result) &&
                      result.route != bridge_handoff::DispatchResult::Route::None;
    outcome.notDelivered = result.notDelivered;
    outcome.message = outcome.started ? bridge_handoff::ImportedMessage(AltiumPolicy(), result) : result.error;
    return outcome;
}

// Below 1 MB the division cuts off, so 2047 bytes read "1 KB" and 1000 bytes "0 KB". From there on
// %g gives up to six significant digits without trailing zeros: 1572864 bytes read "1.5 MB".
std::string SizeText(uint64_t bytes) {
    if (bytes < 1048576) return std::to_string(bytes / 1024) + " KB";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(bytes) / 1048576.0);
    return std::string(buffer) + " MB";
}

bool CopyZipToClipboard(const std::string& path, std::string& error) {
    bridge_handoff::ClipboardTexts texts;
    texts.noMemory = "Cannot allocate Clipboard data.";
    texts.unavailable = "Cannot open the clipboard.";
    texts.refused = "Cannot place the ZIP file on the clipboard.";
    return bridge_handoff::PublishToClipboard(path, texts, error);
}

// Accepts a positive decimal number that fills the whole word. "62500" passes; "", "12a", "+5",
// "0", "-3" and a number too large for 64 bits give no value.
std::optional<int64_t> ParseClearance(const std::string& word) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size() || value <= 0) return std::nullopt;
    return value;
}

// Returns 0 when the archive was delivered or lies on the clipboard, 2 without a local data
// folder, 3 when the copy was made but the clipboard failed, 4 on a refusal or an exception, and
// kFinalizeNotDelivered when the hand-off reports that.
int FinalizeExport(const std::string& nativeArchive, const std::string& sourcePcb, std::optional<int64_t> clearance) {
    std::string local, message;
    if (!LocalAppDataFolder(local, message)) {
        bridge_ui::ShowMessage(bridge_ui::MessageIcon::Error, kTitle, message);
        return 2;
    }
    // The project folder the native output was made for: the prepared
    // temporary folder, whose ready record names the board and the run it
    // holds.
    const std::string project = fs::path(nativeArchive).parent_path().parent_path().parent_path().string();
    const std::string defaultFolder = local + "/AltiumOdbExport/ODBpp";
    std::string exportFolder = defaultFolder;
    bool configured = false;
    std::string target;
    try {
        bridge_handoff::Target settings;
        std::string settingsPath, error;
        if (ReadSettingsIni(settings, settingsPath, error) && !settings.ExportDirectory.empty()) {
            LogStage("Configured export directory", settings.ExportDirectory);
            std::string resolved;
            if (ProbeExportDirectory(settings.ExportDirectory, resolved)) {
                exportFolder = resolved;
                configured = true;
                LogStage("Using configured export directory", resolved);
            } else {
                LogStage("Configured export directory unavailable", settings.ExportDirectory);
            }
        }
        target = (fs::path(exportFolder) / bridge_files::ExportArchiveName(exportFolder, sourcePcb, "zip")).string();
        const std::string defaultTarget =
            (fs::path(defaultFolder) / bridge_files::ExportArchiveName(defaultFolder, sourcePcb, "zip")).string();
        std::vector<std::string> targets{target};
        // The copy may still fall back to the default folder below, so the claim has to name that
        // target as well.
        if (configured) targets.push_back(defaultTarget);
        if (std::string refusal = OutputRefusal(project, sourcePcb, nativeArchive, targets); !refusal.empty()) {
            ReleaseExportLock(project, sourcePcb);
            bridge_ui::ShowMessage(bridge_ui::MessageIcon::Error, kTitle, refusal);
            return 4;
        }
        LogStage("Finalize begin",
                 "SourcePCB=" + sourcePcb + " NativeOutput=" + nativeArchive + " Destination=" + target);

        // Needed even when a configured folder is in use, since the fallback copies into this one.
        // A failure throws and ends in the catch block.
        fs::create_directories(defaultFolder);
        struct stat native {};
        if (stat(nativeArchive.c_str(), &native) != 0 || !S_ISREG(native.st_mode) || native.st_size == 0)
            throw std::runtime_error("Generated ZIP is missing or empty");
        std::string copyError;
        bool copied = CopyFileReplacing(nativeArchive, target, copyError);
        // A folder that passed the probe can still fail during the copy, for instance when the
        // disk fills up. The default folder gets one try, and clearing configured makes the log
        // below name the folder really used.
        if (!copied && configured) {
            LogStage("Configured export copy failed", "Path=" + target + " Error=" + copyError);
            exportFolder = defaultFolder;
            target = defaultTarget;
            configured = false;
            copied = CopyFileReplacing(nativeArchive, target, copyError);
        }
        if (!copied) throw NoCopy("Cannot overwrite the destination ZIP.\n\n" + target + "\n\n" + copyError);
        if (!configured) LogStage("Using default export directory", defaultFolder);
        struct stat copy {};
        // The size serves the log and the message; if stat fails here it reads 0 and the export
        // goes on.
        const uint64_t size = stat(target.c_str(), &copy) == 0 ? static_cast<uint64_t>(copy.st_size) : 0;
        LogStage("Finalize copied", "Destination=" + target + " Size=" + std::to_string(size));
        // The archive has a name of its own: the temporary folder is free for
        // the next export while Mivra imports this one.
        ReleaseExportLock(project, sourcePcb);

        const HandoffOutcome outcome = LaunchAfterExportTarget(target, clearance);
        if (outcome.enabled && outcome.started) {
            LogStage("Finalize delivered", "Destination=" + target + " " + outcome.message);
            // Runs only after a started delivery. On the clipboard path earlier archives are left
            // in place.
            bridge_files::RemoveEarlierExportArchives(fs::path(target).parent_path().string(),
                                                      fs::path(target).filename().string());
            bridge_ui::ShowMessage(bridge_ui::MessageIcon::Information, kTitle,
                                   "ODB++ export delivered.\n\nBoard: " + sourcePcb + "\n\n" + outcome.message);
            return 0;
        }
        std::string clipboardError;
        const bool onClipboard = CopyZipToClipboard(target, clipboardError);
        std::string text = "ODB++ export successful.\n\nZIP:\n" + target + "\n\nSize: " + SizeText(size);
        text += onClipboard ? "\n\nThe ZIP file and its path were copied to the Clipboard."
                            : "\n\nWarning: " + clipboardError;
        if (outcome.notDelivered) {
            LogStage("Finalize not delivered", "Destination=" + target + " " + outcome.message);
            text += "\n\n" + outcome.message;
        } else if (outcome.enabled) {
            text += "\n\nThe configured application was not started.\n" + outcome.message;
        }
        bridge_ui::ShowMessage(
            outcome.notDelivered ? bridge_ui::MessageIcon::Warning : bridge_ui::MessageIcon::Information, kTitle, text);
        // Comes before the clipboard result, so an undelivered archive is reported as such even if
        // the clipboard failed too.
        if (outcome.notDelivered) return kFinalizeNotDelivered;
        return onClipboard ? 0 : 3;
    } catch (const std::exception& e) {
        // Taken before anything else, because releasing the lock and writing the log can overwrite
        // errno.
        const int code = errno;
        // An exception thrown after the copy gets here with the lock already released, so this can
        // be the second release of the same run.
        ReleaseExportLock(project, sourcePcb);
        LogStage("Finalize failed", std::string("NativeExists=") + (Exists(nativeArchive) ? "yes" : "no") +
                                        " NativeOutput=" + nativeArchive + " GetLastError=" + std::to_string(code));
        const bool copyFailed = dynamic_cast<const NoCopy*>(&e) != nullptr;
        bridge_ui::ShowMessage(
            bridge_ui::MessageIcon::Error, kTitle,
            copyFailed
                ? std::string(e.what())
                : "ODB++ export finalization failed.\nStage: Copying native output\nSee log: " + BridgeLogPath());
        return 4;
    }
}

}  // namespace altium_export
