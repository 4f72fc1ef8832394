#pragma once
// The path, folder, registry and file routines of the DipTrace and PADS
// installers.  Both installers change files in folders that belong to other
// programs, so every routine refuses anything unusual and reports by its
// result only (the empty text or false); the calling operation words the
// failure for the user.
//
// Paths are absolute POSIX paths here.  A safe local path is 1 to 240 bytes,
// starts with '/', holds no ".." and no component that exists as a symbolic
// link (a link could redirect a write elsewhere; components that do not exist
// yet pass).  The PADS rules are stricter in two places, selected by
// `InstallerFlavour`: a ':' anywhere refuses the path, and making a folder
// that another process made at the same moment counts as a failure.
//
// Digests are SHA-256 as 64 upper-case hexadecimal digits of a regular file
// of at most 64 MiB; the empty text means "no digest".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace torvane::installer {

enum class InstallerFlavour { DipTrace, Pads };

constexpr uint64_t kMaxDigestBytes = 64ull * 1024 * 1024;
constexpr size_t kMaxSafePathLength = 240;

// A REG_SZ value of 2 to 4,096 bytes, even, whose last unit is 0: the text up
// to its first 0 unit.  Empty for every other value, type or missing key.  An
// empty value name reads the key's default value.
std::string ReadRegistryString(mivra::platform::RegistryRoot root, const std::string& subkey,
                               const std::string& valueName, mivra::platform::RegistryView view);

// The text before the last '/' or '\'; empty when there is none.  The root
// folder "/" is the parent of "/x".
std::string ParentFolder(const std::string& path);

bool IsSafeLocalPath(const std::string& path, InstallerFlavour flavour);

// Makes the folder and its missing parents; true when it exists as a folder
// afterwards (DipTrace) or when this call made it or found it (PADS: a
// folder made by another process between the test and the creation fails).
bool EnsureFolder(const std::string& path, InstallerFlavour flavour);

// The file version of a program as two 32-bit words, high first (5.3.5.1 is
// 0x00050003, 0x00050001): from the version block of an ELF program, or from
// the fixed file information of a Windows program's version resource.
bool GetFileVersion(const std::string& path, uint32_t& high, uint32_t& low);

// The packaged files of a bridge: the program folder followed by
// "Lonvexes/<tool>"; empty when the program folder is unknown.
std::string PackageFolder(const std::string& tool);

// The interactive user's local application data folder followed by the
// bridge's folder name; empty when that folder is unknown.
std::string UserBridgeFolder(const std::string& folderName);

// Makes the root and, below it, a new folder named YYYYMMDD-hhmmss-mmm-PID
// from the local time; its path, or empty when either cannot be made (also
// when a folder of that name exists already: there is no retry).
std::string BackupFolderName(const std::string& root, InstallerFlavour flavour);

// What killed runs left below the backup root, settled by a run that holds
// the operation's lock once no guard names a backup folder: in each backup
// folder the temporary files of ended processes are removed; the receipt
// ("receipt.ini", section `section`) of a run whose process has ended and
// that carries no Result is closed as "Failed-RolledBack" (the run stopped
// before its commit, and this run removed what it had staged); a backup
// folder such a run made and left empty is removed.  Backups stay.
void SettleInterruptedBackups(const std::string& backupRoot, const char* section);

// The file is a regular file (not a link, not a folder).
bool IsRegularFile(const std::string& path);
// Nothing exists at the path (not even a dangling link).
bool IsAbsent(const std::string& path);

std::string ComputeFileSha256(const std::string& path);

// Gives the target the packaged file's package time as its last-write time.
bool ApplyPackagedTimestamp(const std::string& source, const std::string& target);

// Makes a new file holding exactly the UTF-16LE byte-order mark, flushed;
// false when the file exists or cannot be written.
bool CreateUnicodeIniFile(const std::string& path);

// Copies a file to a new target (which must not exist), keeping the source's
// last-write time; a failed copy removes the partial target it made.
bool CopyFileNew(const std::string& source, const std::string& target);
// Copies a file over an existing or missing target through a temporary file
// beside it and a rename.
bool CopyFileReplace(const std::string& source, const std::string& target);
// Renames the source over the target and flushes the target's folder.
bool MoveFileReplace(const std::string& source, const std::string& target);
// Flushes the folder holding `path`, so that a rename or link in it lasts.
void SyncFolderOf(const std::string& path);

// The target settings of a bridge at `path`: enabled for the running
// program (a warning balloon "<tool> Lonvex Settings: <error>" when writing
// fails), or, after a removal through `remove`, switched off (balloons
// "<tool> Lonvex: <reason>" when the removal fails and "<tool> plugin
// removed; target settings could not be disabled: <error>" when only the
// settings fail; the removal's result is the answer).
bool WriteEnabledTargetSettings(const std::string& path, const std::string& tool);
bool RemoveAndDisableTargetSettings(const std::function<bool(std::string&)>& remove, const std::string& path,
                                    const std::string& tool);

// Reads at most `limit` bytes of a regular file (not through a link).
bool ReadFileBytes(const std::string& path, uint64_t limit, std::string& bytes);

// Whether a process of any user runs a program of one of the names: its
// file name or the kernel's 15-byte short name, ASCII case ignored, with or
// without ".exe".  `listed` is false when the process list cannot be read.
// Under a test scope (platform::InTestProcessScope) only the programs below
// the scope count.
bool IsAnyProgramRunning(const std::vector<std::string>& names, bool& listed);

// Tests stop a transaction at a named step: the hook is asked before each
// step ("stage", "write", "rename", "verify", "restore", ...; index = the
// managed file; "rewritten" with index -1 between a verified in-place
// rewrite and its proofs) and a true answer makes that step fail as a failed system
// call would.  Without a hook nothing is injected.  Test builds also number
// the steps asked about in this process: MIVRA_INSTALLER_STEP_LOG names a
// file that gets a line "<number> <step> <index>" per step, and
// MIVRA_INSTALLER_KILL_AT=<number> ends the process with SIGKILL there.
using FaultHook = std::function<bool(std::string_view step, int index)>;
void SetInstallerFaultHook(FaultHook hook);
bool InjectedFault(std::string_view step, int index);

}  // namespace torvane::installer
