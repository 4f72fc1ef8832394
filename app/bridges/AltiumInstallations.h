#pragma once
// The Altium Designer installations of the machine, from the uninstall
// entries of the registry (32-bit view first, then the 64-bit view), each
// with its verified program file and the per-user profile in which the
// Altium side of the bridge is registered: the profile folder below the
// roaming application-data folder's "Altium" and the HKEY_CURRENT_USER key
// "Software\Altium\<branch>", both named by a branch that ends with the
// installation's instance GUID.  Only reads; nothing is cached.

#include <cstdint>
#include <string>
#include <vector>

namespace torvane::altium {

struct InstalledAltiumVersion {
    std::string DisplayName;
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Build = 0;
    std::string DisplayVersion;
    std::string ExecutablePath;     // the verified X2.exe or dxp.exe; empty when none
    std::string InstanceGuid;       // with its braces, 38 characters
    std::string ProfileFolder;      // <roaming>/Altium/<branch>
    std::string RcsPath;            // ProfileFolder/DXP.RCS, only when Error is empty
    std::string GlobalProjectsKey;  // below HKEY_CURRENT_USER
    std::string Error;              // why the installation cannot be served
    bool Is64BitView = false;
};

// The installations in the order found; one per instance GUID (ignoring case).
std::vector<InstalledAltiumVersion> DetectInstallations();

// Finds the profile of an instance: `profileFolder` and `globalProjectsKey`
// are emptied and set on success; `error` is set on failure only.
bool ReadProfiles(const std::string& altiumFolder, const std::string& instanceGuid, std::string& profileFolder,
                  std::string& globalProjectsKey, std::string& error);

// Exactly one profile folder name and one HKCU subkey name must end with the
// GUID (ignoring case), and the two names must be equal ignoring case; the
// branch is the folder's spelling.
bool MatchProfilesToInstances(const std::string& instanceGuid, const std::vector<std::string>& profileFolders,
                              const std::vector<std::string>& registryKeys, std::string& branch, std::string& error);

// The small text and path functions of the Altium connection.
std::string JoinPath(const std::string& folder, const std::string& name);
bool IsExistingFile(const std::string& path);
std::string ExtractUniqueIdGuid(const std::string& uninstallCommand);
std::string RoamingAppDataFolder();
void ParseVersion(const std::string& text, int32_t& major, int32_t& minor, int32_t& build);
std::string IconExecutablePath(const std::string& displayIcon);
bool IsExactInstanceGuid(const std::string& text);
bool IsAltiumDesignerDisplayName(const std::string& displayName);
bool IsAltiumExecutableName(const std::string& path);
bool NameEndsWithGuid(const std::string& name, const std::string& instanceGuid);

}  // namespace torvane::altium
