#pragma once
// The add-in as it is assembled in a staging folder: an exact copy of the
// installed add-in (snapshot), the package's AddIn tree laid over it by the
// timestamp-preserving rule, the hand-off program in Bin, and the state file
// "install-state.ini".  Also the path-safety tests that keep the set-up away
// from folders reached through symbolic links (the reparse points here).

#include <string>

namespace fusion_setup {

inline constexpr const char* kAddInHelper = "Bin/FusionExportHelper.exe";
inline constexpr const char* kAddInManifest = "Torvane_FusionOdbExport.manifest";
inline constexpr const char* kInstallStateText = "[Installation]\r\nVersion=0.1.8\r\n";

enum class CopyMode {
    Payload,   // through bridge_files::InstallFileLocked; "BFM_*" names skipped
    Snapshot,  // exact copies (SnapshotCopyFile); nothing skipped
};

// The seven files of a complete add-in are regular files (links followed).
bool IsAddInHealthy(const std::string& folder);
bool CopyAddInTree(const std::string& source, const std::string& target, std::string& error, CopyMode mode);
// A new target (never over an existing file) with the source's bytes and
// last-write time.
bool SnapshotCopyFile(const std::string& source, const std::string& target, std::string& error);
bool ApplyPayload(const std::string& package, const std::string& staging, std::string& error);

// No element of the path, from the path itself up to the root, is a link.
bool HasNoReparsePoint(const std::string& path);
// HasNoReparsePoint, and the path is missing or a folder whose tree holds no
// link.
bool IsSafeTree(const std::string& path);

}  // namespace fusion_setup
