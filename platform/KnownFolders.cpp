/*
 * Turns the KnownFolder names into shell folder numbers and lets SpecialFolderPath find the
 * folder; the profile folder goes its own way through HOME and the password database.
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/Environment.h"

namespace mivra::platform {

std::string InteractiveUserProfileFolder() {
    const char* home = EnvironmentValue("HOME");
    std::string path = home && home[0] == '/' ? std::string(home) : std::string();
    if (path.empty()) {
        // Reached when HOME is unset, empty or relative; an entry without an absolute folder
        // leaves the path empty.
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
            path = entry->pw_dir;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The loop above turns /home/u/ into /home/u but keeps a lone /.
    return path;
}

std::string InteractiveUserFolder(int csidl) {
    // Answered before SpecialFolderPath is asked.
    if (csidl == CSIDL_PROGRAM_FILESX86) return {};
    return SpecialFolderPath(csidl, false);
}

std::string KnownFolderPath(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData:
            return InteractiveUserFolder(CSIDL_LOCAL_APPDATA);
        case KnownFolder::RoamingAppData:
            return InteractiveUserFolder(CSIDL_APPDATA);
        case KnownFolder::Documents:
            return InteractiveUserFolder(CSIDL_PERSONAL);
        case KnownFolder::Desktop:
            return InteractiveUserFolder(CSIDL_DESKTOPDIRECTORY);
        case KnownFolder::ProgramFiles:
            return InteractiveUserFolder(CSIDL_PROGRAM_FILES);
        case KnownFolder::ProgramFilesX86:
            return InteractiveUserFolder(CSIDL_PROGRAM_FILESX86);
    }
    return {};
}

}  // namespace mivra::platform
