/*
 * Maps Windows folder numbers to absolute Unix paths and tells whether a path lies in an installed
 * place. A folder comes from the first source that gives an absolute path: a test seam where there
 * is one, then an environment variable, then a fixed name below the home folder. Relative values
 * count as unset throughout. An empty string means that no folder was found or could be made.
 */
#include "platform/ShellFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/Environment.h"
#include "platform/TestSeams.h"

namespace mivra::platform {

namespace {

// An absolute path without its trailing '/'; empty for another value.
std::string AbsolutePathOf(const char* value) {
    if (!value || value[0] != '/') return {};
    // Stopping at one character keeps the root: "/data//" becomes "/data", but "/" stays "/".
    std::string path(value);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string AbsoluteVariable(EnvironmentName name) {
    return AbsolutePathOf(EnvironmentValue(name));
}

// A test seam's folder: a stand-in for a folder of the system.
std::string AbsoluteSeam(const char* seam) {
    return AbsolutePathOf(TestSeamValue(seam));
}

std::string HomeFolder() {
    std::string home = AbsoluteVariable("HOME");
    if (!home.empty()) return home;
    // Without a usable HOME, the password database entry of the effective user decides.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

// The first of the folders that is given, else the one below the home folder.
std::string FirstOrBelowHome(std::initializer_list<std::string> folders, const char* belowHome) {
    for (const std::string& path : folders)
        if (!path.empty()) return path;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/" + belowHome;
}

bool MakeFolders(const std::string& path) {
    // Starting at index 1 skips the leading '/': "/a/b" makes "/a", then "/a/b". EEXIST is
    // accepted even when the name is a plain file, so the closing stat checks that the whole path
    // is a folder.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The character after the prefix must be '/' or the end, so "/optical" is not below "/opt". "/"
// needs its own case because its prefix already includes the separator. An empty folder matches
// nothing, which keeps an unset seam from matching every path.
bool IsBelow(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

}  // namespace

std::string SpecialFolderPath(int csidl, bool create) {
    std::string path;
    switch (csidl) {
        case CSIDL_COMMON_APPDATA:
        case CSIDL_LOCAL_APPDATA:
            path = FirstOrBelowHome({AbsoluteVariable("XDG_DATA_HOME")}, ".local/share");
            break;
        case CSIDL_APPDATA:
            path = FirstOrBelowHome({AbsoluteVariable("XDG_CONFIG_HOME")}, ".config");
            break;
        case CSIDL_PERSONAL:
        case CSIDL_COMMON_DOCUMENTS:
            path = FirstOrBelowHome({AbsoluteSeam("MIVRA_DOCUMENTS_DIR"), AbsoluteVariable("XDG_DOCUMENTS_DIR")},
                                    "Documents");
            break;
        case CSIDL_DESKTOPDIRECTORY:
            path =
                FirstOrBelowHome({AbsoluteSeam("MIVRA_DESKTOP_DIR"), AbsoluteVariable("XDG_DESKTOP_DIR")}, "Desktop");
            break;
        case CSIDL_PROGRAM_FILES:
            path = AbsoluteSeam("MIVRA_PROGRAM_FILES_DIR");
            if (path.empty()) path = "/opt";
            break;
        default:
            return {};
    }
    if (path.empty() || (create && !MakeFolders(path))) return {};
    return path;
}

std::string TempFolderPath() {
    std::string path = AbsoluteVariable("MIVRA_TEMP_DIR");
    if (path.empty()) path = AbsoluteVariable("TMPDIR");
    return path.empty() ? "/tmp" : path;
}

bool IsInstalledLocation(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (IsBelow(path, "/usr") || IsBelow(path, "/opt") || IsBelow(path, AbsoluteSeam("MIVRA_PROGRAM_FILES_DIR")))
        return true;
    struct stat st {};
    // Elsewhere, an existing path counts as installed when this process has no write access to it;
    // a missing path does not.
    return stat(path.c_str(), &st) == 0 && access(path.c_str(), W_OK) != 0;
}

}  // namespace mivra::platform
