/*
 * Decides where the program may write and remembers the answer. GetDataPath and GetWorkPath choose
 * their folder on the first call, trying candidates in order, and later calls only append the name
 * to the kept folder. Both can end in InitUserDataFolder, which keeps its own result so that the
 * folder tests run once. All three kept paths are guarded by foldersMutex, and an empty string
 * means not yet decided.
 */
#include "app/core/DataFolders.h"

#include <cstring>
#include <mutex>
#include <string>

#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/FirstStart.h"
#include "app/core/FolderWalks.h"
#include "app/core/PathParts.h"
#include "app/core/TextRewrites.h"
#include "app/core/Utf8Text.h"
#include "platform/ShellFolders.h"
#include "platform/SystemNames.h"

namespace {

constexpr size_t kProgramFolderLimit = 976;

// Recursive because GetDataPath and GetWorkPath call InitUserDataFolder while holding it, and that
// locks it again.
std::recursive_mutex foldersMutex;
std::string dataFolder;
std::string workFolder;
std::string userFolder;  // the per-user folder once it passed its tests

// Makes one level, then checks that the folder is there and writable.
bool UsableFolder(const std::string& folder) {
    return EnsureFolder(folder.c_str()) && FolderExists(folder.c_str()) && !FolderWriteTestFails(folder.c_str());
}

std::string PathInFolder(const std::string& folder, const char* name) {
    if (!name) return folder;
    return FindPathIgnoringCase(JoinPath(folder, name).c_str());
}

}  // namespace

bool InitUserDataFolder(char* out, int size) {
    std::lock_guard<std::recursive_mutex> lock(foldersMutex);
    if (!userFolder.empty()) {
        CopyUtf8Text(out, userFolder.c_str(), size);
        return true;
    }
    std::string common = mivra::platform::SpecialFolderPath(mivra::platform::CSIDL_COMMON_APPDATA, true);
    if (common.empty()) return false;
    // No installer makes the product folder here, so it is made in the common
    // application data folder when possible; the documents folder serves
    // only when that fails.
    std::string folder = JoinPath(common, kProductDataFolderName);
    if (!FolderExists(folder.c_str()) && Utf8MkDir(folder.c_str()) != 0) {
        std::string documents = mivra::platform::SpecialFolderPath(mivra::platform::CSIDL_COMMON_DOCUMENTS, true);
        if (!documents.empty()) folder = JoinPath(documents, kProductDataFolderName);
    }
    CopyUtf8Text(out, folder.c_str(), size);
    if (!UsableFolder(folder)) return false;

    std::string user = mivra::platform::CurrentUserName();
    if (!user.empty()) {
        // The user name becomes a folder name, so it is made fit for one before it is joined to
        // the path.
        MakeFileNameSafe(user.data());
        // This local hides the shared userFolder inside the block; the assignment at the end of
        // the function reaches the shared one.
        std::string userFolder = JoinPath(folder, user);
        // A user's own folder is used only if it already exists, otherwise the one for all users.
        // Without a user name the product folder itself serves.
        folder = FolderExists(userFolder.c_str()) ? userFolder : JoinPath(folder, kAllUsersFolderName);
        CopyUtf8Text(out, folder.c_str(), size);
        if (!UsableFolder(folder)) return false;
    }
    Utf8SetFileAttributes(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    userFolder = folder;
    return true;
}

bool InitProgramDataFolder(char* out, int size) {
    // With a size of 1040 the path gets at most 1008 bytes.
    GetProgramPath(out, size > 32 ? size - 32 : size, kProgramDataFolderName);
    return UsableFolder(out);
}

char* GetDataPath(char* out, int size, const char* name) {
    std::lock_guard<std::recursive_mutex> lock(foldersMutex);
    if (dataFolder.empty()) {
        char folder[kDataPathSize] = "";
        if (UacMode && ProgramUnderProgramFiles()) {
            InitUserDataFolder(folder, sizeof folder);
        } else {
            GetProgramPath(folder, sizeof folder, nullptr);
            // A program folder that is too long for names to be appended, or that refuses the
            // write test, sends the data to the per-user folder instead.
            if (std::strlen(folder) > kProgramFolderLimit || FolderWriteTestFails(folder)) {
                folder[0] = '\0';
                InitUserDataFolder(folder, sizeof folder);
            }
        }
        dataFolder = folder;
        if (!dataFolder.empty()) DebugPrintf("Data path: \"%s\"\n", folder);
    }
    if (dataFolder.empty()) return out;
    CopyUtf8Text(out, PathInFolder(dataFolder, name).c_str(), size);
    return out;
}

bool GetWorkPath(char* out, int size, const char* name) {
    std::lock_guard<std::recursive_mutex> lock(foldersMutex);
    if (workFolder.empty()) {
        char folder[kDataPathSize] = "";
        // An installed program tries the per-user folder first, then the folder beside the
        // program; any other starts with the latter and has the per-user folder as its last
        // resort.
        bool usable = UacMode && ProgramUnderProgramFiles() && InitUserDataFolder(folder, sizeof folder);
        if (!usable) usable = InitProgramDataFolder(folder, sizeof folder);
        if (!usable) usable = InitUserDataFolder(folder, sizeof folder);
        // Nothing is kept on failure, so the next call tries all candidates again.
        if (!usable) return false;
        workFolder = folder;
    }
    std::string path = name ? JoinPath(workFolder, name) : workFolder;
    CopyUtf8Text(out, path.c_str(), size);
    return true;
}

bool MakeWorkSubfolder(char* out, int size, const char* name) {
    return GetWorkPath(out, size, name) && EnsureFolder(out);
}

void ResetDataFoldersForTesting() {
    std::lock_guard<std::recursive_mutex> lock(foldersMutex);
    dataFolder.clear();
    workFolder.clear();
    userFolder.clear();
}
