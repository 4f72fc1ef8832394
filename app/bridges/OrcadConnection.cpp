/*
 * Finds OrCAD and Allegro installations and the ODB++ converter, and keeps the OrCAD package
 * installed by running its set-up program. InstallIfNeeded checks the package, then chooses
 * between install, update and nothing from the installed files and the markers in two start-up
 * files. RunSetup starts the set-up with the matching verb and turns its outcome into a result and
 * an error text. Detection gathers what $CDSROOT and the Cadence root folder offer into one list
 * without duplicates. No answer is kept between calls, so each question reads the disk and the
 * environment again.
 */
#include "app/bridges/OrcadConnection.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/bridges/InstallerServices.h"
#include "app/bridges/SetupRuns.h"
#include "app/bridges/TargetSettingsFile.h"
#include "app/core/DebugLog.h"
#include "platform/Environment.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessInventory.h"
#include "platform/ProcessStart.h"
#include "platform/TestSeams.h"

namespace torvane::orcad {

namespace {

constexpr size_t kMaxVariableUnits = 32768;
constexpr off_t kMaxMarkerFileBytes = 16777216;

const char* const kPackageFiles[] = {"Skill/orcad_lon_vex.il", "Tcl/orcad_odbpp_menu.tcl", "Bin/OrcadExportHelper"};

// Unset, empty and overlong values all come back empty. The length is counted in UTF-16 units, not
// bytes: 32767 units pass, 32768 do not.
std::string Variable(mivra::platform::EnvironmentName name) {
    const char* value = mivra::platform::EnvironmentValue(name);
    if (!value || !value[0] || bridge::Utf16Length(value) >= kMaxVariableUnits) return {};
    return value;
}

// The absolute folder a test seam names, else the fallback.
std::string SeamFolderOr(const char* seam, const char* fallback) {
    // A relative value is ignored, as its meaning would depend on the current folder.
    const char* value = mivra::platform::TestSeamValue(seam);
    return value && value[0] == '/' ? std::string(value) : std::string(fallback);
}

// Both kinds of slash count. "/a/b" becomes "/a", while a path without a separator comes back
// whole.
std::string CutAtLastSeparator(const std::string& path) {
    size_t split = path.find_last_of("\\/");
    return split == std::string::npos ? path : path.substr(0, split);
}

// The folders of a folder, in the order the system lists them.
std::vector<std::string> SubFolders(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened counts as one without subfolders, so a missing root just
    // yields no finds.
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (bridge::IsExistingFolder(JoinPath(folder, name))) names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Empty when the local data folder is unknown; the callers test for that before they join file
// names to it.
std::string InstallationFolder() {
    std::string local = LocalAppDataFolder();
    return local.empty() ? std::string() : JoinPath(local, "OrcadOdbExport");
}

std::string IlinitPath(const std::string& home) {
    return JoinPath(home, "pcbenv/orcadx.ilinit");
}

std::string CustomMenusPath(const std::string& home) {
    return JoinPath(home, "cdssetup/canvas/resources/unison/customMenus.tcl");
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    return bridge::JoinPath(folder, name);
}

std::string FileVersionText(const std::string& path) {
    return bridge::FileVersionText(path);
}

void AddInstallation(const std::string& allegroPath, std::vector<InstalledOrCADVersion>& list) {
    if (!bridge::IsExistingFile(allegroPath)) return;
    // The identity recognises the same file under another path; where it cannot be told, only the
    // path texts are compared. The record already in the list stays, so the route tried first
    // decides the path.
    auto identity = mivra::platform::FileIdentityOf(allegroPath);
    for (const InstalledOrCADVersion& record : list) {
        if (record.Executable == allegroPath) return;
        if (identity && mivra::platform::FileIdentityOf(record.Executable) == identity) return;
    }
    InstalledOrCADVersion record;
    record.Executable = allegroPath;
    // The three cuts drop the program, "bin" and "tools": /opt/cadence/X/tools/bin/<program> gives
    // /opt/cadence/X. A path without that layout would give a wrong folder.
    record.InstallFolder = CutAtLastSeparator(CutAtLastSeparator(CutAtLastSeparator(allegroPath)));
    record.Version = FileVersionText(allegroPath);
    list.push_back(record);
}

void AddCadenceFolderInstallations(const std::string& rootFolder, std::vector<InstalledOrCADVersion>& list) {
    // Each subfolder is tried whatever its name, since AddInstallation passes over those without
    // the program.
    for (const std::string& name : SubFolders(rootFolder))
        AddInstallation(JoinPath(JoinPath(JoinPath(JoinPath(rootFolder, name), "tools"), "bin"), kAllegroProgramName),
                        list);
}

std::string Brd2OdbRoot() {
    return SeamFolderOr("MIVRA_BRD2ODB_ROOT", "/opt/SiemensEDA/ODB++_Inside_Cadence_Allegro");
}

std::string FindBrd2Odb() {
    // The variable names the converter's folder, not the program. It goes before the search, which
    // still runs when that folder holds no converter.
    std::string named = Variable("ALLEGRO_BRD2ODB");
    if (!named.empty() && bridge::IsExistingFile(JoinPath(named, kBrd2OdbProgramName)))
        return JoinPath(named, kBrd2OdbProgramName);
    std::string root = Brd2OdbRoot();
    for (const std::string& name : SubFolders(root)) {
        // Only names such as "brd2odb_1" are looked into, and the first in listing order that
        // holds the program ends the search.
        if (fnmatch("brd2odb_*", name.c_str(), 0) != 0) continue;
        std::string candidate = JoinPath(JoinPath(root, name), kBrd2OdbProgramName);
        if (bridge::IsExistingFile(candidate)) return candidate;
    }
    return {};
}

std::vector<InstalledOrCADVersion> DetectInstallations() {
    std::vector<InstalledOrCADVersion> list;
    // $CDSROOT goes first, so its installation leads the list and keeps the variable's path even
    // when it also lies below the Cadence root folder.
    std::string cdsroot = Variable("CDSROOT");
    if (!cdsroot.empty())
        AddInstallation(JoinPath(JoinPath(JoinPath(cdsroot, "tools"), "bin"), kAllegroProgramName), list);
    AddCadenceFolderInstallations(CadenceRootFolder(), list);
    // The converter does not belong to one installation: it is searched once and entered in every
    // record.
    std::string converter = FindBrd2Odb();
    for (InstalledOrCADVersion& record : list) {
        record.Brd2OdbPath = converter;
        record.HasBrd2Odb = !converter.empty();
    }
    return list;
}

std::string ProgramFolder() {
    return bridge::BridgeProgramFolder();
}

std::string HomeFolder() {
    return Variable("HOME");
}

std::string LocalAppDataFolder() {
    return mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData);
}

std::string CadenceRootFolder() {
    return SeamFolderOr("MIVRA_CADENCE_ROOT", "/opt/cadence");
}

bool IsInstalled() {
    return !DetectInstallations().empty();
}

bool FileContainsText(const std::string& path, const std::string& marker) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The fstat of the open descriptor then admits
    // only regular files of at most 16 MiB.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    std::string bytes;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxMarkerFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        // read may deliver less than asked for, hence the loop. At the end of the file or an error
        // the text is cut to what arrived, and that part is still searched.
        while (done < bytes.size()) {
            ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
    }
    close(fd);
    if (!ok || marker.empty()) return false;
    // The set-up keeps a UTF-16LE start-up file in UTF-16LE: an ASCII marker
    // is also looked for in that form, or the set-up would run at every start.
    std::string wide;
    // A zero byte after each character gives the little-endian form: "# B" becomes 23 00 20 00 42
    // 00.
    for (char c : marker) wide += std::string(1, c) + '\0';
    return bytes.find(marker) != std::string::npos || bytes.find(wide) != std::string::npos;
}

bool IsPackageInstalled() {
    std::string home = HomeFolder();
    std::string installation = InstallationFolder();
    if (home.empty() || installation.empty()) return false;
    for (const char* file : kPackageFiles)
        if (!bridge::IsExistingFile(JoinPath(installation, file))) return false;
    // The files alone do not make an installation: when either start-up file has lost its marker,
    // the answer is false and InstallIfNeeded runs the install again.
    return FileContainsText(IlinitPath(home), "; BEGIN OrCAD Lonvex") &&
           FileContainsText(CustomMenusPath(home), "# BEGIN OrCAD Lonvex");
}

bool PackageNeedsUpdate(const std::string& packageFolder) {
    // An absent or partial package is a case for the install, not for an update.
    if (!IsPackageInstalled()) return false;
    std::string installation = InstallationFolder();
    if (installation.empty()) return true;
    for (const char* file : kPackageFiles)
        if (!bridge::IsTargetCurrent(JoinPath(packageFolder, file), JoinPath(installation, file))) return true;
    return false;
}

bool RunSetup(const std::string& packageFolder, const std::string& verb, std::string& error) {
    std::string setup = JoinPath(packageFolder, kSetupProgramName);
    // An uninstall does not ask the time stamp policy, so removal does not depend on it.
    if (verb != "/uninstall" && !bridge::CheckBridgeTimestampPolicy(setup, error)) return false;
    if (!bridge::IsExistingFile(setup)) {
        error = bridge::IncompletePackageText("OrCAD", packageFolder, kSetupProgramName);
        return false;
    }
    const bridge::SetupRun run = bridge::RunSetupProgram({setup, verb}, packageFolder);
    // A run that did not start or did not finish has no exit code to judge, so it is sorted out
    // first.
    if (run.unfinished || !run.started) {
        error = bridge::SetupRunFault("OrCAD Lonvex Setup", run);
        return false;
    }
    // An unknown exit code becomes 0 here, so both tests below also ask exitKnown; otherwise such
    // a run would pass for a success. It ends in the general failure text instead.
    uint32_t code = run.exitKnown ? run.exitCode : 0;
    if (run.exitKnown && code == 0) {
        error.clear();
        return true;
    }
    if (run.exitKnown && code == 3) {
        error = "OrCAD X is currently running. Close OrCAD X and retry the Lonvex installation.";
        return false;
    }
    error = bridge::SetupFailureText("OrCAD Lonvex Setup", run);
    return false;
}

bool RunInstall(const std::string& packageFolder, std::string& error) {
    // Without a detected installation the set-up is not started. Uninstall makes no such test, so
    // the package can still be removed after OrCAD itself is gone.
    if (!IsInstalled()) {
        error = "Supported OrCAD X / Allegro was not detected.";
        return false;
    }
    return RunSetup(packageFolder, "/install", error);
}

bool RunUpdate(const std::string& packageFolder, std::string& error) {
    if (!IsInstalled()) {
        error = "Supported OrCAD X / Allegro was not detected.";
        return false;
    }
    return RunSetup(packageFolder, "/update", error);
}

bool InstallIfNeeded() {
    std::string program = ProgramFolder();
    if (program.empty()) return false;
    std::string packageFolder = JoinPath(program, "Lonvexes/OrCAD");
    // The set-up copies its payload from the package: a missing file is named
    // here, before the set-up would refuse with an exit code alone.
    std::vector<std::string> payload{kSetupProgramName};
    payload.insert(payload.end(), std::begin(kPackageFiles), std::end(kPackageFiles));
    if (!bridge::ReportIncompletePackage("OrCAD", packageFolder, payload)) return false;
    std::string error;
    bool ok = true;
    // When neither branch applies, no set-up runs and ok stays true. A partial installation takes
    // the first branch.
    if (!IsPackageInstalled())
        ok = RunInstall(packageFolder, error);
    else if (PackageNeedsUpdate(packageFolder))
        ok = RunUpdate(packageFolder, error);
    if (!ok) bridge::ShowBridgeBalloon(bridge::kBalloonWarningIcon, 5000, "OrCAD Lonvex: " + error);
    // Installed, but OrCAD exports ODB++ only through Siemens' converter.
    if (ok && FindBrd2Odb().empty()) bridge::ShowBridgeBalloon(bridge::kBalloonWarningIcon, 8000, Brd2OdbMissingText());
    // A missing converter brings a warning but does not change the result.
    return ok;
}

std::string Brd2OdbMissingText() {
    // The text takes its folder from Brd2OdbRoot, so it names the place that FindBrd2Odb searched.
    return "OrCAD Lonvex: installed, but the ODB++ converter brd2odb was not found ($ALLEGRO_BRD2ODB, or " +
           Brd2OdbRoot() +
           "/brd2odb_*): install Siemens ODB++ Inside for Cadence Allegro; until then OrCAD cannot export ODB++.";
}

bool Uninstall() {
    std::string program = ProgramFolder();
    if (program.empty()) return false;
    std::string error;
    bool ok = RunSetup(JoinPath(program, "Lonvexes/OrCAD"), "/uninstall", error);
    // A failed removal is told only in the debug log, without a balloon.
    if (!ok) DebugPrintf("OrCAD Lonvex: %s\r\n", error.c_str());
    return ok;
}

std::string TargetSettingsPath() {
    std::string installation = InstallationFolder();
    // The settings share the folder with the installed package but are not in kPackageFiles, so
    // they play no part in the install and update tests.
    return installation.empty() ? std::string() : JoinPath(installation, "BridgeTarget.ini");
}

bool WriteTargetSettingsFile(const torvane::bridge::TBridgeTargetSettings& settings, std::string& error) {
    return torvane::bridge::WriteBridgeTargetSettings(TargetSettingsPath(), settings, error);
}

}  // namespace torvane::orcad
