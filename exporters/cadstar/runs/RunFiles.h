#pragma once
// Names of the files through which the processes of one run talk (each has
// one writer), and the small reads and waits on them that several runs share.

#include <cstdint>
#include <string>

namespace cadstar {

namespace run_file {
constexpr const char* kWorkerPid = "worker-pid.txt";
constexpr const char* kInspectorPid = "inspector-pid.txt";
constexpr const char* kWorkerPermitted = "worker-permitted";
constexpr const char* kInspectPermitted = "inspect-permitted";
constexpr const char* kExportPermitted = "export-permitted";
constexpr const char* kExportOptionsPermitted = "export-options-permitted";
constexpr const char* kCapabilities = "capabilities.txt";
constexpr const char* kPcb = "pcb.txt";
constexpr const char* kSourceBackup = "source.before.pcb";
constexpr const char* kSaved = "saved.txt";
constexpr const char* kRules = "current-rules.drc";
constexpr const char* kSpaceUnits = "space-units.txt";
constexpr const char* kRulesResult = "rules-result.txt";
constexpr const char* kRulesFinished = "rules-finished";
constexpr const char* kReturned = "returned";
constexpr const char* kWorkerFailed = "worker-failed.txt";
constexpr const char* kInspectFailed = "inspect-failed.txt";
constexpr const char* kInspectedPcb = "inspected-pcb.txt";
constexpr const char* kJob = "job.odb";
constexpr const char* kNormalized = "normalized-files.tsv";
constexpr const char* kValidatedFiles = "validated-files.tsv";
constexpr const char* kValidatedCount = "validated-count.txt";
constexpr const char* kValidationFailed = "validation-failed.txt";
constexpr const char* kForegroundHelper = "foreground-helper.txt";
constexpr const char* kObservation = "observation.txt";
constexpr const char* kResult = "result.txt";
constexpr const char* kError = "error.txt";
}  // namespace run_file

// <folder>/<name>.
std::string RunPath(const std::string& folder, const char* name);

// Whether the entry exists (any kind); a failure other than "not found"
// throws the file-system error "exists".
bool RunFileExists(const std::string& path);

// Returns once path exists, checking now and every 30 ms; "Supervisor
// permission timeout" after timeoutMs.
void WaitForPermission(const std::string& path, std::uint64_t timeoutMs);

// Publishes a failure text and ignores a failure to do so.
void PublishFailure(const std::string& path, const std::string& text);

}  // namespace cadstar
