#pragma once
// The export road of AltiumOdbExport: the helper modes that the Altium-side
// script runs while the user exports a board.  "--prepare" builds a
// throw-away project around a copy of the board and an output job whose ODB++
// layers are the ones the design uses; "--wait-native" waits until Altium's
// own archive stops growing; "--finalize"/"--finalize-auto" copy the archive
// into the export folder and hand it to Mivra; "--position-window" centres a
// window of the script.  Every mode is one short process; they meet through
// the files of the run folders and record what they do in the run log.
//
// Paths and texts are UTF-8.  The user's folders follow the platform's
// mapping: LocalAppData is $XDG_DATA_HOME (else ~/.local/share).  The
// temporary project lives in a folder of this user only (mode 0700), never in
// a folder shared by every user of the machine.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridgecommon/Handoff.h"
#include "platform/AsciiText.h"

namespace altium_export {

// Inputs that come from the Altium side (the dependency list, the manifest,
// the output job) are read whole up to this size; larger ones are refused.
inline constexpr size_t kMaxInputBytes = 16u << 20;

// The whole file; false when it cannot be read or is larger than the limit.
bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit = kMaxInputBytes);

// Writes every byte (again after an interruption); false on an error.
bool WriteAll(int fd, std::string_view bytes);

// The text with the letters A to Z lowered (no other character changes).
using mivra::platform::AsciiLower;

// ---------------------------------------------------------------- folders ---

// The user's local application data folder; false with the message
// "Cannot determine the current Windows user profile directory." when the
// user's folders are unknown.
bool LocalAppDataFolder(std::string& path, std::string& message);
bool RoamingAppDataFolder(std::string& path, std::string& message);

// Whether an Altium Designer process runs: a process whose program file or
// kernel name is "dxp.exe" or "x2.exe", letters compared in ASCII lower case
// ("dxp" and "x2" without the extension count too).
bool IsAltiumRunning();

// The temporary folder (not created): <public documents>/AltiumOdbExport/Temp,
// where public documents is this user's private folder
// ${XDG_CACHE_HOME:-~/.cache}/torvane/PublicDocuments.  False with
// "Cannot locate the Public Documents directory." when it is unknown.
bool BridgeTempFolder(std::string& folder, std::string& error);

// <LocalAppData>/AltiumOdbExport/Logs/bridge.log; empty when unknown.
std::string BridgeLogPath();

// One line "[y-m-d h:m:s] Stage: <stage>[ | <details>]" in the run log;
// never fails.
void LogStage(std::string_view stage, std::string_view details = {});

// ------------------------------------------------------ output job layers ---

struct PlotFieldChange {
    std::string key;
    bool on = false;
};

// Letters and digits of the text, lower-cased; every other byte dropped.
std::string NormalizeLayerName(std::string_view text);

// The used-layer manifest from its bytes ("PlotKey=" and "LayerName=" lines).
void ParseUsedLayerManifest(std::string_view bytes, std::set<std::string>& plotKeys, std::set<std::string>& layerNames);

// The same from a file; false with "Cannot read the used-layer manifest: "
// + path when it cannot be read (also when it is larger than 16 MiB).
bool ReadUsedLayerManifest(const std::string& manifestPath, std::set<std::string>& plotKeys,
                           std::set<std::string>& layerNames, std::string& error);

// The output job text with the ODB++ configuration's layer fields set from the
// two sets; false with the error when the text has no configuration.
bool SelectLayersInText(std::string& outJob, const std::set<std::string>& plotKeys,
                        const std::set<std::string>& layerNames, std::vector<PlotFieldChange>& changes,
                        std::string& error);

// Rewrites the output job file (through "<path>.tmp" and a rename).
bool SelectOutJobLayers(const std::string& outJobPath, const std::string& manifestPath,
                        std::vector<PlotFieldChange>& changes, std::string& error);

// ----------------------------------------------------------- ready record ---

// What the temporary folder holds after a preparation: ready.txt, written
// last.  Its first line is the board's stem (the name a reader of the older
// record, the stem alone, still finds first); then "Board=" the board's whole
// path and "Run=" the identity of that preparation, each line ending in CR LF.
struct ReadyRecord {
    std::string stem;
    std::string board;
    std::string run;
};

