/*
 * Gathers what is on the machine and prints it as a report with one verdict. Detection fills an
 * Installation from environment variables and folder scans, the inventory looks at the data folder
 * and the two start-up files, and the writer works from these two records alone. Nothing is
 * changed on disk, and a folder that cannot be listed or a file that cannot be read shows up as
 * missing rather than as an error.
 */
#include "setup/orcad/OrcadStatus.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/bridges/InstallerServices.h"
#include "app/bridges/OrcadConnection.h"
#include "bridgecommon/SetupUtil.h"
#include "platform/AsciiText.h"
#include "platform/Environment.h"
#include "platform/TestSeams.h"
#include "setup/orcad/ManagedBlock.h"
#include "setup/orcad/OrcadInstall.h"

namespace orcad_setup {

namespace {

namespace fs = std::filesystem;

// The Windows name first, then the Linux one.
constexpr const char* kAllegroNames[] = {"allegro.exe", "allegro"};
constexpr const char* kBrd2OdbNames[] = {"brd2odb.exe", "brd2odb"};

std::string Variable(mivra::platform::EnvironmentName name) {
    const char* value = mivra::platform::EnvironmentValue(name);
    return value ? std::string(value) : std::string();
}

bool IsRegularFile(const std::string& path) {
    // stat follows links, so a link to a program counts as the program, and a broken link does
    // not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The program in the folder under one of its names; "" when none is there.
std::string ProgramIn(const std::string& folder, const char* const (&names)[2]) {
    for (const char* name : names) {
        const std::string path = torvane::bridge::JoinPath(folder, name);
        if (IsRegularFile(path)) return path;
    }
    return "";
}

std::string Brd2OdbRoot() {
    const char* moved = mivra::platform::TestSeamValue("MIVRA_BRD2ODB_ROOT");
    // Only an absolute path moves the root; an unset, empty or relative value leaves the default.
    return moved && moved[0] == '/' ? moved : "/opt/SiemensEDA/ODB++_Inside_Cadence_Allegro";
}

// Counts the marker in a start-up file. A file that cannot be read or decoded gives 0, the same as
// one that does not exist, so the report is still written.
int CountIn(const std::string& path, std::u16string_view marker) {
    TextFile file;
    std::string ignored;
    if (!ReadTextFile(path, file, ignored)) return 0;
    return static_cast<int>(CountOccurrences(file.Text, marker));
}

const char* Present(bool present) {
    return present ? "Present" : "Missing";
}

}  // namespace

// Adds to what the caller already found: a program from CDSROOT counts as the first found, yet a
// 25.1 version under the root replaces it. A root that is no folder leaves the record as it was.
void ScanCadenceRoot(const std::string& root, Installation& installation) {
    std::error_code code;
    if (!fs::is_directory(root, code)) return;
    // Listed in the order Windows lists a folder: by name, case ignored.
    std::vector<fs::path> folders;
    fs::directory_iterator entries(root, code);
    // The error_code forms end the listing on a failure instead of throwing; the folders collected
    // so far are still searched.
    for (; !code && entries != fs::directory_iterator(); entries.increment(code)) {
        if (entries->is_directory(code)) folders.push_back(entries->path());
    }
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return ::strcasecmp(a.filename().c_str(), b.filename().c_str()) < 0;
    });
    for (const fs::path& folder : folders) {
        const std::string candidate = ProgramIn((folder / "tools/bin").string(), kAllegroNames);
        if (candidate.empty()) continue;
        const std::string version = torvane::bridge::FileVersionText(candidate);
        // Every 25.1 match overwrites the one before, so the last in name order stays. Versions
        // 17.4, 25.1.1, 25.1.2 and 26.0, met in that order, end with 25.1.2; 17.4 and 26.0 alone
        // end with 17.4.
        if (installation.AllegroExecutable.empty() || version.rfind("25.1", 0) == 0) {
            installation.AllegroExecutable = candidate;
            installation.Version = version;
        }
    }
}

// Walks the whole tree below the root and stops at the first match. The walk is not sorted, so
// which of several copies is met first depends on the file system. Folders without read permission
// are skipped.
void FindBrd2Odb(const std::string& root, Installation& installation) {
    std::error_code code;
    if (!fs::is_directory(root, code)) return;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, code);
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        const std::string name = mivra::platform::AsciiLower(walk->path().filename().string());
        // The name is compared in lower case, so "BRD2ODB.EXE" matches too, and a folder of that
        // name is passed over.
        if ((name == kBrd2OdbNames[0] || name == kBrd2OdbNames[1]) && walk->is_regular_file(code)) {
            installation.Brd2OdbExecutable = walk->path().string();
            return;
        }
    }
}

