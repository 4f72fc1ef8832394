#pragma once
// The folders of the interactive user: the user who sits at the desktop, whose
// folders the bridge installers fill even when the program runs elevated.
// There is no elevation here: the interactive user is the user the program
// runs as, and its folders are the shell folders of ShellFolders.h (so the
// same environment variables move them for tests).  Texts are not normalised
// and are empty when a folder is unknown.

#include <string>

#include "platform/ShellFolders.h"

namespace mivra::platform {

constexpr int CSIDL_PROGRAM_FILESX86 = 0x2A;

enum class KnownFolder {
    LocalAppData,    // CSIDL_LOCAL_APPDATA
    RoamingAppData,  // CSIDL_APPDATA
    Documents,       // CSIDL_PERSONAL
    Desktop,         // CSIDL_DESKTOPDIRECTORY
    ProgramFiles,    // CSIDL_PROGRAM_FILES
    ProgramFilesX86  // CSIDL_PROGRAM_FILESX86: no such folder here, always empty
};

// The user's profile (home) folder: $HOME when it is absolute, else the
// user's entry in the password database.
std::string InteractiveUserProfileFolder();

// The folder of a shell folder number; empty for a number without a folder.
std::string InteractiveUserFolder(int csidl);

std::string KnownFolderPath(KnownFolder folder);

}  // namespace mivra::platform
