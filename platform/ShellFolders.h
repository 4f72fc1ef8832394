#pragma once
// The special folders of the shell, on the XDG base directories.  Each can be
// moved by an environment variable, so that tests run in a private tree:
//
// | id                                   | folder                                                    |
// |--------------------------------------|-----------------------------------------------------------|
// | CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA | $XDG_DATA_HOME, else ~/.local/share                  |
// | CSIDL_APPDATA                        | $XDG_CONFIG_HOME, else ~/.config                          |
// | CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS | $MIVRA_DOCUMENTS_DIR, else $XDG_DOCUMENTS_DIR, else ~/Documents |
// | CSIDL_DESKTOPDIRECTORY               | $MIVRA_DESKTOP_DIR, else $XDG_DESKTOP_DIR, else ~/Desktop |
// | CSIDL_PROGRAM_FILES                  | $MIVRA_PROGRAM_FILES_DIR, else /opt                       |
//
// The temporary folder is $MIVRA_TEMP_DIR, else $TMPDIR, else /tmp.  Only
// absolute values of the variables count.  The MIVRA_ names but
// MIVRA_TEMP_DIR are test seams: only test builds read them.

#include <string>

namespace mivra::platform {

constexpr int CSIDL_PERSONAL = 0x05;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_LOCAL_APPDATA = 0x1C;
constexpr int CSIDL_COMMON_APPDATA = 0x23;
constexpr int CSIDL_PROGRAM_FILES = 0x26;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x2E;

// The folder of an id (no closing separator); with `create`, missing
// folders on the way are made (mode 0700).  Empty for an unknown id, when the
// home folder is unknown, or when the folder cannot be made.
std::string SpecialFolderPath(int csidl, bool create);

std::string TempFolderPath();

// True for a location where programs are installed for everyone: below /usr
// or /opt (or the folder named by MIVRA_PROGRAM_FILES_DIR), or in a folder
// that the user cannot write.
bool IsInstalledLocation(const std::string& path);

}  // namespace mivra::platform
