#pragma once
// What PadsOdbExport keeps between its processes, in its state directory
// (<LocalAppData>/PadsOdbExport, or the --state-dir folder): the bridge log
// (Logs/bridge.log, and bridge.log in the current run folder), the run
// folders (Runs/{GUID}, never removed), and the pending guard pending.txt,
// whose presence says that a native operation started and was neither
// completed nor reviewed.  Every refusal throws a `BridgeError` whose text
// is the sentence the entry reports.

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pads_export {

inline constexpr const char* kBridgeVersion = "0.1.2";

class BridgeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The job reached Mivra (or was meant to) but was not imported there:
// refused, Mivra ended, or no answer in time.
class NotDeliveredError : public BridgeError {
public:
    using BridgeError::BridgeError;
};

// The exit code of a run whose job Mivra did not import.
inline constexpr int kNotDeliveredExitCode = 3;

[[noreturn]] void Fail(const std::string& message);
[[noreturn]] void FailNotDelivered(const std::string& message);

// The state directory: the override once set, else <LocalAppData>/PadsOdbExport
// ("Cannot find LocalAppData." when the user's folders are unknown).  Not
// created here.
void SetStateDirectory(const std::string& folder);
std::string StateDirectory();
// Forgets the override and the current run (for tests that run several
// entries in one process).
void ResetProcessState();

std::string RunsFolder();
std::string PendingGuardPath();

// The current run folder ("" when none): log lines go to its bridge.log too.
void SetCurrentRun(const std::string& run);
const std::string& CurrentRun();

// One line to Logs/bridge.log (the folder made first; a failure to make it
// throws filesystem_error "create_directories") and to the current run's log.
void WriteBridgeLog(std::string_view text);

// The word always quoted by the Windows command-line rules.
std::string QuoteArgument(std::string_view word);

// "{8-4-4-4-12}" upper-case hexadecimal of a random (version 4) GUID; empty
// when no random bytes could be had.
std::string NewGuidText();

// Makes Runs/<GUID> (and Runs) and makes it the current run.
// "Cannot create a unique run.", "Run already exists.".
std::string CreateRunFolder();

// Whether the path is an existing folder directly inside the Runs folder
// (both compared in canonical form).
bool IsOwnedRun(const std::string& run);

// Creates pending.txt holding the current run's path, flushed to disk.
// "Invalid private native run.", "Cannot create native operation guard; no
// native action started.", "Cannot persist native operation guard; no native
// action started." (a guard that could not be written whole is removed
// again: no native action started, and a half guard would block every later
// export with no way to review it).
void CreatePendingGuard();

// pending.txt -> <current run>/completed-guard.txt.
void CompletePendingGuard();

// Creates or empties the file and writes the bytes; "Cannot write evidence: "
// + path.
void WriteEvidence(const std::string& path, std::string_view bytes);

// The one decision about a run's hand-off, taken by whichever of the
// launcher (on its time-out: "cancel") and the worker (before it hands off:
// "handoff") comes first: <run>/decision.txt made with O_EXCL.  True when
// this caller made it; false when the other side decided first (or the file
// cannot be made, which decides nothing in the caller's favour).
bool ClaimRunDecision(const std::string& run, const std::string& decision);

// False while a process named ExpeditionPE.exe, ODBPPOut.exe or odb4exp.exe
// (any letter case) runs.  "Cannot review pending processes." when the
// process list cannot be read.
bool NoNativeExporterRunning();

// The --recover mode (under the export lock).
void RecoverPendingGuard();

}  // namespace pads_export
