#pragma once
// The Autodesk Fusion installations of the user and the profiles their
// add-in goes into.  Candidates come from the Uninstall entries of the
// registry (both roots, both views), from the per-user deployment folder
// (Autodesk/webdeploy/production in the local data folder) and from the
// running Fusion360.exe processes of this user; FusionLocation checks them and
// pairs each with its profile.  Nothing is cached: every call detects afresh,
// and a failure anywhere yields an empty result.

#include <cstdint>
#include <string>
#include <vector>

#include "app/bridges/FusionLocation.h"

namespace torvane::fusion {

inline constexpr const char* kAddInName = "Torvane_FusionOdbExport";

// One detected installation.
struct InstalledFusionVersion {
    std::string Version;  // dotted; from the executable's FileVersion when not given
    std::string Executable;
    std::string InstallFolder;  // Executable up to its last separator
};

// Sorted best first (IsPreferredInstallation); never fails.
std::vector<InstalledFusionVersion> DetectInstallations();
bool IsInstalled();

// The locations of the interactive user's Fusion installations; with
// `includeProfilesWithAddIn` also every known profile that holds the add-in.
// False with the reason in `message`; the list is filled only on success.
bool CollectLocations(std::vector<fusion_location::Location>& locations, std::string& message,
                      bool includeProfilesWithAddIn);
bool DetectLocations(const std::string& roamingAppData, const std::string& localAppData,
                     std::vector<fusion_location::Location>& locations, std::string& message);
bool AddProfilesWithAddIn(const std::string& roamingAppData, const std::string& localAppData,
                          std::vector<fusion_location::Location>& locations, std::string& message);
void AddUninstallEntries(mivra::platform::RegistryRoot root, mivra::platform::RegistryView view,
                         std::vector<std::string>& candidates);
void AddVersionFolders(const std::string& folder, std::vector<std::string>& candidates);
// The paths of this user's running Fusion360.exe processes.  A process whose
// image path is not an absolute path is passed over; so is one outside the
// test scope (platform::InTestProcessScope).
bool ListRunningFusion(std::vector<std::string>& running, std::string& message);

void AddInstallation(const fusion_location::Location& location, const std::string& version,
                     std::vector<InstalledFusionVersion>& installations);
// Negative, zero or positive: component by component as unsigned numbers
// ("0.1.7" equals "0.1.7.0"); a component that is not a number makes it a
// comparison of the whole texts ignoring case.
int CompareVersions(const std::string& a, const std::string& b);
// Higher version first, then the newer executable, then the path.
bool IsPreferredInstallation(const InstalledFusionVersion& a, const InstalledFusionVersion& b);
// FILETIME of the last write; 0 when unreadable.
uint64_t LastWriteTime(const std::string& path);
// AppData/Autodesk/Autodesk Fusion 360/API/AddIns/Torvane_FusionOdbExport;
// empty when AppData is empty.
std::string AddInFolder(const fusion_location::Location& location);

}  // namespace torvane::fusion
