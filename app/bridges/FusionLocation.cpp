/*
 * Pairs Fusion executables with the Roaming AppData folder that receives the add-in. Candidate
 * paths are normalised and must pass HasElectronicsApi before AddExecutable lists them;
 * BuildLocations merges the detected, running and saved executables in that order and asks
 * IdentifyProfile for the profile of each. Saved entries come from ReadSavedLocations, and their
 * AppData outranks both the portable layout and the user's own profile. No state is kept between
 * calls: the disk, the ini file and the registry are read again each time. BuildLocations is all
 * or nothing, since one executable without a profile empties its result.
 */
#include "app/bridges/FusionLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/bridges/InstallerServices.h"
#include "app/core/AsciiText.h"
#include "platform/IniFile.h"

namespace torvane::fusion {

std::string CombinePath(const std::string& folder, const std::string& relative) {
    if (folder.empty()) return relative;
    if (folder.back() == '/') return folder + relative;
    return folder + "/" + relative;
}

}  // namespace torvane::fusion

namespace fusion_location {

using torvane::fusion::CombinePath;

namespace {

constexpr const char* kSection = "Fusion";

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whatever exists and is not a folder counts, and stat follows symbolic links, so a link to a file
// passes too.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The last element of a path.
std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    // A bare file name gives an empty text here, so it cannot pass the name test of
    // HasElectronicsApi.
    return slash == std::string::npos ? "" : path.substr(slash + 1);
}

// An unsigned decimal number, leading zeros and one plus sign allowed,
// nothing after it.
bool ParseCount(const std::string& text, unsigned long& count) {
    // "+007" gives 7; an empty text, a lone "+" and "12 " with its closing space are refused.
    size_t i = 0;
    if (i < text.size() && text[i] == '+') ++i;
    if (i == text.size()) return false;
    count = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        count = count * 10 + static_cast<unsigned long>(text[i] - '0');
        // Stopping above 1,000,000 keeps the multiplication from overflowing on a long run of
        // digits; the limit that matters, kMaxSavedLocations, is applied by the caller.
        if (count > 1000000) return false;
    }
    return true;
}

}  // namespace

std::string SavedLocationsPath(const std::string& localAppData) {
    return CombinePath(localAppData, "FusionOdbExport/Installation.ini");
}

std::string ReadSavedValue(const std::string& listPath, const std::string& key) {
    const std::string value = mivra::platform::GetPrivateProfileTextUtf8(kSection, key.c_str(), "", listPath.c_str());
    // The length counts UTF-16 units, not bytes. A value at the limit is treated as missing, so
    // ReadSavedLocations reports a faulty list instead of working with a cut path.
    return torvane::bridge::Utf16Length(value) >= kMaxPathCharacters ? "" : value;
}

std::string IndexText(unsigned long index) {
    return std::to_string(index);
}

// Reads Count and then that many numbered pairs: with Count 2 the keys are Executable0, AppData0,
// Executable1 and AppData1.
bool ReadSavedLocations(const std::string& localAppData, std::vector<Location>& locations, std::string& error) {
    if (localAppData.empty()) return true;  // never a file relative to the current folder
    const std::string path = SavedLocationsPath(localAppData);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
    unsigned long count = 0;
    // A missing Count reads as empty text, which ParseCount refuses, so a list that exists without
    // it is an error; a Count of 0 is valid and adds nothing.
    if (!ParseCount(ReadSavedValue(path, "Count"), count) || count > kMaxSavedLocations) {
        error = "Invalid saved Fusion installation list.";
        return false;
    }
    for (unsigned long i = 0; i < count; ++i) {
        Location location;
        location.Executable = NormalizePath(ReadSavedValue(path, "Executable" + IndexText(i)));
        location.AppData = NormalizePath(ReadSavedValue(path, "AppData" + IndexText(i)));
        // NormalizePath also returns empty for a relative path, so this catches unusable values as
        // well as missing ones.
        if (location.Executable.empty() || location.AppData.empty()) {
            error = "Incomplete saved Fusion installation list.";
            return false;
        }
        locations.push_back(location);
    }
    return true;
}

// Works on the text alone and never asks the disk, so symbolic links are not resolved.
// "/a/./b//../c/" collects a and b, drops b at "..", adds c and gives "/a/c".
std::string NormalizePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return "";
    if (path.find_first_of("\"\r\n") != std::string::npos) return "";
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // At the root there is nothing to drop, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string normal;
    for (const std::string& part : parts) normal += "/" + part;
    if (normal.empty()) normal = "/";
    return torvane::bridge::Utf16Length(normal) > kMaxPathCharacters ? "" : normal;
}

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool HasElectronicsApi(const std::string& executable) {
    if (!EqualsNoCase(NameOf(executable), kFusionExecutableName)) return false;
    if (!IsFile(executable)) return false;
    const std::string folder = ParentFolder(executable);
    return IsFile(CombinePath(folder, "API/Python/packages/adsk/core.py")) &&
           IsFile(CombinePath(folder, "API/Python/packages/adsk/electron.py")) &&
           IsFolder(CombinePath(folder, "Applications/Electron/LibEagle"));
}

