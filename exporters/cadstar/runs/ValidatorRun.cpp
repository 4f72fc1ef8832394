/*
 * Checks an exported job and, as a separate run, clears the guards left by a failed one.
 * ValidateRun normalises the job folder before it lists and counts the files, and records a
 * failure in the run folder. RecoverPendingOperation looks for live processes, then takes the
 * operation lock and the run's worker lock, and only then renames the guards inside the data
 * folder.
 */
#include "exporters/cadstar/runs/ValidatorRun.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/NativeProcess.h"
#include "exporters/cadstar/RunFolder.h"
#include "exporters/cadstar/runs/NativeJob.h"
#include "exporters/cadstar/runs/RunFiles.h"
#include "platform/IniFile.h"

namespace cadstar {

namespace {

namespace fs = std::filesystem;

// Moves source to target, never replacing it, and flushes the folder.
bool MoveNoReplace(const std::string& source, const std::string& target) {
    // RENAME_NOREPLACE makes an existing target an error within the rename itself, leaving no gap
    // between a check and the move. False may also come after a successful rename, when the folder
    // cannot be opened or flushed, so it does not prove that source is still in place.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return false;
    int folder = open(fs::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    bool synced = fsync(folder) == 0;
    close(folder);
    return synced;
}

// A profile value of at most `units` characters.
std::string ReadGuardValue(const char* key, std::size_t units, const std::string& guard) {
    std::string value = mivra::platform::GetPrivateProfileTextUtf8("NativeOperation", key, "", guard.c_str());
    return value.size() > units ? value.substr(0, units) : value;
}

void RequireNothingRunning() {
    const std::string own = AsciiLower(fs::path(ExecutablePath()).filename().string());
    const auto self = static_cast<std::uint32_t>(getpid());
    for (const ProcessEntry& process : ListProcesses()) {
        const std::string name = AsciiLower(process.ExeFile);
        if (name == "desedit.exe" || name == "gw2odb.exe") Fail("Close CADSTAR normally and wait for its exporter");
        // This process carries the same executable name, so its own id has to be exempted or
        // recovery would refuse itself.
        if (process.ProcessId != self && name == own) Fail("Another native Bridge process remains active");
    }
}

}  // namespace

int ValidateRun(const std::string& runId) {
    const std::string folder = RunDirectory(runId);
    try {
        const std::string job = RunPath(folder, run_file::kJob);
        PublishFile(RunPath(folder, run_file::kNormalized),
                    NormalizeNativeFolder(job, kMaxCompressedMember, kMaxPlainMember, kPlainBudget));
        // The manifest must come after normalisation, so that the recorded hashes, sizes and paths
        // describe the folder as it was left.
        NativeJobManifest manifest = CheckNativeJob(job);
        std::string lines;
        for (const NativeJobFile& file : manifest.Files) {
            lines += file.Sha256 + "\t" + std::to_string(file.Size) + "\t" + file.RelativePath + "\r\n";
        }
        PublishFile(RunPath(folder, run_file::kValidatedFiles), lines);
        PublishFile(RunPath(folder, run_file::kValidatedCount), std::to_string(manifest.Files.size()));
        return 0;
    } catch (const std::exception& error) {
        PublishFailure(RunPath(folder, run_file::kValidationFailed), error.what());
        return 1;
    }
}

int RecoverPendingOperation() {
    const std::string data = DataFolder();
    const std::string nativeGuard = (fs::path(data) / kNativeGuardName).string();
    const std::string compatibilityGuard = (fs::path(data) / kCompatibilityGuardName).string();
    if (!RunFileExists(nativeGuard) && RunFileExists(compatibilityGuard)) {
        Fail("Historical PowerShell guard exists; use its reviewed recovery before migration");
    }
    RequireNothingRunning();
    FileLock operation;
    TakeOperationLock(operation, data, "Bridge operation still active");
    // Tested again under the lock, because the guard may have gone since the first look; nothing
    // is then pending.
    if (!RunFileExists(nativeGuard)) return 0;

    if (ReadGuardValue("Format", 15, nativeGuard) != "1") Fail("Unknown recovery format");
    const std::string runFolder = RunDirectory(ReadGuardValue("Run", 63, nativeGuard));
    FileLock worker;
    // Worker and inspector both hold this lock while attached, so failing to take it means one of
    // them is still active.
    if (!worker.Take(RunPath(runFolder, kWorkerLockName))) Fail("COM worker still active");
    if (RunFileExists(compatibilityGuard)) {
        const std::string prefix = std::string("{\"NativeRuntime\":\"") + kRuntimeVersion + "\"";
        const std::string state = ReadFileBounded(RunPath(runFolder, kGuardStateName), kMaxRunFileBytes);
        // The compatibility guard is archived only if the run's saved state begins with this
        // runtime's version and the guard equals that state in full.
        if (state.compare(0, prefix.size(), prefix) != 0 ||
            ReadFileBounded(compatibilityGuard, kMaxRunFileBytes) != state) {
            Fail("Pending guard changed; manual recovery review required");
        }
        if (!MoveNoReplace(compatibilityGuard,
                           (fs::path(data) / ("recovered-native-" + NewRunId() + ".json")).string())) {
            Fail("Cannot archive compatibility guard");
        }
    }
    // The native guard goes last: if this move fails before renaming, a repeated recovery still
    // finds it and skips the archived compatibility guard. In the reverse order, a leftover
    // compatibility guard alone would be refused at the top.
    if (!MoveNoReplace(nativeGuard, (fs::path(data) / ("recovered-native-" + NewRunId() + ".ini")).string())) {
        Fail("Cannot archive recovery guard");
    }
    return 0;
}

}  // namespace cadstar
