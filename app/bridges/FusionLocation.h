#pragma once
// Where Autodesk Fusion's add-in goes: each Fusion executable paired with the
// Roaming AppData folder of the profile whose "Autodesk/Autodesk Fusion
// 360/API" folder receives the add-in.  Here are that pair, the saved
// installation list that the Fusion set-up program writes
// (FusionOdbExport/Installation.ini in the local data folder), the
// Electronics API check of an executable, the path rules every Fusion path
// passes through, and the pairing of executables with profiles.
//
// Paths are absolute paths with '/' as the separator.  Whole paths compare
// exactly (two spellings are two files here); the names the rules look for
// ("Fusion360.exe", "bin") compare ignoring case.

#include <string>
#include <vector>

#include "platform/ProcessInventory.h"
#include "platform/Registry.h"

namespace torvane::fusion {

// The relative path alone when the folder is empty; the two run together
// when the folder ends with '/'; else joined with one '/'.
std::string CombinePath(const std::string& folder, const std::string& relative);

}  // namespace torvane::fusion

namespace fusion_location {

constexpr unsigned kMaxSavedLocations = 128;
constexpr size_t kMaxPathCharacters = 32767;
inline constexpr const char* kFusionExecutableName = "Fusion360.exe";

// One Fusion executable and the profile its add-in goes into.  Executable is
// empty only for a profile listed because it already holds the add-in.
struct Location {
    std::string Executable;
    std::string AppData;
};

std::string SavedLocationsPath(const std::string& localAppData);
// The key's value in section "Fusion"; empty when missing or too long.
std::string ReadSavedValue(const std::string& listPath, const std::string& key);
std::string IndexText(unsigned long index);
// Appends the saved entries; true when the list is absent or valid, false
// with the error text (entries appended before the fault stay).
bool ReadSavedLocations(const std::string& localAppData, std::vector<Location>& locations, std::string& error);

// The absolute path with "." and ".." resolved, repeated separators joined
// and closing separators dropped ("/" stays); empty for a relative path, one
// with a double quote, CR or LF, or one longer than kMaxPathCharacters.
std::string NormalizePath(const std::string& path);
// The text before the last '/' (or '\'); empty when there is none.
std::string ParentFolder(const std::string& path);
// An existing file named Fusion360.exe whose folder holds
// API/Python/packages/adsk/core.py and electron.py (files) and
// Applications/Electron/LibEagle (a folder).
bool HasElectronicsApi(const std::string& executable);
std::string ApiFolder(const std::string& appData);
// Appends the normalised candidate when it passes HasElectronicsApi and is
// not listed yet.
void AddExecutable(std::vector<std::string>& executables, const std::string& candidate);
// A REG_SZ (or expanded REG_EXPAND_SZ) value below 65,536 bytes; else empty.
std::string ReadRegistryString(const mivra::platform::RegistryKey& key, const std::string& name);
bool IsSameUserProcess(const mivra::platform::ProcessInfo& process);

// One location per distinct complete executable: the detected ones, then the
// running ones not listed yet, then the saved ones not listed yet.  False with
// the list empty and the error text set when any executable cannot be placed.
bool BuildLocations(const std::vector<std::string>& detected, const std::vector<std::string>& running,
                    const std::vector<Location>& saved, const std::string& userAppData,
                    std::vector<Location>& locations, std::string& error);
bool IdentifyProfile(const std::string& executable, const std::string& savedAppData, bool detected,
                     const std::string& userAppData, Location& location, std::string& error);

}  // namespace fusion_location
