#pragma once
// The OrCAD X / Allegro connection.  Installations are found from Allegro's
// program file "tools/bin/allegro" below $CDSROOT and below each folder of
// the Cadence root (/opt/cadence; $MIVRA_CADENCE_ROOT moves it), with the
// Siemens brd2odb converter ($ALLEGRO_BRD2ODB, else the first "brd2odb_*"
// folder of /opt/SiemensEDA/ODB++_Inside_Cadence_Allegro, moved by
// $MIVRA_BRD2ODB_ROOT).  The connection itself lives in the user's folders
// and is installed, updated and removed by the set-up program
// "Lonvexes/OrCAD/OrcadExportSetup" beside Mivra ("/install", "/update",
// "/uninstall"; exit 0 success, 3 OrCAD X is running).

#include <string>
#include <vector>

#include "bridgecommon/BridgeTargetSettings.h"

namespace torvane::orcad {

struct InstalledOrCADVersion {
    std::string Version;        // "%u.%u.%u.%u" of the program's version block, or empty
    std::string Executable;     // the path of "allegro" as built
    std::string InstallFolder;  // Executable less its last three parts
    bool HasBrd2Odb = false;
    std::string Brd2OdbPath;
};

constexpr const char* kAllegroProgramName = "allegro";
constexpr const char* kBrd2OdbProgramName = "brd2odb";
constexpr const char* kSetupProgramName = "OrcadExportSetup";

std::string JoinPath(const std::string& folder, const std::string& name);
std::string FileVersionText(const std::string& path);
// Adds the installation of an existing "allegro" not yet listed (the same
// path, or the same file reached by another path, is listed once).
void AddInstallation(const std::string& allegroPath, std::vector<InstalledOrCADVersion>& list);
void AddCadenceFolderInstallations(const std::string& rootFolder, std::vector<InstalledOrCADVersion>& list);
std::string FindBrd2Odb();
// The folder below which "brd2odb_*" releases are looked for.
std::string Brd2OdbRoot();
std::vector<InstalledOrCADVersion> DetectInstallations();

std::string ProgramFolder();
std::string HomeFolder();
std::string LocalAppDataFolder();
std::string CadenceRootFolder();

bool IsInstalled();
bool IsPackageInstalled();
bool PackageNeedsUpdate(const std::string& packageFolder);
bool RunSetup(const std::string& packageFolder, const std::string& verb, std::string& error);
bool RunInstall(const std::string& packageFolder, std::string& error);
bool RunUpdate(const std::string& packageFolder, std::string& error);
// Installs or updates the connection as needed; a package that lacks the
// set-up or a file of its payload runs nothing.  Either, and a failed run,
// is reported as a warning balloon (and so in the log) that names the file or
// the reason; so is a connection that cannot export yet for want of the
// brd2odb converter (Brd2OdbMissingText).
bool InstallIfNeeded();
std::string Brd2OdbMissingText();
bool Uninstall();
std::string TargetSettingsPath();
bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error);

// The marker's bytes, or for an ASCII marker its UTF-16LE bytes, occur in a
// file of at most 16 MiB (no decoding).
bool FileContainsText(const std::string& path, const std::string& marker);

}  // namespace torvane::orcad
