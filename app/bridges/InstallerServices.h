#pragma once
// What the bridge installers of Mivra share: the program's own folder, the
// registry default-value read, the timestamp-policy check a packaged set-up
// program must pass before an installing run, the packaged-file time look-up
// and comparison (over bridge_files), file versions, and the balloon tips
// through which the installers report.
//
// Set-up and bridge programs are run with an argument vector (SetupRuns.h);
// a run that does not end within kSetupRunLimitMs is ended and counts as a
// run without a known end.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torvane::bridge {

constexpr int kBalloonWarningIcon = 13000;
constexpr int kSetupRunLimitMs = 300000;

// Where the installers' balloon tips go (the program sets the main window's
// tips; tests record them).  Without a sink a tip is only logged.
using BalloonSink = std::function<void(int iconId, int durationMs, const std::string& text)>;
void SetBridgeBalloonSink(BalloonSink sink);
void ShowBridgeBalloon(int iconId, int durationMs, const std::string& text);

// The first of the names (paths below the package folder, in order) that is
// not an existing file there; empty when every one is.
std::string FirstMissingPackageFile(const std::string& packageFolder, const std::vector<std::string>& names);
// "<tool> Lonvex package is incomplete: <name> is missing from <folder>."
std::string IncompletePackageText(const std::string& tool, const std::string& packageFolder, const std::string& name);
// True when every named file is in the package; otherwise the incomplete
// package's text as a warning balloon (and so in the log) and false.
bool ReportIncompletePackage(const std::string& tool, const std::string& packageFolder,
                             const std::vector<std::string>& names);

// The folder of the running program, empty when it cannot be named.
std::string BridgeProgramFolder();
// The running program's own file, empty when it cannot be named.
std::string BridgeProgramPath();
// The program the bridges hand their exports to, as the target settings
// name it: the running program (Mivra) unless a tool that installs bridges
// for Mivra has named Mivra's file with SetBridgeTargetProgram.
std::string BridgeTargetProgram();
void SetBridgeTargetProgram(const std::string& path);

// folder + '/' + name; the name alone for an empty folder, no doubled
// separator when the folder ends in '/' or '\'.
std::string JoinPath(const std::string& folder, const std::string& name);

// The path exists (links followed) and is not a folder.
bool IsExistingFile(const std::string& path);
bool IsExistingFolder(const std::string& path);

// The default value of a key under HKEY_LOCAL_MACHINE in the 32-bit view:
// only a REG_SZ of 2 to 8,192 bytes, even, ending in a 0 unit; the text up
// to its first 0 unit.  True when it is not empty; `value` is untouched
// otherwise.
bool ReadRegistryDefaultString(const std::string& keyPath, std::string& value);

// True when the program's version block declares BridgeTimestampPolicy=1;
// otherwise the policy text followed by the program path.
bool CheckBridgeTimestampPolicy(const std::string& setupPath, std::string& error);
constexpr const char* kTimestampPolicyText =
    "This bundled installer does not declare the timestamp-preserving policy. Existing Bridge files were "
    "preserved. Update the complete Bridge package: ";

// The packaged file's time from its folder's BFM manifest (see
// bridge_files::ReadManifestEntry).
bool LookUpPackagedFileTime(const std::string& path, uint64_t& fileTime, bool& authoritative);
std::string FileSha256Hex(const std::string& path);

// 0 current, 1 target missing, 2 target older, 3 undecided (message set).
int CompareWithPackagedTimestamp(const std::string& source, const std::string& target, std::string& message);
bool IsTargetCurrent(const std::string& source, const std::string& target);

// "%u.%u.%u.%u" of the file version in a program's version block; empty
// when the file has no version block or no four-part FileVersion.
std::string FileVersionText(const std::string& path);

// The number of UTF-16 units of a UTF-8 text (its length in the Windows
// limits that count units).
size_t Utf16Length(const std::string& text);

}  // namespace torvane::bridge
