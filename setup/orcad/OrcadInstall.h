#pragma once
// Install, update and removal of the OrCAD connection for one user: the
// three runtime files copied from the package into the data folder by the
// timestamp-preserving rule, and one managed block in each of the two
// start-up files.  Every run first saves what it will change into a new
// backup folder; a failing install puts back what it had changed.

#include <cstdint>
#include <string>
#include <vector>

#include "setup/orcad/OrcadOptions.h"

namespace orcad_setup {

inline constexpr const char* kSetupVersion = "0.5.3";

// Where the connection lives for a user.
struct Layout {
    std::string DataFolder;    // <LocalAppData>/OrcadOdbExport
    std::string SkillStartup;  // <home>/pcbenv/orcadx.ilinit
    std::string TclStartup;    // <home>/cdssetup/canvas/resources/unison/customMenus.tcl
};
Layout MakeLayout(const Options& options);

struct RuntimeFile {
    std::string Source;  // absolute, in the package
    std::string Target;  // relative to the data folder
};
// Skill/orcad_lon_vex.il, Tcl/orcad_odbpp_menu.tcl, Bin/OrcadExportHelper;
// false with "Package file is missing: " + source when one is no regular file.
bool PlanRuntimeFiles(const std::string& packageFolder, std::vector<RuntimeFile>& files, std::string& error);
inline constexpr const char* kRuntimeTargets[] = {"Skill/orcad_lon_vex.il", "Tcl/orcad_odbpp_menu.tcl",
                                                  "Bin/OrcadExportHelper"};

// Local time as "YYYYMMDD-hhmmss-mmm".
std::string Timestamp();

struct ExecuteResult {
    bool Ok = false;
    std::string Error;                  // one sentence when not Ok
    std::vector<std::string> Leftover;  // removal: what could not be removed
};
ExecuteResult Execute(const Options& options, bool remove);

}  // namespace orcad_setup
