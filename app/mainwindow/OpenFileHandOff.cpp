/*
 * Takes the open parameter out of the start-up arguments and keeps the result in one record shared
 * by all functions here, which is why they belong on one thread. Each new hand-off replaces the
 * whole record first, so no path or flag of an earlier one survives. A second instance also passes
 * its path on through a file whose name comes from a tick number, and the posted message carries
 * the same number.
 */
#include "app/mainwindow/OpenFileHandOff.h"

#include <cstring>
#include <filesystem>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/FileHandles.h"
#include "app/core/QuotedParameter.h"
#include "app/core/SingleInstance.h"
#include "app/core/Utf8Text.h"
#include "app/mainwindow/InstanceHandOver.h"
#include "platform/SystemTicks.h"
#include "platform/WindowMessages.h"

namespace {

PendingOpenFile pendingOpenFile;

bool IsExistingFile(const std::string& path) {
    std::error_code error;
    // With the error code a path that cannot be queried counts as not existing instead of
    // throwing.
    return std::filesystem::is_regular_file(path, error);
}

bool RefuseTooLong(const char* what, size_t bytes) {
    pendingOpenFile.refusedTooLong = true;
    DebugPrintf("HandOffOpenFile: %s of %zu bytes: %s, starting without a file\r\n", what, bytes, kUtf8CopyErrorText);
    return true;
}

// Writes the pending path with its terminator into the hand-over file and
// tells the running main window about it.
void HandOverToRunningWindow() {
    std::string window = FindRunningMainWindow();
    if (window.empty()) return;
    uint32_t tickNumber = mivra::platform::SystemTickCount();
    char name[32];
    char path[kDataPathSize];
    if (!GetWorkPath(path, sizeof path, HandOverFileName(name, sizeof name, tickNumber))) return;
    const std::string& pending = pendingOpenFile.path;
    if (!WriteWholeFile(path, pending.c_str(), static_cast<int>(pending.size() + 1))) return;
    if (!mivra::platform::PostWindowMessage(window, UM_OPEN_HANDOFF_FILE, 0, tickNumber))
        DebugPrintf("HandOffOpenFile: the running window did not take '%s'\r\n", path);
}

}  // namespace

bool HandOffOpenFile(const char* arguments, bool secondInstance) {
    if (!arguments) return false;
    pendingOpenFile = PendingOpenFile{};
    pendingOpenFile.secondInstance = secondInstance;

    char buffer[kHandOffArgumentsSize];
    try {
        CopyUtf8Text(buffer, arguments, kHandOffArgumentsSize);
    } catch (const EConvertError&) {
        // A refusal still returns true, since false is kept for null arguments.
        return RefuseTooLong("arguments", std::strlen(arguments));
    }
    std::string path = GetQuotedParameter(buffer, "open");
    // The terminator needs a byte of the limit, so 1,040 bytes pass and 1,041 are refused.
    if (path.size() >= static_cast<size_t>(kPendingFileSize)) return RefuseTooLong("file name", path.size());
    if (!path.empty()) {
        // This check must come before the move, which takes the path's content away.
        pendingOpenFile.exists = IsExistingFile(path);
        pendingOpenFile.path = std::move(path);
        DebugPrintf("Pending file: %s (%s)\r\n", pendingOpenFile.path.c_str(),
                    pendingOpenFile.exists ? "exists" : "not found");
    }
    // Runs without a file name too: the hand-over file then holds just the terminator.
    if (secondInstance) HandOverToRunningWindow();
    return true;
}

void KeepHandedOverFile(const std::string& path) {
    pendingOpenFile = PendingOpenFile{};
    // The record is already cleared here, so a rejected path leaves nothing pending.
    if (path.empty() || path.size() >= static_cast<size_t>(kPendingFileSize)) return;
    pendingOpenFile.exists = IsExistingFile(path);
    pendingOpenFile.path = path;
}

const PendingOpenFile& GetPendingOpenFile() {
    return pendingOpenFile;
}

void ClearPendingOpenFile() {
    pendingOpenFile = PendingOpenFile{};
}
