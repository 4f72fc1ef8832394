/*
 * Keeps the guard files that mark a run as pending, from CommitRun through GuardJournal::Update to
 * CompleteRun. The JSON guard exists twice, in the data folder and in the run folder, and both
 * copies are meant to hold the journal's last text. Each later change or removal first compares
 * the file on disk with that text and stops if something else has altered it. The native guard is
 * written once and removed last.
 */
#include "exporters/cadstar/RunFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"

namespace cadstar {

namespace fs = std::filesystem;

namespace {

// A rename is an entry in the folder, so the folder itself must be flushed for the new name to
// survive a power loss.
bool SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

std::string RunDirectory(std::string_view runId) {
    // The identity is checked before it becomes part of a path.
    if (!IsRunIdentifier(runId)) Fail("Invalid run identity");
    std::string folder = (fs::path(DataFolder()) / kRunsFolderName / std::string(runId)).string();
    AbsolutePathNoReparse(folder);
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder is refused; a missing folder
    // ends in the same failure.
    if (!fs::is_directory(fs::symlink_status(folder, error))) Fail("Missing run directory");
    return folder;
}

// The JSON is put together by hand. With control characters and double quotes refused, the
// backslash is the one character left that needs escaping.
std::string BuildGuardText(const std::string& runFolder, std::uint32_t workerPid, std::uint32_t secondPid) {
    std::string escaped;
    for (char c : runFolder) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 126 || c == '"') Fail("A writable PCB and staging with ASCII paths are required");
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return std::string("{\"NativeRuntime\":\"") + kRuntimeVersion + "\",\"Run\":\"" + escaped +
           "\",\"WorkerPid\":" + std::to_string(workerPid) + ",\"InspectorPid\":" + std::to_string(secondPid) + "}";
}

std::string BuildNativeGuardText(std::string_view runId) {
    return "[NativeOperation]\r\nFormat=1\r\nRun=" + std::string(runId) + "\r\nVersion=" + kRuntimeVersion + "\r\n";
}

// Replaces the file only while it still holds the expected text. The comparison is repeated after
// the temporary file is written, to narrow the time in which another writer could slip in.
void ReplaceJournal(const std::string& path, std::string_view expected, std::string_view text) {
    if (ReadFileBounded(path, kMaxRunFileBytes) != expected) {
        Fail("Concurrent journal change; preserve recovery evidence");
    }
    // The temporary file lies beside its target, so the rename stays within one file system and
    // swaps the content in one step.
    const std::string temporary = path + "." + NewRunId() + ".tmp";
    WriteNewFile(temporary, text);
    if (ReadFileBounded(path, kMaxRunFileBytes) != expected) Fail("Journal changed before replacement");
    AbsolutePathNoReparse(path);
    // The folder is flushed only after a successful rename; if the flush fails, this throws
    // although the new text is already in place.
    if (rename(temporary.c_str(), path.c_str()) != 0 || !SyncFolder(fs::path(path).parent_path().string())) {
        Fail("Cannot replace journal");
    }
    if (ReadFileBounded(path, kMaxRunFileBytes) != text) Fail("Journal readback failure");
}

void GuardJournal::Update(std::uint32_t workerPid, std::uint32_t secondPid) {
    std::string text = BuildGuardText(runFolder_, workerPid, secondPid);
    ReplaceJournal(guardPath_, lastText_, text);
    ReplaceJournal((fs::path(runFolder_) / kGuardStateName).string(), lastText_, text);
    // Moves on only after both copies are replaced, because the old text is the expected content
    // of each.
    lastText_ = std::move(text);
}

GuardJournal CommitRun(const std::string& dataFolder, const std::string& runId, std::uint32_t supervisorPid) {
    const std::string runFolder = (fs::path(dataFolder) / kRunsFolderName / runId).string();
    AbsolutePathNoReparse(runFolder);
    fs::create_directories(runFolder);  // with its parents; a failure throws the file-system error
    // The guard text is checked before any guard is written, so that a path
    // the guard cannot carry leaves no guard behind.
    std::string guard = BuildGuardText(runFolder, supervisorPid, 0);
    const std::string guardPath = (fs::path(dataFolder) / kCompatibilityGuardName).string();
    // The native guard goes first and CompleteRun removes it last, so it is present for as long as
    // the JSON guard in the data folder is.
    PublishFile((fs::path(dataFolder) / kNativeGuardName).string(), BuildNativeGuardText(runId));
    PublishFile(guardPath, guard);
    PublishFile((fs::path(runFolder) / kGuardStateName).string(), guard);
    return GuardJournal(runFolder, guardPath, guard);
}

// Removes both guards from the data folder but leaves the copy in the run folder. If the first
// removal fails, the native guard stays as well.
void CompleteRun(const std::string& dataFolder, const GuardJournal& journal) {
    const std::string guardPath = (fs::path(dataFolder) / kCompatibilityGuardName).string();
    if (ReadFileBounded(guardPath, kMaxRunFileBytes) != journal.LastText()) Fail("Concurrent pending guard change");
    if (unlink(guardPath.c_str()) != 0) Fail("Cannot clear completed guard");
    if (unlink((fs::path(dataFolder) / kNativeGuardName).c_str()) != 0) Fail("Cannot clear completed guard");
}

bool FileLock::Take(const std::string& path) {
    AbsolutePathNoReparse(path);
    // Any result other than Created counts as not taken.
    return mutex_.CreateAtFile(path) == mivra::platform::NamedMutex::Result::Created;
}

// The caller supplies the lock object, so the lock can outlast this call, and the sentence to
// throw when it is refused.
void TakeOperationLock(FileLock& lock, const std::string& dataFolder, const char* refusal) {
    if (!lock.Take((fs::path(dataFolder) / kOperationLockName).string())) throw std::runtime_error(refusal);
}

}  // namespace cadstar