// The order matters: the CDSROOT program must be in the record before the scan, which otherwise
// takes its own first find. A CDSROOT without the program leaves the field empty, and the scan
// fills it.
Installation DetectInstallation() {
    Installation installation;
    if (const std::string cdsroot = Variable("CDSROOT"); !cdsroot.empty()) {
        installation.AllegroExecutable = ProgramIn(torvane::bridge::JoinPath(cdsroot, "tools/bin"), kAllegroNames);
        if (!installation.AllegroExecutable.empty()) {
            installation.Version = torvane::bridge::FileVersionText(installation.AllegroExecutable);
        }
    }
    ScanCadenceRoot(torvane::orcad::CadenceRootFolder(), installation);
    if (const std::string folder = Variable("ALLEGRO_BRD2ODB"); !folder.empty()) {
        installation.Brd2OdbExecutable = ProgramIn(folder, kBrd2OdbNames);
    }
    // The slow walk runs only when the variable is unset or its folder lacks the program.
    if (installation.Brd2OdbExecutable.empty()) FindBrd2Odb(Brd2OdbRoot(), installation);
    return installation;
}

Inventory TakeInventory(const std::string& dataFolder, const std::string& skillStartup, const std::string& tclStartup) {
    using torvane::bridge::JoinPath;
    Inventory inventory;
    // Begin markers are counted rather than just looked for, so that a doubled block can be told
    // from a single one.
    inventory.SkillBlocks = CountIn(skillStartup, kSkillBegin);
    inventory.TclBlocks = CountIn(tclStartup, kTclBegin);
    // The indexes rely on the order of kRuntimeTargets: SKILL, Tcl, then the helper. A reordered
    // table would report the wrong file under each name.
    inventory.RuntimeSkill = IsRegularFile(JoinPath(dataFolder, kRuntimeTargets[0]));
    inventory.RuntimeTcl = IsRegularFile(JoinPath(dataFolder, kRuntimeTargets[1]));
    inventory.HelperExe = IsRegularFile(JoinPath(dataFolder, kRuntimeTargets[2]));
    inventory.TargetSettings = IsRegularFile(JoinPath(dataFolder, "BridgeTarget.ini"));
    inventory.InstallState = IsRegularFile(JoinPath(dataFolder, "install-state.ini"));
    return inventory;
}

void WriteStatusReport(const Installation& installation, const Inventory& inventory, std::ostream& out) {
    const bool allegro = !installation.AllegroExecutable.empty();
    out << "OrCAD X / Allegro: " << (allegro ? "Detected" : "Not detected") << "\n";
    if (allegro) out << "Version: " << installation.Version << "\nPath: " << installation.AllegroExecutable << "\n";
    const bool exporter = !installation.Brd2OdbExecutable.empty();
    out << "Siemens ODB++ Inside: " << (exporter ? "Detected" : "Not detected") << "\n";
    if (exporter) out << "Exporter: " << installation.Brd2OdbExecutable << "\n";
    out << "Runtime SKILL: " << Present(inventory.RuntimeSkill) << "\n";
    out << "Runtime Tcl: " << Present(inventory.RuntimeTcl) << "\n";
    out << "Helper EXE: " << Present(inventory.HelperExe) << "\n";
    out << "SKILL startup blocks: " << inventory.SkillBlocks << "\n";
    out << "Tcl startup blocks: " << inventory.TclBlocks << "\n";
    out << "BridgeTarget.ini: " << (inventory.TargetSettings ? "Present" : "Absent") << "\n";
    const bool files = inventory.RuntimeSkill && inventory.RuntimeTcl && inventory.HelperExe;
    const char* verdict = "Incomplete";
    // Healthy needs all three files and exactly one block of each kind; two SKILL blocks beside a
    // complete set of files give "Incomplete". BridgeTarget.ini has no say, so a folder holding
    // just that file still reads "Not installed".
    if (files && inventory.SkillBlocks == 1 && inventory.TclBlocks == 1) verdict = "Healthy";
    if (!inventory.RuntimeSkill && !inventory.RuntimeTcl && !inventory.HelperExe && inventory.SkillBlocks == 0 &&
        inventory.TclBlocks == 0) {
        verdict = "Not installed";
    }
    out << "Installation: " << verdict << "\n";
}

void PrintStatus(const Options& options, std::ostream& out) {
    const Layout layout = MakeLayout(options);
    WriteStatusReport(DetectInstallation(), TakeInventory(layout.DataFolder, layout.SkillStartup, layout.TclStartup),
                      out);
}

}  // namespace orcad_setup
