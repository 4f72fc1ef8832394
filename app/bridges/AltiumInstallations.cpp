/*
 * Finds the installed Altium Designer instances and ties each to its profile folder and per-user
 * registry branch. DetectInstallations walks the uninstall entries of both registry views, keeps
 * those with a fitting name and a well-formed GUID, and resolves the executable. ReadProfiles then
 * gathers folder and key names, and MatchProfilesToInstances accepts them only if exactly one of
 * each ends with that GUID and the two agree. An instance that fails these later steps is still
 * listed, with the reason in its Error.
 */
#include "app/bridges/AltiumInstallations.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "app/bridges/InstallerServices.h"
#include "app/core/AsciiText.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

namespace torvane::altium {

namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Appended to "Software\Altium\" and the instance's branch name to form the full key.
constexpr const char* kGlobalProjectsTail = "\\DesignExplorer\\Preferences\\ScriptingSystem\\Global Projects";
// Name buffers of the registry enumerations (characters with the terminator).
constexpr size_t kUninstallNameBuffer = 512;
constexpr size_t kAltiumKeyNameBuffer = 256;

// Digits in groups parted by single dots: "24" and "24.1.2" pass, while "", ".5", "24." and
// "24..1" fail.
bool IsDottedNumber(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    char previous = '.';
    for (char c : text) {
        if (c == '.') {
            if (previous == '.') return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
        previous = c;
    }
    return true;
}

// A missing value and an empty one look the same to the caller.
std::string ReadRegistryString(const mivra::platform::RegistryKey& key, const char* name) {
    return key.QueryText(name).value_or(std::string());
}

// Reads one number as wcstol does (blanks, a sign); false when none.
bool ReadNumber(const std::string& text, size_t& at, int32_t& value) {
    const char* start = text.c_str() + at;
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(start, &end, 10);
    // Without digits neither `at` nor `value` is changed, so ParseVersion keeps its zero for that
    // part.
    if (end == start) return false;
    // long can be wider than 32 bits, so the number is clamped before the cast: 3000000000 becomes
    // 2147483647.
    if (number > INT32_MAX) number = INT32_MAX;
    if (number < INT32_MIN) number = INT32_MIN;
    value = static_cast<int32_t>(number);
    at += static_cast<size_t>(end - start);
    return true;
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    return bridge::JoinPath(folder, name);
}

bool IsExistingFile(const std::string& path) {
    return bridge::IsExistingFile(path);
}

// Returns the GUID with its braces, or empty when the marker or the closing brace and quote are
// missing. What lies between is not checked here; DetectInstallations does that with
// IsExactInstanceGuid.
std::string ExtractUniqueIdGuid(const std::string& uninstallCommand) {
    size_t marker = uninstallCommand.find("-UniqueID:\"{");
    if (marker == std::string::npos) return {};
    // The marker has 12 characters and the last is the brace, so adding 11 lands on the brace
    // itself. For a full GUID the closing brace lies 37 further on, giving 38 characters.
    size_t open = marker + 11;
    size_t close = uninstallCommand.find("}\"", open);
    if (close == std::string::npos) return {};
    return uninstallCommand.substr(open, close - open + 1);
}

std::string RoamingAppDataFolder() {
    std::string folder = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::RoamingAppData);
    // A path of 260 or more UTF-16 units counts as unreadable, and the empty result becomes an
    // error in the record.
    return bridge::Utf16Length(folder) < 260 ? folder : std::string();
}

void ParseVersion(const std::string& text, int32_t& major, int32_t& minor, int32_t& build) {
    major = minor = build = 0;
    size_t at = 0;
    if (!ReadNumber(text, at, major)) return;
    if (at >= text.size() || text[at] != '.') return;
    ++at;
    if (!ReadNumber(text, at, minor)) return;
    if (at >= text.size() || text[at] != '.') return;
    ++at;
    ReadNumber(text, at, build);
}

// Drops the icon index: both "C:\A\X2.exe",0 with quotes and C:\A\X2.exe,0 without them give
// C:\A\X2.exe. Quotes allow a comma inside the path; an opening quote with no partner falls
// through to the cut at the first comma.
std::string IconExecutablePath(const std::string& displayIcon) {
    if (displayIcon.empty()) return {};
    if (displayIcon.front() == '"') {
        size_t close = displayIcon.find('"', 1);
        if (close != std::string::npos) return displayIcon.substr(1, close - 1);
    }
    return displayIcon.substr(0, displayIcon.find(','));
}

// Two braces, 32 hex digits and 4 dashes make 38 characters, in groups of 8, 4, 4, 4 and 12. Both
// letter cases pass, which is why GUIDs are compared in lower case elsewhere.
bool IsExactInstanceGuid(const std::string& text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        char c = text[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Accepts a listed name alone or followed by one space and a dotted number, whatever the case.
// "Altium Designer 24.1" passes and "Altium Designer Viewer" does not. "Altium Designer Develop
// 24" fails on the first prefix, as "develop 24" is no number, and passes on the second.
bool IsAltiumDesignerDisplayName(const std::string& displayName) {
    std::string name = AsciiLower(displayName);
    for (const std::string prefix : {"altium designer", "altium designer develop", "altium designer agile"}) {
        if (name == prefix) return true;
        // The length test comes first, so that the character after the prefix exists and at least
        // one more follows it.
        if (name.size() > prefix.size() + 1 && name.compare(0, prefix.size(), prefix) == 0 &&
            name[prefix.size()] == ' ' && IsDottedNumber(name.substr(prefix.size() + 1)))
            return true;
    }
    return false;
}

// Compares only the part after the last slash or backslash, without regard to case.
bool IsAltiumExecutableName(const std::string& path) {
    size_t split = path.find_last_of("\\/");
    std::string name = AsciiLower(split == std::string::npos ? path : path.substr(split + 1));
    return name == "x2.exe" || name == "dxp.exe";
}

// A malformed GUID matches nothing, so an empty one cannot pass as the ending of every name.
bool NameEndsWithGuid(const std::string& name, const std::string& instanceGuid) {
    if (!IsExactInstanceGuid(instanceGuid) || name.size() < instanceGuid.size()) return false;
    return AsciiLower(name.substr(name.size() - instanceGuid.size())) == AsciiLower(instanceGuid);
}

// Sets `branch` only on success and clears both outputs first. None and several matches are
// refused alike, because either would leave the choice of profile to a guess.
bool MatchProfilesToInstances(const std::string& instanceGuid, const std::vector<std::string>& profileFolders,
                              const std::vector<std::string>& registryKeys, std::string& branch, std::string& error) {
    branch.clear();
    error.clear();
    if (!IsExactInstanceGuid(instanceGuid)) {
        error = "Malformed Altium instance GUID.";
        return false;
    }
    std::vector<std::string> folders, keys;
    for (const std::string& name : profileFolders)
        if (NameEndsWithGuid(name, instanceGuid)) folders.push_back(name);
    for (const std::string& name : registryKeys)
        if (NameEndsWithGuid(name, instanceGuid)) keys.push_back(name);
    if (folders.size() != 1 || keys.size() != 1) {
        error = "Missing or ambiguous profile/registry instance for " + instanceGuid;
        return false;
    }
    if (AsciiLower(folders[0]) != AsciiLower(keys[0])) {
        error = "Profile and HKCU branch disagree for " + instanceGuid;
        return false;
    }
    // Folder and key may differ in case; the folder's spelling is used for both paths in
    // ReadProfiles.
    branch = folders[0];
    return true;
}

// A missing profile folder or registry key is no error in itself: its list stays empty and the
// matching then reports the instance as missing. Folders that exist but cannot be read fail at
// once.
bool ReadProfiles(const std::string& altiumFolder, const std::string& instanceGuid, std::string& profileFolder,
                  std::string& globalProjectsKey, std::string& error) {
    profileFolder.clear();
    globalProjectsKey.clear();
    std::vector<std::string> folders;
    if (DIR* dir = opendir(altiumFolder.c_str())) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it has to be zero before each call.
        errno = 0;
        while (dirent* entry = readdir(dir)) {
            struct stat info {};
            std::string path = altiumFolder + "/" + entry->d_name;
            // lstat does not follow links, so a symbolic link to a directory is left out. The "."
            // and ".." entries do get in, but the GUID match drops them.
            if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) folders.push_back(entry->d_name);
            // A failed lstat may have set errno, which would otherwise look like a listing error
            // at the end.
            errno = 0;
        }
        // Saved before closedir, which can change errno.
        int listingError = errno;
        closedir(dir);
        if (listingError != 0) {
            error = "Cannot enumerate Altium profiles.";
            return false;
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        error = "Cannot read Altium profiles.";
        return false;
    }

    std::vector<std::string> keys;
    using namespace mivra::platform;
    if (auto altium = RegistryKey::Open(RegistryRoot::CurrentUser, "Software\\Altium")) {
        for (const std::string& name : altium->SubKeyNames()) {
            // Fails the whole lookup, since a list cut short could hide a second match.
            if (bridge::Utf16Length(name) >= kAltiumKeyNameBuffer) {
                error = "Cannot enumerate HKCU Altium instances.";
                return false;
            }
            keys.push_back(name);
        }
    }

    std::string branch;
    if (!MatchProfilesToInstances(instanceGuid, folders, keys, branch, error)) return false;
    profileFolder = altiumFolder + "/" + branch;
    globalProjectsKey = "Software\\Altium\\" + branch + kGlobalProjectsTail;
    return true;
}

// The 32-bit view is read first, so an instance registered in both views is listed once, with
// Is64BitView false.
std::vector<InstalledAltiumVersion> DetectInstallations() {
    using namespace mivra::platform;
    std::vector<InstalledAltiumVersion> list;
    for (RegistryView view : {RegistryView::Registry32, RegistryView::Registry64}) {
        auto uninstall = RegistryKey::Open(RegistryRoot::LocalMachine, kUninstallKey, view);
        if (!uninstall) continue;
        for (const std::string& name : uninstall->SubKeyNames()) {
            // Ends the reading of this view only; records already found are kept and the next view
            // is still read.
            if (bridge::Utf16Length(name) >= kUninstallNameBuffer) break;
            auto entry = RegistryKey::Open(RegistryRoot::LocalMachine, std::string(kUninstallKey) + "\\" + name, view);
            if (!entry) continue;
            InstalledAltiumVersion record;
            record.DisplayName = ReadRegistryString(*entry, "DisplayName");
            record.DisplayVersion = ReadRegistryString(*entry, "DisplayVersion");
            std::string uninstallString = ReadRegistryString(*entry, "UninstallString");
            std::string displayIcon = ReadRegistryString(*entry, "DisplayIcon");
            std::string installLocation = ReadRegistryString(*entry, "InstallLocation");

            std::string guid = ExtractUniqueIdGuid(uninstallString);
            if (!IsAltiumDesignerDisplayName(record.DisplayName) || !IsExactInstanceGuid(guid)) continue;
            bool known = false;
            for (const InstalledAltiumVersion& other : list)
                known = known || AsciiLower(other.InstanceGuid) == AsciiLower(guid);
            if (known) continue;

            ParseVersion(record.DisplayVersion, record.Major, record.Minor, record.Build);
            std::string executable = IconExecutablePath(displayIcon);
            // The icon's path counts only if the file exists and bears a known program name;
            // otherwise the install location is tried, X2.exe before dxp.exe.
            if (!IsExistingFile(executable) || !IsAltiumExecutableName(executable)) {
                // An unknown install location never resolves against the
                // current folder.
                executable.clear();
                if (!installLocation.empty()) {
                    executable = JoinPath(installLocation, "X2.exe");
                    if (!IsExistingFile(executable)) executable = JoinPath(installLocation, "dxp.exe");
                }
            }
            // The dxp.exe fallback was not tested yet, so a path that leads to no file is emptied
            // here.
            record.ExecutablePath = IsExistingFile(executable) ? executable : std::string();
            record.InstanceGuid = guid;
            std::string roaming = RoamingAppDataFolder();
            if (roaming.empty())
                record.Error = "Cannot read Altium profiles.";
            else
                ReadProfiles(JoinPath(roaming, "Altium"), guid, record.ProfileFolder, record.GlobalProjectsKey,
                             record.Error);
            // Set after the profile lookup, so a missing executable replaces any profile error in
            // the record.
            if (record.ExecutablePath.empty()) record.Error = "Verified X2.exe/dxp.exe not found for this instance.";
            // RcsPath is filled only for a record without errors, so an empty one marks an
            // instance that was not fully resolved.
            if (record.Error.empty()) record.RcsPath = JoinPath(record.ProfileFolder, "DXP.RCS");
            record.Is64BitView = view == RegistryView::Registry64;
            list.push_back(record);
        }
    }
    return list;
}

}  // namespace torvane::altium
