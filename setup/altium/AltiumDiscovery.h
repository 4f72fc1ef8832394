#pragma once

// The Altium Designer instances of the current user: each installation found
// in the machine's Uninstall entries (both registry views), paired with the
// user's profile folder and registry branch whose names end with the
// installation's instance GUID.

#include <string>
#include <vector>

namespace altium_installer {

// One installation with its profile. Problem is empty for a usable instance;
// otherwise ProfileFolder, ProfileRcs and RegistryKey are empty.
struct AltiumInstance {
    std::string Product;
    std::string Version;
    int Major = 0;
    std::string Executable;
    std::string DefaultRcs;
    std::string Guid;
    std::string ProfileFolder;
    std::string ProfileRcs;
    std::string RegistryKey;
    std::string Problem;
};

// The instances, ascending by Major, then by Version as text. major 0 and an
// empty profile GUID select every instance.
std::vector<AltiumInstance> FindAltiumInstances(int major, const std::string& profile);

bool IsAltiumDesignerProduct(const std::string& displayName);
std::string UniqueIdFromCommand(const std::string& command);
bool IsBracedGuid(const std::string& text);
std::string DisplayIconPath(const std::string& value);
bool IsAltiumExecutableName(const std::string& path);
std::string ResolveAltiumExecutable(const std::string& displayIcon, const std::string& installLocation);
std::string ToolbarImageFor(const std::string& version, bool activeBar, const std::string& product);

// The one profile folder and registry branch of a GUID under the Altium
// roaming folder (matched by torvane::altium::MatchProfilesToInstances);
// false with the message as Problem.
bool ResolveInstanceProfile(const std::string& altiumRoaming, const std::string& guid, std::string& profileFolder,
                            std::string& registryKey, std::string& message);

}  // namespace altium_installer