// The board as the ready record and the export lock name it: the path made
// absolute and normalised lexically.
std::string PreparedBoardPath(const std::string& sourcePcb);

// A new identity for one preparation (128 random bits as hexadecimal
// digits); raises std::runtime_error when the system gives no random bytes.
std::string NewRunIdentity();

// Writes ready.txt in the temporary folder (a temporary name, then a rename);
// raises std::runtime_error when it cannot.
void WriteReadyRecord(const std::string& tempFolder, const std::string& sourcePcb, const std::string& run);

// Reads ready.txt of a project folder; false when it is missing or
// unreadable.  A record of the older form has an empty board and run.
bool ReadReadyRecord(const std::string& project, ReadyRecord& record);

// ------------------------------------------------------------ export lock ---

// One export at a time uses the temporary folder: "--prepare" takes the lock
// (export.lock beside the temporary folder) for the Altium process that
// started it and for its run, and the finalization of that export gives it
// back.  A lock is taken over only when its export cannot go on: its Altium
// process has ended, its preparation ended before the ready record of the
// run was written, or its finalization (the export's last step) ended
// before it gave the lock back, or no finalization claimed the native output
// within kFinalizeStartGraceSeconds of its completion (one killed before it
// could).  Age alone never frees a lock.  The same
// Altium process runs one export after the other and takes its own lock
// over.  Taking a lock over removes the temporary files that a killed
// finalization left beside the archives it was writing.

enum class ExportLockResult { Taken, Busy, Failed };
// How long the native output may lie complete before a finalization claims
// the lock; a lock whose output waited longer is taken over.
inline constexpr int kFinalizeStartGraceSeconds = 30;

// Takes the lock for the source board and the run; Busy with the board of
// the export that holds it, Failed when the lock cannot be read or written.
ExportLockResult TakeExportLock(const std::string& tempFolder, const std::string& sourcePcb, const std::string& run,
                                std::string& holder);

// Who holds the lock, as the finalization of an export sees it.
enum class ExportLockHolder {
    ThisExport,   // this helper's Altium process holds it for the given run
    NotThisRun,   // no lock, an abandoned one, or this Altium's lock of another run
    OtherExport,  // a running export of another Altium process
};

// Checks the lock for the run and, when this export holds it, records this
// process as its finalization with the archives it may write (so that a kill
// is settled by the next preparation).
ExportLockHolder ClaimExportLockForFinalize(const std::string& tempFolder, const std::string& run,
                                            const std::vector<std::string>& targets);

// Gives the lock back when this helper's Altium process holds it for the
// board: a later preparation of another board by the same Altium process
// keeps its lock when an earlier board's finalization is refused.
void ReleaseExportLock(const std::string& tempFolder, const std::string& sourcePcb);

// ---------------------------------------------------------------- prepare ---

std::vector<std::string> ReadDependencyList(const std::string& path);
bool IsSameOrInside(const std::string& path, const std::string& folder);
bool ValidateSourcePaths(const std::string& sourcePcb, const std::vector<std::string>& dependencies,
                         const std::string& tempFolder, std::string& error);
// The preparation's status: 0 prepared; 11 when another export holds the
// export lock (nothing is changed then).
int PrepareBridgeProject(const std::string& sourcePcb, const std::string& dependencyList,
                         const std::string& manifestPath, const std::string& tempFolder,
                         const std::string& runtimeFolder);
int RunPrepare(const std::string& sourcePcb, const std::string& dependencyList, const std::string& manifestPath);
bool PublishPrepareStatus(const std::string& statusFile, int status);

// ------------------------------------------------------------------- wait ---

// The clock and the sleep of the wait, so that tests run it without waiting.
struct WaitClock {
    std::function<int64_t()> nowMs;        // a monotonic clock in milliseconds
    std::function<void(int64_t)> sleepMs;  // sleeps about that long
};
WaitClock SystemWaitClock();

