#pragma once
// The export flow of KiCadOdbExport, run on its worker thread: ask the
// running KiCad for the board and its smallest clearance, save the board
// unless it is read-only, run kicad-cli into the chosen folder (once more in
// the default folder when the configured one fails), and hand the archive
// to Mivra.  Every failure becomes the result's message; nothing escapes.

#include <cstdint>
#include <functional>
#include <string>

#include "exporters/kicad/KiCadApiClient.h"

namespace kicad_export {

enum class MessageKind { Error, Warning, Information };

// What the GUI thread does when the flow is over.
// The exit codes: 0 the job imported by Mivra, or left on the clipboard
// where no Mivra is configured; 1 the export failed; 3 handed to Mivra but
// not imported there (refused, Mivra ended, or no answer in time).
inline constexpr int kNotDeliveredExitCode = 3;

struct ExportResult {
    int ExitCode = 1;
    MessageKind Kind = MessageKind::Error;
    bool ShowMessage = true;
    std::string Message;  // UTF-8
};

// What the flow needs from its program: the status line, and the clipboard
// for an archive that did not reach a target.
struct ExportHooks {
    std::function<void(const std::string& status)> PostStatus;
    std::function<void(const std::string& path)> PublishToClipboard;
};

void ExportKiCadBoard(ExportResult& result, const ExportHooks& hooks);

// True when the board file has no write permission bits, or a new file
// cannot be made in its folder because access is refused.
bool IsBoardReadOnly(const std::string& boardPath);

// Whether KiCad's own message names a permission problem ("permission
// denied", "read-only", ... in any letter case).
bool IsPermissionError(const KiCadApiError& error);

// The two numbers of the success message, with a full stop and no grouping.
std::string FormatFixed(double value, int decimals);

}  // namespace kicad_export
