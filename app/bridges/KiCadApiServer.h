#pragma once
// Switching on KiCad 10's API server in its common settings file, once KiCad
// has written that file and only while no KiCad program runs, keeping a
// dated backup.  The reading and rewriting of the file are KiCadConfigFile's.

#include <string>

#include "app/bridges/KiCadInstallations.h"

namespace torvane::kicad {

enum ApiServerStatus {
    ApiUnsupported = 0,      // not KiCad 10.0; nothing is done
    ApiNotConfigured = 1,    // KiCad has not written its common settings yet
    ApiNeedsEnabling = 2,    // readable, server off (only QueryApiServerState)
    ApiEnabled = 3,          // on already, or switched on now
    ApiRestartRequired = 4,  // off while a KiCad program runs; nothing changed
    ApiFailed = 5,           // unreadable, malformed or not rewritable
};

// The programs of KiCad, as their executables are named here.
inline constexpr const char* kKiCadProgramNames[] = {"kicad",     "pcbnew",         "eeschema",        "gerbview",
                                                     "pl_editor", "pcb_calculator", "bitmap2component"};

// RoamingAppData/kicad/<release>/kicad_common.json; empty when the folder is
// unknown.
std::string KiCadCommonJsonPath(const std::string& release);

// True when a process runs one of the KiCad programs (names compared ignoring
// case), and when the process list cannot be read.  Only the processes within
// the test process scope count (platform::InTestProcessScope).
bool IsKiCadRunning();

ApiServerStatus QueryApiServerState(const InstalledKiCadVersion& installation, std::string& message);
ApiServerStatus ConfigureApiServer(const InstalledKiCadVersion& installation, std::string& message);

}  // namespace torvane::kicad