inline constexpr int kWaitPollIntervalMs = 500;
inline constexpr int kWaitMaxPolls = 240;
inline constexpr int kWaitStablePolls = 3;

// Whether the file ends with a ZIP end-of-central-directory record whose
// comment reaches exactly to the end (a complete archive).
bool HasZipEndRecord(const std::string& path);

// Altium's native archive of the temporary project folder, which
// "--finalize-auto" takes.
std::string NativeArchiveOf(const std::string& tempFolder);

int WaitForNativeOutput(const std::string& archive, const std::string& report, const std::string& statusFile,
                        const WaitClock& clock = SystemWaitClock());

// --------------------------------------------------- export folder, copy ---

bool ProbeExportDirectory(const std::string& configured, std::string& resolved);

// Copies the source over the target without ever leaving a part of a file
// under the target name: the bytes go to a temporary file beside the target,
// are flushed, and the temporary file is renamed over it.  On failure the
// earlier target stays as it was and the error is the system's text.
// A link at the target name is replaced, never followed.
bool CopyFileReplacing(const std::string& source, const std::string& target, std::string& error);

// ---------------------------------------------------- finalize, hand-off ---

// The rules of the Altium hand-off: bridge "AltiumDesigner" 0.2.3, [Target]
// read before [AfterExport], a refused mailslot falls through to the start.
const bridge_handoff::Policy& AltiumPolicy();

// <LocalAppData>/AltiumOdbExport/settings.ini; empty when LocalAppData is
// unknown.  There is no fall-back to a file shared by other users.
std::string SettingsPath();

// Reads the target settings; false with "The Windows LocalAppData directory
// is unavailable." when the settings path is unknown.
bool ReadSettingsIni(bridge_handoff::Target& target, std::string& settingsPath, std::string& error);

// A clearance in 0.0001 mil as Mivra's -space: value (15000 -> "1.5mil").
std::string ClearanceText(int64_t tenThousandthsMil);

struct HandoffOutcome {
    bool enabled = false;
    bool started = false;  // delivered: Mivra imported the archive
    // Handed to Mivra, but not imported there (refused, Mivra ended, or no
    // answer in time).
    bool notDelivered = false;
    std::string message;  // why not; for a delivered archive, what Mivra imported
};
HandoffOutcome LaunchAfterExportTarget(const std::string& archive, std::optional<int64_t> clearance);

// "1023 KB", "4.76837 MB".
std::string SizeText(uint64_t bytes);

bool CopyZipToClipboard(const std::string& path, std::string& error);
// Copies the native archive to the export folder and hands it over.  The
// native output counts only when the ready record of its project folder
// (three folders up) names the source board's whole path and the run for
// which this helper's Altium process holds the export lock: otherwise an
// error says so, nothing is copied or handed over, and the status is 4.  The
// export lock is given back once the archive is copied, before the wait for
// Mivra's answer.  Each export's archive has a name of its own
// (bridgecommon/ExportArchives.h).  Status 0: delivered (Mivra imported it),
// or reported on the clipboard where no Mivra is configured; 2 and 4 as the
// failures of the steps; 3 reported, the clipboard failed; 5 handed to
// Mivra but not imported there, reported with Mivra's reason.
inline constexpr int kFinalizeNotDelivered = 5;
int FinalizeExport(const std::string& nativeArchive, const std::string& sourcePcb, std::optional<int64_t> clearance);

// The optional clearance word of "--finalize-auto": a whole signed decimal
// number greater than 0.
std::optional<int64_t> ParseClearance(const std::string& word);

// --------------------------------------------------------------- windows ---

struct Rect {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t width() const { return right - left; }
    int64_t height() const { return bottom - top; }
};

// The top-left corner that centres the window in the work area (the work
// area's edge in a direction where the window does not fit).
void CenterInWorkArea(const Rect& workArea, const Rect& window, int64_t& x, int64_t& y);

int PositionWindow(const std::string& windowWord, const std::string& referenceWord);

// --------------------------------------------------------------- dispatch ---

int DispatchCommandLine(const std::vector<std::string>& words);

}  // namespace altium_export
