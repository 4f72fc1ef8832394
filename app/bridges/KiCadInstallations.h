#pragma once
// The KiCad installations of the machine, and the small path, folder and
// registry operations that the KiCad connection uses.  Every call detects
// afresh, but for the answer of a detection started off Mivra's start path
// (StartNativeDetection), which stands until it is forgotten.
//
// Only the releases of kKiCadReleases are looked for, in that order.  A
// release is found through the registry value "Install_Dir" of
// HKLM\SOFTWARE\KiCad\KiCad <release>, else in the Program Files folder
// (KiCad/<release>), where its PCB editor "bin/pcbnew" must exist.  On Linux
// a release found neither way is also looked for in KiCad's native places
// (kKiCadNativePrefixes, or the ':'-separated list in $MIVRA_KICAD_PREFIXES):
// a prefix with bin/pcbnew whose "bin/kicad-cli version" names the release.
//
// A release's plug-in folder is "kicad" in KiCad's documents home (on Linux
// $KICAD_DOCUMENTS_HOME, else the local data folder), then the release, then
// "plugins".

#include <string>
#include <vector>

#include "platform/Registry.h"

namespace torvane::kicad {

inline constexpr const char* kKiCadReleases[] = {"10.0", "9.0", "8.0"};
inline constexpr const char* kKiCadNativePrefixes[] = {"/usr", "/usr/local", "/opt/kicad"};
inline constexpr const char* kPcbEditorProgram = "pcbnew";

// One detected installation.
struct InstalledKiCadVersion {
    std::string Version;              // "10.0", "9.0" or "8.0"
    std::string InstallDirectory;     // KiCad's installation folder
    std::string PcbnewPath;           // InstallDirectory/bin/pcbnew
    std::string PluginFolder;         // empty when the documents home is unknown
    bool SupportsIpcPlugins = false;  // every release but "8.0"
};

// In the order of kKiCadReleases, each release at most once; never fails.
std::vector<InstalledKiCadVersion> DetectInstallations();
bool IsInstalled();

std::string PluginFolderFor(const std::string& release);

// The name when base is empty, the base when the name is empty, the two run
// together when base ends in a separator, else joined with '/'.
std::string JoinPath(const std::string& base, const std::string& name);

// Links are followed; a path that cannot be examined counts as absent.
bool IsExistingFile(const std::string& path);
bool IsExistingFolder(const std::string& path);

// A REG_SZ or REG_EXPAND_SZ value (expanded) in the 64-bit view, else in the
// default view; empty on every failure.
std::string ReadRegistryString(mivra::platform::RegistryRoot root, const std::string& subKey,
                               const std::string& valueName);

std::string ProgramFilesFolder();
std::string DocumentsFolder();  // KiCad's documents home
std::string RoamingAppDataFolder();

// The release "M.0" that "kicad-cli version" of the prefix names; empty when
// the prefix has no KiCad or its release cannot be told.  The kicad-cli of
// all the native prefixes are asked side by side, under one time limit of
// 5 s in all.
std::string NativeReleaseAt(const std::string& prefix);

// Mivra's start asks the native prefixes off its start path: the question
// runs on a thread of its own, and until it has its answer the detection is
// pending (the bridge hub then puts KiCad's set-up off until it is not).
// DetectInstallations takes that answer instead of asking again, until it
// is forgotten.
void StartNativeDetection();
bool NativeDetectionPending();
void ForgetNativeDetection();

}  // namespace torvane::kicad