std::string ApiFolder(const std::string& appData) {
    return CombinePath(appData, "Autodesk/Autodesk Fusion 360/API");
}

// Normalising first is what makes the exact comparison below work: "/a//Fusion360.exe" and
// "/a/Fusion360.exe" become one entry.
void AddExecutable(std::vector<std::string>& executables, const std::string& candidate) {
    const std::string path = NormalizePath(candidate);
    if (path.empty() || !HasElectronicsApi(path)) return;
    for (const std::string& listed : executables) {
        if (listed == path) return;
    }
    executables.push_back(path);
}

std::string ReadRegistryString(const mivra::platform::RegistryKey& key, const std::string& name) {
    using namespace mivra::platform;
    const std::optional<RegistryValue> value = key.Query(name);
    // Type and size are judged on the raw value, before any text is taken from it.
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ) || value->data.size() >= 65536) return "";
    const std::optional<std::string> text = key.QueryText(name);
    if (!text) return "";
    if (value->type == REG_SZ) return *text;
    const std::string expanded = ExpandEnvironmentStrings(*text);
    // Expansion can lengthen the text, so its length is tested afterwards; exactly
    // kMaxPathCharacters units still pass.
    return torvane::bridge::Utf16Length(expanded) >= kMaxPathCharacters + 1 ? "" : expanded;
}

bool IsSameUserProcess(const mivra::platform::ProcessInfo& process) {
    return process.uid == static_cast<uint32_t>(::getuid());
}

// Chooses the profile in a fixed order: the saved one, then a portable layout beside the
// executable, then the user's own for a detected installation. The location is emptied first and
// filled only at the end, so it stays empty on failure.
bool IdentifyProfile(const std::string& executable, const std::string& savedAppData, bool detected,
                     const std::string& userAppData, Location& location, std::string& error) {
    location = Location{};
    const std::string x = NormalizePath(executable);
    if (x.empty() || !HasElectronicsApi(x)) {
        error = "Fusion executable or Electronics API files are missing: " + executable;
        return false;
    }
    std::string profile;
    if (!savedAppData.empty()) {
        profile = NormalizePath(savedAppData);
        // The user's own AppData is accepted even before Fusion has made its API folder there;
        // another profile must already have that folder. A refused saved profile is an error and
        // does not fall through to the other choices.
        const bool accepted =
            !profile.empty() && (profile == NormalizePath(userAppData) || IsFolder(ApiFolder(profile)));
        if (!accepted) {
            error = "The selected Fusion profile must contain Autodesk\\Autodesk Fusion 360\\API.";
            return false;
        }
    } else {
        const std::string bin = ParentFolder(x);
        const std::string root = ParentFolder(bin);
        const std::string portable = CombinePath(root, "PortableData/Roaming");
        // For "/x/bin/Fusion360.exe" the root is "/x", and both "/x/PortableData/Roaming" with its
        // API folder and "/x/PortableData/Local" must exist.
        if (EqualsNoCase(NameOf(bin), "bin") && IsFolder(ApiFolder(portable)) &&
            IsFolder(CombinePath(root, "PortableData/Local"))) {
            profile = portable;
        } else if (detected) {
            // An executable known only from a running process gets no such default, because
            // nothing here ties it to the user's profile.
            profile = NormalizePath(userAppData);
            if (profile.empty()) {
                error = "Fusion AppData is unavailable.";
                return false;
            }
        } else {
            error = "Fusion was found, but its Add-In profile cannot be identified automatically: " + x;
            return false;
        }
    }
    location.Executable = x;
    location.AppData = profile;
    error.clear();
    return true;
}

bool BuildLocations(const std::vector<std::string>& detected, const std::vector<std::string>& running,
                    const std::vector<Location>& saved, const std::string& userAppData,
                    std::vector<Location>& locations, std::string& error) {
    locations.clear();
    error.clear();
    std::vector<std::string> executables = detected;
    for (const std::string& path : running) {
        // A running Fusion without the API files stops the whole call, whereas AddExecutable would
        // have passed over it silently.
        if (!HasElectronicsApi(path)) {
            error = "Running Fusion lacks the required Electronics API: " + path;
            return false;
        }
        AddExecutable(executables, path);
    }
    for (const Location& entry : saved) AddExecutable(executables, entry.Executable);
    for (const std::string& executable : executables) {
        bool isDetected = false;
        // Running and saved executables were merged into the list, so it is checked again which
        // ones detection itself found.
        for (const std::string& path : detected) isDetected = isDetected || path == executable;
        std::string savedAppData;
        for (const Location& entry : saved) {
            // No break here: when the saved list names an executable twice, the last entry
            // decides.
            if (entry.Executable == executable) savedAppData = entry.AppData;
        }
        Location location;
        if (!IdentifyProfile(executable, savedAppData, isDetected, userAppData, location, error)) {
            // Locations already paired are dropped too, so a caller cannot act on part of the
            // list.
            locations.clear();
            return false;
        }
        locations.push_back(location);
    }
    return true;
}

}  // namespace fusion_location
