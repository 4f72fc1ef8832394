/*
 * Builds the list of Altium Designer installations the installer can treat, by reading the
 * machine's Uninstall keys through the 32-bit and the 64-bit registry view. FindAltiumInstances
 * drives the rest: it filters each subkey by display name, GUID, major version and profile, then
 * fills in the executable, the default resource file and the user's profile. Recognition of
 * product names, icons, GUIDs and profiles is delegated to torvane::altium. An instance whose
 * profile cannot be resolved stays in the list with its Problem, so that the caller can report it.
 */
#include "setup/altium/AltiumDiscovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include "app/bridges/AltiumInstallations.h"
#include "exporters/altium/AltiumExport.h"
#include "platform/AsciiText.h"
#include "platform/Registry.h"

namespace altium_installer {

namespace {

using mivra::platform::RegistryKey;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

const char* const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A folder that already ends in either kind of slash gets no second one; otherwise '/' is the
// separator.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

int ScanMajor(const std::string& version) {
    int major = 0, minor = 0, patch = 0;
    return std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch) >= 1 ? major : 0;
}

}  // namespace

bool IsAltiumDesignerProduct(const std::string& displayName) {
    return torvane::altium::IsAltiumDesignerDisplayName(displayName);
}

// Returns the GUID with its braces: -UniqueID:"{12AB-34}" yields {12AB-34}. The pattern takes any
// run of hex digits and hyphens, so FindAltiumInstances still checks the exact form with
// IsBracedGuid.
std::string UniqueIdFromCommand(const std::string& command) {
    static const std::regex pattern("-UniqueID:\"(\\{[0-9A-Fa-f-]+\\})\"");
    std::smatch match;
    return std::regex_search(command, match, pattern) ? match[1].str() : std::string();
}

bool IsBracedGuid(const std::string& text) {
    return torvane::altium::IsExactInstanceGuid(text);
}

std::string DisplayIconPath(const std::string& value) {
    return torvane::altium::IconExecutablePath(value);
}

bool IsAltiumExecutableName(const std::string& path) {
    return torvane::altium::IsAltiumExecutableName(path);
}

// The icon's path wins only when it names an Altium executable that exists. Otherwise X2.exe is
// tried before dxp.exe in the install folder, and an empty result means that neither is there.
std::string ResolveAltiumExecutable(const std::string& displayIcon, const std::string& installLocation) {
    const std::string icon = DisplayIconPath(displayIcon);
    if (IsAltiumExecutableName(icon) && IsRegularFile(icon)) return icon;
    for (const char* name : {"X2.exe", "dxp.exe"}) {
        const std::string candidate = Join(installLocation, name);
        // Without the check for an empty location, Join would give a bare file name, which would
        // be looked up in the working directory.
        if (!installLocation.empty() && IsRegularFile(candidate)) return candidate;
    }
    return {};
}

std::string ToolbarImageFor(const std::string& version, bool activeBar, const std::string& product) {
    if (!activeBar) return "odbpp-toolbar-legacy.bmp";
    // rfind with position 0 tests the prefix only, so this image needs the exact version text and
    // a product name that begins with these words in any case.
    if (version == "26.9.1.9" && IsAltiumDesignerProduct(product) &&
        mivra::platform::AsciiLower(product).rfind("altium designer develop", 0) == 0)
        return "odbpp-toolbar-ad26-16.png";
    return "odbpp-toolbar-activebar.png";
}

bool ResolveInstanceProfile(const std::string& altiumRoaming, const std::string& guid, std::string& profileFolder,
                            std::string& registryKey, std::string& message) {
    return torvane::altium::ReadProfiles(altiumRoaming, guid, profileFolder, registryKey, message);
}

std::vector<AltiumInstance> FindAltiumInstances(int major, const std::string& profile) {
    std::vector<AltiumInstance> instances;
    std::string roaming, ignored;
    if (!altium_export::RoamingAppDataFolder(roaming, ignored)) return instances;
    std::set<std::string> seen;
    for (RegistryView view : {RegistryView::Registry32, RegistryView::Registry64}) {
        auto uninstall = RegistryKey::Open(RegistryRoot::LocalMachine, kUninstallKey, view);
        if (!uninstall) continue;
        for (const std::string& name : uninstall->SubKeyNames()) {
            auto entry = RegistryKey::Open(RegistryRoot::LocalMachine, std::string(kUninstallKey) + "\\" + name, view);
            if (!entry) continue;
            auto text = [&](const char* value) { return entry->QueryText(value).value_or(std::string()); };
            const std::string product = text("DisplayName");
            if (!IsAltiumDesignerProduct(product)) continue;
            const std::string guid = UniqueIdFromCommand(text("UninstallString"));
            // The lower-cased GUID makes an installation that shows up in both registry views
            // count once; the entry met first, starting with the 32-bit view, is the one used.
            if (!IsBracedGuid(guid) || !seen.insert(mivra::platform::AsciiLower(guid)).second) continue;
            AltiumInstance instance;
            instance.Product = product;
            instance.Version = text("DisplayVersion");
            instance.Major = ScanMajor(instance.Version);
            if (major != 0 && instance.Major != major) continue;
            if (!profile.empty() && mivra::platform::AsciiLower(profile) != mivra::platform::AsciiLower(guid)) continue;
            instance.Executable = ResolveAltiumExecutable(text("DisplayIcon"), text("InstallLocation"));
            if (!instance.Executable.empty())
                instance.DefaultRcs = Join(Join(FolderOf(instance.Executable), "System"), "AdvPcb.rcs");
            instance.Guid = guid;
            // On false the reason lands in Problem and ProfileRcs stays empty, but the instance is
            // still added to the list.
            if (ResolveInstanceProfile(Join(roaming, "Altium"), guid, instance.ProfileFolder, instance.RegistryKey,
                                       instance.Problem))
                instance.ProfileRcs = Join(instance.ProfileFolder, "DXP.RCS");
            instances.push_back(std::move(instance));
        }
    }
    // Versions of one major compare as text, so "26.10" comes before "26.9". Equal versions keep
    // the order in which they were found.
    std::stable_sort(instances.begin(), instances.end(), [](const AltiumInstance& a, const AltiumInstance& b) {
        return a.Major != b.Major ? a.Major < b.Major : a.Version < b.Version;
    });
    return instances;
}

}  // namespace altium_installer
