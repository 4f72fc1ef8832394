// The user's folders, the running-Altium check, the run folders and the run
// log of AltiumOdbExport.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "bridgecommon/BridgeLog.h"
#include "exporters/altium/AltiumExport.h"
#include "platform/Environment.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessInventory.h"

namespace altium_export {

namespace {

constexpr const char* kNoProfileMessage = "Cannot determine the current Windows user profile directory.";

// On success the message is empty; on failure `path` keeps its old value, so callers must test the
// result.
bool FolderOf(mivra::platform::KnownFolder folder, std::string& path, std::string& message) {
    message.clear();
    std::string found = mivra::platform::KnownFolderPath(folder);
    if (found.empty()) {
        message = kNoProfileMessage;
        return false;
    }
    path = found;
    return true;
}

// Compares the whole name, not a part of it: "DXP.EXE" matches, "dxp-helper" does not.
bool IsAltiumProgramName(const std::string& name) {
    std::string lower = AsciiLower(name);
    return lower == "dxp.exe" || lower == "x2.exe" || lower == "dxp" || lower == "x2";
}

}  // namespace

bool LocalAppDataFolder(std::string& path, std::string& message) {
    return FolderOf(mivra::platform::KnownFolder::LocalAppData, path, message);
}

bool RoamingAppDataFolder(std::string& path, std::string& message) {
    return FolderOf(mivra::platform::KnownFolder::RoamingAppData, path, message);
}

bool IsAltiumRunning() {
    for (const mivra::platform::ProcessInfo& process : mivra::platform::ListProcesses()) {
        // Comes before both name tests, so a process outside the scope can never count as Altium.
        if (!mivra::platform::InTestProcessScope(process.executablePath)) continue;
        if (!process.executablePath.empty() &&
            IsAltiumProgramName(std::filesystem::path(process.executablePath).filename().string()))
            return true;
        // The command name is tried as well, which still finds a process whose executable path is
        // empty or names another program.
        if (IsAltiumProgramName(process.commandName)) return true;
    }
    return false;
}

// Only builds the path and creates nothing. A relative XDG_CACHE_HOME is ignored, as the XDG rules
// ask, and ~/.cache is used. With /c as the cache the result is
// /c/torvane/PublicDocuments/AltiumOdbExport/Temp. MakeTempFolder counts on this depth: it
// restricts the folder two levels above Temp.
bool BridgeTempFolder(std::string& folder, std::string& error) {
    std::string cache;
    const char* xdg = mivra::platform::EnvironmentValue("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {
        cache = xdg;
    } else {
        std::string home = mivra::platform::InteractiveUserProfileFolder();
        if (!home.empty()) cache = home + "/.cache";
    }
    if (cache.empty()) {
        error = "Cannot locate the Public Documents directory.";
        return false;
    }
    folder = cache + "/torvane/PublicDocuments/AltiumOdbExport/Temp";
    return true;
}

// Empty when there is no profile folder; LogStage then writes nothing.
std::string BridgeLogPath() {
    std::string local, message;
    if (!LocalAppDataFolder(local, message)) return {};
    return local + "/AltiumOdbExport/Logs/bridge.log";
}

// Writes one line such as "Stage: Prepare rejected | reason", without the bar when there are no
// details. Building the text lies inside the try as well, so callers can log from error paths
// without a second exception.
void LogStage(std::string_view stage, std::string_view details) {
    try {
        std::string path = BridgeLogPath();
        if (path.empty()) return;
        std::string text = "Stage: " + std::string(stage);
        if (!details.empty()) text += " | " + std::string(details);
        bridge_util::AppendLogLine(path, text);
    } catch (...) {
        // The log never makes a mode fail.
    }
}

}  // namespace altium_export
