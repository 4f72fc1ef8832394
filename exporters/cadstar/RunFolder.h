#pragma once
// The exporter's state on disk: the per-user data folder with its operation
// lock and the two pending-operation guard files, and one run folder per run
// below "Runs".  The processes of a run talk only through single-writer files
// of the run folder; a guard file is only ever replaced by the journal rule
// (compare, write aside, compare again, replace, read back), so that a change
// by anyone else is found and the evidence kept.  Failures throw
// std::runtime_error with a fixed sentence.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/NamedMutex.h"

namespace cadstar {

constexpr const char* kRuntimeVersion = "0.1.1";

// Names in the data folder.
constexpr const char* kOperationLockName = "operation.lock";
constexpr const char* kNativeGuardName = "pending-operation.native.ini";
constexpr const char* kCompatibilityGuardName = "pending-operation.json";
constexpr const char* kRunsFolderName = "Runs";

// Names in a run folder.
constexpr const char* kGuardStateName = "guard-state.txt";
constexpr const char* kWorkerLockName = "worker.lock";

// The folder of a run: <data folder>/Runs/<run id>, which must exist.
std::string RunDirectory(std::string_view runId);

// The compatibility guard's one-line text.
std::string BuildGuardText(const std::string& runFolder, std::uint32_t workerPid, std::uint32_t secondPid);

// The native guard's text (four CRLF lines).
std::string BuildNativeGuardText(std::string_view runId);

// Replaces the file at path, which must hold exactly `expected`, by `text`.
void ReplaceJournal(const std::string& path, std::string_view expected, std::string_view text);

// The supervisor's handle on the compatibility guard and its copy in the run
// folder, with the text it wrote last.
class GuardJournal {
public:
    GuardJournal(std::string runFolder, std::string guardPath, std::string lastText)
        : runFolder_(std::move(runFolder)), guardPath_(std::move(guardPath)), lastText_(std::move(lastText)) {}

    void Update(std::uint32_t workerPid, std::uint32_t secondPid);
    const std::string& LastText() const { return lastText_; }

private:
    std::string runFolder_;
    std::string guardPath_;
    std::string lastText_;
};

// Commits a new run: makes its run folder (with its parents), publishes the native guard, the compatibility guard and its copy
// guard-state.txt (pids: the supervisor's own and 0).  Returns the journal
// of the compatibility guard.
GuardJournal CommitRun(const std::string& dataFolder, const std::string& runId, std::uint32_t supervisorPid);

// Completes a run: the compatibility guard must still hold the last written
// text; it is deleted, then the native guard.
void CompleteRun(const std::string& dataFolder, const GuardJournal& journal);

// A lock held through an open file: operation.lock of the data folder or
// worker.lock of a run folder.  The file stays, empty, after the release.
class FileLock {
public:
    // True when this object holds the lock now; false when another process
    // holds it or the file cannot be opened.
    bool Take(const std::string& path);
    void Release() { mutex_.Release(); }
    bool IsHeld() const { return mutex_.IsHeld(); }

private:
    mivra::platform::NamedMutex mutex_;
};

// Takes operation.lock of the data folder or throws `refusal` ("Another
// Bridge operation is active" for the supervisor, "Bridge operation still
// active" for the recovery run, "Bridge operation active" for the set-up).
void TakeOperationLock(FileLock& lock, const std::string& dataFolder, const char* refusal);

}  // namespace cadstar
