/*
 * Finds the Fusion programs on this computer and the user profiles that go with them, and ranks
 * the programs with the preferred one first. Candidate paths come from the uninstall entries and
 * the version folders; together with the running processes and the saved locations they go to
 * BuildLocations, which makes the list of locations. CollectLocations drives this for the
 * interactive user and can add profiles that hold the add-in. DetectInstallations then turns the
 * locations into records of existing files and sorts them. Steps that can fail return false with a
 * message, and CollectLocations hands out its list only when they have succeeded.
 */
#include "app/bridges/FusionInstallations.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/bridges/InstallerServices.h"
#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "platform/FileTime.h"
#include "platform/KnownFolders.h"

namespace torvane::fusion {

namespace {

using fusion_location::Location;

// One component of a version text from `at` on: the number, and `at` past it
// and past one following '.'.  False when no number can be read there.
bool ReadComponent(const std::string& text, size_t& at, unsigned long& number) {
    number = 0;
    if (at >= text.size()) return true;  // a text used up gives 0
    const char* start = text.c_str() + at;
    char* end = nullptr;
    errno = 0;
    number = std::strtoul(start, &end, 10);
    // strtoul moved nowhere, as at the "x" of "2.x" or the second dot of "2..1"; the caller then
    // compares the texts as a whole.
    if (end == start) return false;
    at += static_cast<size_t>(end - start);
    if (at < text.size() && text[at] == '.') ++at;
    return true;
}

}  // namespace

// Compares number by number, not as text, so "2.0.10" is above "2.0.9". The shorter text is filled
// up with zeros, which makes "2.0" equal to "2.0.0". Only the sign of the result has a meaning.
int CompareVersions(const std::string& a, const std::string& b) {
    size_t atA = 0;
    size_t atB = 0;
    while (atA < a.size() || atB < b.size()) {
        unsigned long numberA = 0;
        unsigned long numberB = 0;
        if (!ReadComponent(a, atA, numberA) || !ReadComponent(b, atB, numberB)) {
            // Reached only while the numbers before were equal: "3.x" against "2.x" is decided by
            // 3 and 2, but "2.x" against "2.1" compares the whole texts without regard to case.
            return ::strcasecmp(a.c_str(), b.c_str());
        }
        if (numberA != numberB) return numberA < numberB ? -1 : 1;
    }
    return 0;
}

// A time that cannot be read counts as 0, so such a file ranks as the oldest.
uint64_t LastWriteTime(const std::string& path) {
    uint64_t fileTime = 0;
    return mivra::platform::ReadLastWriteTime(path, fileTime) ? fileTime : 0;
}

// The sort order of DetectInstallations: higher version first, then the later written program
// file, then the path, so that the result does not hang on the order of detection. Equal records
// give false both ways, as std::sort requires.
bool IsPreferredInstallation(const InstalledFusionVersion& a, const InstalledFusionVersion& b) {
    const int versions = CompareVersions(a.Version, b.Version);
    if (versions != 0) return versions > 0;
    const uint64_t timeA = LastWriteTime(a.Executable);
    const uint64_t timeB = LastWriteTime(b.Executable);
    if (timeA != timeB) return timeA > timeB;
    return ::strcasecmp(a.Executable.c_str(), b.Executable.c_str()) < 0;
}

// Empty when the profile is unknown, so that no add-in path relative to the current folder arises;
// callers must test for it.
std::string AddInFolder(const Location& location) {
    if (location.AppData.empty()) return "";
    return CombinePath(fusion_location::ApiFolder(location.AppData), std::string("AddIns/") + kAddInName);
}

// Adds a record only for a path that exists and is not a folder, which also drops locations
// without a program. An empty `version` means that the version is read from the program file.
void AddInstallation(const Location& location, const std::string& version,
                     std::vector<InstalledFusionVersion>& installations) {
    struct stat st {};
    if (::stat(location.Executable.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    for (const InstalledFusionVersion& listed : installations) {
        // Locations can share one program; the first one makes the record. The paths are compared
        // exactly, case included.
        if (listed.Executable == location.Executable) return;
    }
    InstalledFusionVersion record;
    record.Version = version.empty() ? torvane::bridge::FileVersionText(location.Executable) : version;
    record.Executable = location.Executable;
    record.InstallFolder = fusion_location::ParentFolder(location.Executable);
    installations.push_back(record);
}

// Looks one level down: each folder directly below `folder` offers the Fusion program name inside
// it as a candidate. A folder that is unknown or cannot be opened adds nothing and is no error.
void AddVersionFolders(const std::string& folder, std::vector<std::string>& candidates) {
    if (folder.empty()) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        // Passes over "." and "..", which would lead to the folder itself and its parent, and
        // hidden entries with them.
        if (entry->d_name[0] == '.') continue;
        names.push_back(entry->d_name);
    }
    ::closedir(dir);
    // The order of a folder listing is the file system's; a fixed one keeps
    // the candidates' order the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = CombinePath(folder, name);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        fusion_location::AddExecutable(candidates, CombinePath(path, fusion_location::kFusionExecutableName));
    }
}

// Adds candidates from the uninstall entries whose display name is one of the two Fusion names.
// Missing keys are skipped without an error, since the other sources may still find the program.
void AddUninstallEntries(mivra::platform::RegistryRoot root, mivra::platform::RegistryView view,
                         std::vector<std::string>& candidates) {
    using mivra::platform::RegistryKey;
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const std::optional<RegistryKey> entries = RegistryKey::Open(root, uninstall, view);
    if (!entries) return;
    for (const std::string& name : entries->SubKeyNames()) {
        if (name.size() >= 512) continue;
        const std::optional<RegistryKey> entry = RegistryKey::Open(root, uninstall + "\\" + name, view);
        if (!entry) continue;
        const std::string displayName = fusion_location::ReadRegistryString(*entry, "DisplayName");
        if (!EqualsNoCase(displayName, "Autodesk Fusion") && !EqualsNoCase(displayName, "Autodesk Fusion 360")) {
            continue;
        }
        std::string icon = fusion_location::ReadRegistryString(*entry, "DisplayIcon");
        if (!icon.empty()) {
            // The icon text may be quoted and may end in an icon index: both "/p/v1/a.ico",0 with
            // quotes and /p/v1/a.ico,0 without give /p/v1/a.ico. In the unquoted form a comma
            // within the path would cut it short. An opening quote that is never closed gives an
            // empty path, which is skipped.
            if (icon[0] == '"') {
                const size_t close = icon.find('"', 1);
                icon = close == std::string::npos ? "" : icon.substr(1, close - 1);
            } else {
                icon = icon.substr(0, icon.find(','));
            }
            if (!icon.empty()) {
                const std::string iconFolder = fusion_location::ParentFolder(icon);
                // Never a path relative to the current folder.
                if (!iconFolder.empty()) {
                    fusion_location::AddExecutable(candidates,
                                                   CombinePath(iconFolder, fusion_location::kFusionExecutableName));
                    // For an icon in /p/v1 the folders beside it, such as /p/v2, are searched too,
                    // so that a version installed next to the registered one is found.
                    AddVersionFolders(fusion_location::ParentFolder(iconFolder), candidates);
                }
            }
        }
        const std::string location = fusion_location::ReadRegistryString(*entry, "InstallLocation");
        if (!location.empty()) {
            // The program may lie in the install folder itself or in its "bin" folder, so both are
            // offered as candidates.
            fusion_location::AddExecutable(candidates, CombinePath(location, fusion_location::kFusionExecutableName));
            fusion_location::AddExecutable(candidates, CombinePath(location, "bin/Fusion360.exe"));
        }
    }
}

// Appends the program paths of this user's running Fusion processes to `running`. Finding none is
// a success; only an unreadable process list fails, so that it is not mistaken for Fusion not
// running.
bool ListRunningFusion(std::vector<std::string>& running, std::string& message) {
    const std::vector<mivra::platform::ProcessInfo> processes = mivra::platform::ListProcesses();
    // The list always holds this process; an empty one could not be read.
    if (processes.empty()) {
        message = "Cannot enumerate Fusion processes.";
        return false;
    }
    for (const mivra::platform::ProcessInfo& process : processes) {
        if (!EqualsNoCase(process.ExecutableName(), fusion_location::kFusionExecutableName)) continue;
        if (!mivra::platform::InTestProcessScope(process.executablePath)) continue;
        if (!fusion_location::IsSameUserProcess(process)) continue;
        const std::string path = fusion_location::NormalizePath(process.executablePath);
        if (path.empty()) {
            DebugPrintf("Fusion: running process %u with an unusable image path passed over\r\n", process.pid);
            continue;
        }
        // Several processes can run the same program; its path is listed once.
        if (std::find(running.begin(), running.end(), path) == running.end()) running.push_back(path);
    }
    return true;
}

// Gathers the three sources, then lets BuildLocations join them. A failure to read the processes
// or the saved locations ends the detection before `locations` is touched.
bool DetectLocations(const std::string& roamingAppData, const std::string& localAppData,
                     std::vector<Location>& locations, std::string& message) {
    using mivra::platform::RegistryRoot;
    using mivra::platform::RegistryView;
    std::vector<std::string> candidates;
    std::vector<std::string> running;
    std::vector<Location> saved;
    // An installer can register for the user or for the machine, and in the 32-bit or the 64-bit
    // view, so the four combinations are searched.
    AddUninstallEntries(RegistryRoot::CurrentUser, RegistryView::Registry32, candidates);
    AddUninstallEntries(RegistryRoot::CurrentUser, RegistryView::Registry64, candidates);
    AddUninstallEntries(RegistryRoot::LocalMachine, RegistryView::Registry32, candidates);
    AddUninstallEntries(RegistryRoot::LocalMachine, RegistryView::Registry64, candidates);
    if (!localAppData.empty())
        AddVersionFolders(CombinePath(localAppData, "Autodesk/webdeploy/production"), candidates);
    if (!ListRunningFusion(running, message)) return false;
    if (!fusion_location::ReadSavedLocations(localAppData, saved, message)) return false;
    return fusion_location::BuildLocations(candidates, running, saved, roamingAppData, locations, message);
}

// Adds profiles in which the add-in's manifest exists, even when no Fusion program was detected
// for them. The manifest file is the test, so an add-in folder without it does not count.
bool AddProfilesWithAddIn(const std::string& roamingAppData, const std::string& localAppData,
                          std::vector<Location>& locations, std::string& message) {
    std::vector<Location> saved;
    if (!fusion_location::ReadSavedLocations(localAppData, saved, message)) return false;
    // The current profile joins without a program path. Being last, it gives way to a saved entry
    // of the same profile, which may name a program.
    saved.push_back(Location{"", fusion_location::NormalizePath(roamingAppData)});
    for (const Location& entry : saved) {
        const std::string folder = AddInFolder(entry);
        // An entry without a profile has no add-in folder to look into.
        if (folder.empty()) continue;
        struct stat st {};
        const std::string manifest = CombinePath(folder, std::string(kAddInName) + ".manifest");
        if (::stat(manifest.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        // Compared by profile alone, and against the growing list, so a profile saved twice is
        // added once.
        const bool listed = std::any_of(locations.begin(), locations.end(),
                                        [&](const Location& location) { return location.AppData == entry.AppData; });
        if (!listed) locations.push_back(entry);
    }
    return true;
}

bool CollectLocations(std::vector<Location>& locations, std::string& message, bool includeProfilesWithAddIn) {
    const std::string local = mivra::platform::InteractiveUserFolder(mivra::platform::CSIDL_LOCAL_APPDATA);
    const std::string roaming = mivra::platform::InteractiveUserFolder(mivra::platform::CSIDL_APPDATA);
    // Filled apart from the caller's list, which therefore stays as it was when either step fails.
    std::vector<Location> found;
    if (!DetectLocations(roaming, local, found, message)) return false;
    if (includeProfilesWithAddIn && !AddProfilesWithAddIn(roaming, local, found, message)) return false;
    locations = found;
    return true;
}

// A failed detection gives an empty list, the same as no installation; its message is dropped.
// Otherwise the first record is the preferred one.
std::vector<InstalledFusionVersion> DetectInstallations() {
    std::vector<Location> locations;
    std::string scratch;
    std::vector<InstalledFusionVersion> installations;
    if (!CollectLocations(locations, scratch, false)) return installations;
    for (const Location& location : locations) AddInstallation(location, "", installations);
    std::sort(installations.begin(), installations.end(), IsPreferredInstallation);
    return installations;
}

// Runs the whole detection on each call, as nothing is cached; a caller that also needs the
// records should call DetectInstallations once instead.
bool IsInstalled() {
    return !DetectInstallations().empty();
}

}  // namespace torvane::fusion
