#pragma once
// The guard of an export under way: pending.txt in the data folder names the
// DipTrace process (id and start time) and the run folder.  No export starts
// while it exists; only the recovery removes it, and only once that process
// has ended.  Also the check of the document open in DipTrace's editor.
#include <cstdint>
#include <string>

namespace diptrace_bridge {

struct PendingGuard {
    std::uint32_t Pid = 0;
    std::uint64_t Stamp = 0;
    std::string Run;
};

// The guard's bytes: "<pid> <stamp>\n<run>\n".
std::string FormatPendingGuard(const PendingGuard& guard);
// Parses the guard's bytes as the reader does; false when unreadable.
bool ParsePendingGuard(const std::string& bytes, PendingGuard& guard);

std::string PendingGuardPath();
// Creates pending.txt (only when it does not exist), writes and flushes it.
void WritePendingGuard(const PendingGuard& guard);
PendingGuard ReadPendingGuard();
// Moves pending.txt to `fileName` in the expected run folder after checking
// that it still names the expected process and run.
void ClearPendingGuard(const PendingGuard& expected, const std::string& fileName);
// Refuses an export while pending.txt exists.
void RefuseWhilePending();
// The --recover mode.
void RecoverPendingOperation();

// Whether two stored paths name the same path: element by element, '\' and
// '/' both separators, letter case significant.
bool SameStoredPath(const std::string& a, const std::string& b);

// The document path inside an editor caption "... [path]"; throws the
// unsaved-design sentence when the caption has none.
std::string CaptionDocumentPath(const std::string& caption);
// Checks the document open in DipTrace's editor of the process and returns
// the editor's whole caption.
std::string CheckActiveDocument(std::uint32_t pid);

}  // namespace diptrace_bridge
