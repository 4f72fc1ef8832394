/*
 * Keeps on disk the state by which separate bridge processes coordinate: run folders, logs, the
 * pending guard and the decision of each run. The state directory and the current run are
 * process-wide strings that the path, log and guard functions read, so CreateRunFolder or
 * SetCurrentRun has to come before CreatePendingGuard. The guard then stays until
 * CompletePendingGuard or RecoverPendingGuard renames it into a run folder. The guard and the
 * decision file are made with O_EXCL, so the file system settles who came first.
 */
#include "exporters/pads/PadsState.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "bridgecommon/BridgeLog.h"
#include "bridgecommon/OdbJobCheck.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFileWrite.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessInventory.h"

namespace pads_export {

namespace {

namespace fs = std::filesystem;

// Function-local, so that they exist whenever another unit's static
// initialiser sets them.
std::string& StateDirectoryOverride() {
    static std::string folder;
    return folder;
}

std::string& CurrentRunFolder() {
    static std::string run;
    return run;
}

// Resolves symbolic links in the part of the path that exists, so that two spellings of one folder
// compare equal. On an error it falls back to a purely textual clean-up.
std::string CanonicalForm(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::path(path).lexically_normal().string() : canonical.string();
}

}  // namespace

void Fail(const std::string& message) {
    throw BridgeError(message);
}

void FailNotDelivered(const std::string& message) {
    throw NotDeliveredError(message);
}

void SetStateDirectory(const std::string& folder) {
    StateDirectoryOverride() = folder;
}

std::string StateDirectory() {
    // The folder found is stored in the override, so LocalAppData is not asked for again until
    // ResetProcessState clears it.
    if (StateDirectoryOverride().empty()) {
        const std::string local = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData);
        if (local.empty()) Fail("Cannot find LocalAppData.");
        StateDirectoryOverride() = local + "/PadsOdbExport";
    }
    return StateDirectoryOverride();
}

void ResetProcessState() {
    StateDirectoryOverride().clear();
    CurrentRunFolder().clear();
}

std::string RunsFolder() {
    return StateDirectory() + "/Runs";
}

std::string PendingGuardPath() {
    return StateDirectory() + "/pending.txt";
}

void SetCurrentRun(const std::string& run) {
    CurrentRunFolder() = run;
}

const std::string& CurrentRun() {
    return CurrentRunFolder();
}

void WriteBridgeLog(std::string_view text) {
    const std::string logs = StateDirectory() + "/Logs";
    fs::create_directories(logs);  // throws filesystem_error "create_directories"
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string line = bridge_util::LogStamp(local) + std::string(text);
    bridge_util::AppendUtf8Line(logs + "/bridge.log", line);
    if (!CurrentRunFolder().empty()) bridge_util::AppendUtf8Line(CurrentRunFolder() + "/bridge.log", line);
}

std::string QuoteArgument(std::string_view word) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows their meaning: before a quote n
        // of them become 2n+1, elsewhere they stay n. One backslash and a quote thus come out as
        // three backslashes and a quote.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    // A trailing run is doubled, or its last backslash would escape the closing quote.
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

std::string NewGuidText() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    // The high half of byte 6 becomes the version, 4 (0xAB turns into 0x4B), and the top two bits
    // of byte 8 the variant, binary 10 (0xFF turns into 0xBF).
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string CreateRunFolder() {
    const std::string guid = NewGuidText();
    if (guid.empty()) Fail("Cannot create a unique run.");
    const std::string run = RunsFolder() + "/" + guid;
    // create_directories returns false when the folder was already there, so two runs never share
    // one. The run becomes current only after this check.
    if (!fs::create_directories(run)) Fail("Run already exists.");
    SetCurrentRun(run);
    return run;
}

bool IsOwnedRun(const std::string& run) {
    std::error_code error;
    if (run.empty() || !fs::is_directory(run, error)) return false;
    // Comparing the resolved parent refuses a nested folder such as Runs/a/b, and also a link
    // inside Runs that leads elsewhere.
    return CanonicalForm(fs::path(CanonicalForm(run)).parent_path().string()) == CanonicalForm(RunsFolder());
}

void CreatePendingGuard() {
    const std::string run = CurrentRun();
    std::error_code error;
    const fs::file_status status = fs::status(run, error);
    if (error && error != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", run, error);
    if (run.empty() || !fs::is_directory(status) || !IsOwnedRun(run)) Fail("Invalid private native run.");
    const std::string guard = PendingGuardPath();
    // O_EXCL makes an existing pending.txt a failure, so no new native operation starts while an
    // earlier one is neither completed nor reviewed.
    const int fd = open(guard.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) Fail("Cannot create native operation guard; no native action started.");
    // The native operation may start only once the run's path is on disk, so a short write, a
    // failed flush and a failed close all count as failure.
    const bool whole = write(fd, run.data(), run.size()) == static_cast<ssize_t>(run.size()) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!whole || !closed) {
        unlink(guard.c_str());
        Fail("Cannot persist native operation guard; no native action started.");
    }
}

void CompletePendingGuard() {
    // The rename lifts the block and keeps the record in one step. The current run must still be
    // the one the guard was made for.
    fs::rename(PendingGuardPath(), CurrentRun() + "/completed-guard.txt");
}

void WriteEvidence(const std::string& path, std::string_view bytes) {
    // Replaced whole: the launcher and a recovery read a run's evidence as
    // soon as it exists, and must never find it empty or cut short.
    if (mivra::platform::ReplaceFileContents(path, bytes.data(), bytes.size(), mivra::platform::TargetLink::Follow,
                                             nullptr, 0600) != mivra::platform::ReplaceResult::Replaced)
        Fail("Cannot write evidence: " + path);
}

bool ClaimRunDecision(const std::string& run, const std::string& decision) {
    const std::string path = run + "/decision.txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The file stays even after a short write, so no later claim on this run can succeed.
    const bool written = write(fd, decision.data(), decision.size()) == static_cast<ssize_t>(decision.size());
    close(fd);
    return written;
}

bool NoNativeExporterRunning() {
    const std::vector<mivra::platform::ProcessInfo> processes = mivra::platform::ListProcesses();
    // A readable list holds at least the calling process, so an empty one means a failed look-up,
    // not an idle machine.
    if (processes.empty()) Fail("Cannot review pending processes.");
    for (const auto& process : processes) {
        if (!mivra::platform::InTestProcessScope(process.executablePath)) continue;
        std::string name = process.ExecutableName();
        if (name.empty()) name = process.commandName;
        for (std::string_view native : {"ExpeditionPE.exe", "ODBPPOut.exe", "odb4exp.exe"})
            if (mivra::platform::EqualsNoCase(name, native)) return false;
    }
    return true;
}

void RecoverPendingGuard() {
    if (!NoNativeExporterRunning()) Fail("Close Layout and wait for all native exporters before reviewed recovery.");
    const std::string guard = PendingGuardPath();
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as a guard. With no
    // guard, recovery ends quietly.
    if (!fs::exists(fs::symlink_status(guard, error))) return;
    const std::string run = odb_check::ReadRequiredFile(guard, 32768);
    // The text read from the guard decides where the rename below puts it, so it has to name a
    // folder directly inside Runs.
    if (!IsOwnedRun(run)) Fail("Pending guard points outside owned runs.");
    if (fs::exists(run + "/gui-settings-pending.txt", error))
        Fail("GUI settings require reviewed restoration from this run's profile-backup before clearing the guard. "
             "No settings overwritten.");
    fs::rename(guard, run + "/reviewed-guard.txt");
    WriteBridgeLog("RECOVERED closed-editor guard; output retained.");
}

}  // namespace pads_export
