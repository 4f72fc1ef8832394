/*
 * Turns UAC mode on and, at a user's first start, copies the shipped settings into the per-user
 * folder. The per-user settings file is itself the mark of an earlier start: when it exists
 * nothing is copied, and only the mode is recorded in it.
 */
#include "app/core/FirstStart.h"

#include <string>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/FolderWalks.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"

std::atomic<int> UacMode{0};

namespace {

constexpr const char* kUacSection = "UAC";
constexpr const char* kUacKey = "UAC";
constexpr const char* kShippedMasks[] = {"*.INI", "*.tbl", "*.mpf", "*.cpf", "*.gmc"};

// The per-user "Mivra.INI", or "" when there is no per-user folder.
std::string UserIniPath(std::string* folder = nullptr) {
    char path[kDataPathSize] = "";
    if (!InitUserDataFolder(path, sizeof path)) return {};
    if (folder) *folder = path;
    return FindPathIgnoringCase(JoinPath(path, kMainSettingsFileName).c_str());
}

}  // namespace

int UserIniWriteInt(const char* section, const char* key, int32_t value) {
    std::string ini = UserIniPath();
    return ini.empty() ? 0 : IniFileWriteInt(ini.c_str(), section, key, value);
}

bool SetupProgramPresent() {
    char path[kDataPathSize];
    GetProgramPath(path, sizeof path, kSetupProgramName);
    return PathExists(path);
}

bool CopySettingsOnFirstStart() {
    // Set before the per-user path is worked out, and kept at 1 even when there is no such folder.
    UacMode = 1;
    std::string userFolder;
    std::string ini = UserIniPath(&userFolder);
    if (ini.empty()) return false;
    if (PathExists(ini.c_str())) {
        UserIniWriteInt(kUacSection, kUacKey, UacMode);
        return false;
    }
    DebugPrintf("[Copy]\n");
    char programFolder[kDataPathSize];
    GetProgramPath(programFolder, sizeof programFolder, nullptr);
    int folders = 0;
    for (const char* mask : kShippedMasks) CopyFolderTree(programFolder, mask, userFolder.c_str(), &folders);
    // Must follow the copy: CopyFolderTree skips existing targets, so a settings file created here
    // earlier would keep the shipped one out.
    UserIniWriteInt(kUacSection, kUacKey, UacMode);
    DebugPrintf("[/Copy]\n");
    return true;
}

void ResetUacModeForTesting() {
    UacMode = 0;
}
