#include "setup/altium/AltiumDiscovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

#include "exporters/altium/AltiumExport.h"
#include "platform/Registry.h"

namespace altium_installer {

namespace {

using mivra::platform::RegistryKey;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

const char* const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const kGlobalProjectsTail = "\\DesignExplorer\\Preferences\\ScriptingSystem\\Global Projects";

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool IsDottedNumber(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            if (text[i + 1] == '.') return false;
        } else if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

bool BelongsTo(const std::string& name, const std::string& guid) {
    return name.size() >= guid.size() && Lower(name.substr(name.size() - guid.size())) == Lower(guid);
}

int ScanMajor(const std::string& version) {
    int major = 0, minor = 0, patch = 0;
    return std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch) >= 1 ? major : 0;
}

}  // namespace

bool IsAltiumDesignerProduct(const std::string& displayName) {
    const std::string name = Lower(displayName);
    for (const std::string product : {"altium designer", "altium designer develop", "altium designer agile"}) {
        if (name == product) return true;
        if (name.size() > product.size() + 1 && name.compare(0, product.size(), product) == 0 &&
            name[product.size()] == ' ' && IsDottedNumber(name.substr(product.size() + 1)))
            return true;
    }
    return false;
}

std::string UniqueIdFromCommand(const std::string& command) {
    static const std::regex pattern("-UniqueID:\"(\\{[0-9A-Fa-f-]+\\})\"");
    std::smatch match;
    return std::regex_search(command, match, pattern) ? match[1].str() : std::string();
}

bool IsBracedGuid(const std::string& text) {
    if (text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash != (text[i] == '-')) return false;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::string DisplayIconPath(const std::string& value) {
    if (!value.empty() && value[0] == '"') {
        const size_t close = value.find('"', 1);
        if (close != std::string::npos) return value.substr(1, close - 1);
    }
    return value.substr(0, value.find(','));
}

bool IsAltiumExecutableName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    const std::string name = Lower(cut == std::string::npos ? path : path.substr(cut + 1));
    return name == "x2.exe" || name == "dxp.exe";
}

std::string ResolveAltiumExecutable(const std::string& displayIcon, const std::string& installLocation) {
    const std::string icon = DisplayIconPath(displayIcon);
    if (IsAltiumExecutableName(icon) && IsRegularFile(icon)) return icon;
    for (const char* name : {"X2.exe", "dxp.exe"}) {
        const std::string candidate = Join(installLocation, name);
        if (!installLocation.empty() && IsRegularFile(candidate)) return candidate;
    }
    return {};
}

std::string ToolbarImageFor(const std::string& version, bool activeBar, const std::string& product) {
    if (!activeBar) return "odbpp-toolbar-legacy.bmp";
    if (version == "26.9.1.9" && IsAltiumDesignerProduct(product) &&
        Lower(product).rfind("altium designer develop", 0) == 0)
        return "odbpp-toolbar-ad26-16.png";
    return "odbpp-toolbar-activebar.png";
}

bool MatchInstanceBranch(const std::string& guid, const std::vector<std::string>& profileNames,
                         const std::vector<std::string>& branchNames, std::string& matched, std::string& message) {
    matched.clear();
    message.clear();
    if (!IsBracedGuid(guid)) {
        message = "Malformed Altium instance GUID.";
        return false;
    }
    std::vector<std::string> profiles, branches;
    for (const std::string& name : profileNames)
        if (BelongsTo(name, guid)) profiles.push_back(name);
    for (const std::string& name : branchNames)
        if (BelongsTo(name, guid)) branches.push_back(name);
    if (profiles.size() == 1 && branches.size() == 1) {
        if (Lower(profiles[0]) == Lower(branches[0])) {
            matched = profiles[0];
            return true;
        }
        message = "Profile and HKCU branch disagree for " + guid;
        return false;
    }
    message = "Missing or ambiguous profile/registry instance for " + guid;
    return false;
}

bool ResolveInstanceProfile(const std::string& altiumRoaming, const std::string& guid, std::string& profileFolder,
                            std::string& registryKey, std::string& message) {
    profileFolder.clear();
    registryKey.clear();
    message.clear();
    std::vector<std::string> profileNames;
    std::error_code error;
    std::filesystem::directory_iterator listing(altiumRoaming, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        message = "Cannot read Altium profiles.";
        return false;
    }
    if (!error) {
        for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
            // A link to another folder never counts as a profile.
            if (listing->is_directory(error) && !listing->is_symlink(error))
                profileNames.push_back(listing->path().filename().string());
            if (error) break;
        }
        if (error) {
            message = "Cannot enumerate Altium profiles.";
            return false;
        }
    }
    std::vector<std::string> branchNames;
    if (auto altium = RegistryKey::Open(RegistryRoot::CurrentUser, "Software\\Altium"))
        branchNames = altium->SubKeyNames();
    std::string matched;
    if (!MatchInstanceBranch(guid, profileNames, branchNames, matched, message)) return false;
    profileFolder = Join(altiumRoaming, matched);
    registryKey = "Software\\Altium\\" + matched + kGlobalProjectsTail;
    return true;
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
            if (!IsBracedGuid(guid) || !seen.insert(Lower(guid)).second) continue;
            AltiumInstance instance;
            instance.Product = product;
            instance.Version = text("DisplayVersion");
            instance.Major = ScanMajor(instance.Version);
            if (major != 0 && instance.Major != major) continue;
            if (!profile.empty() && Lower(profile) != Lower(guid)) continue;
            instance.Executable = ResolveAltiumExecutable(text("DisplayIcon"), text("InstallLocation"));
            if (!instance.Executable.empty())
                instance.DefaultRcs = Join(Join(FolderOf(instance.Executable), "System"), "AdvPcb.rcs");
            instance.Guid = guid;
            if (ResolveInstanceProfile(Join(roaming, "Altium"), guid, instance.ProfileFolder, instance.RegistryKey,
                                       instance.Problem))
                instance.ProfileRcs = Join(instance.ProfileFolder, "DXP.RCS");
            instances.push_back(std::move(instance));
        }
    }
    std::stable_sort(instances.begin(), instances.end(), [](const AltiumInstance& a, const AltiumInstance& b) {
        return a.Major != b.Major ? a.Major < b.Major : a.Version < b.Version;
    });
    return instances;
}

}  // namespace altium_installer
