#pragma once

// The installer verbs of AltiumOdbExport (--install, --update, --uninstall,
// --status): one run treats every Altium instance of the user in discovery
// order, deploys the script runtime once, registers or removes the exporter
// in each profile through the registration commit, and returns one exit code
// and one report.

#include <optional>
#include <string>
#include <vector>

#include "setup/altium/AltiumDiscovery.h"

namespace altium_installer {

struct Options {
    int verb = 0;  // 0 install, 1 update, 2 uninstall, 3 status
    std::string package;
    int major = 0;
    std::string profile;
    bool quiet = false;
};

struct Result {
    int code = 1;
    std::string message;
    // The last problem of a run that did not succeed, one line (a problem of
    // one instance after its product and version); empty otherwise.
    std::string problem;
    std::vector<AltiumInstance> instances;
};

// Exit codes of a run.
inline constexpr int kInvalidCommandLine = 2;
inline constexpr int kStatusProblem = 10;
inline constexpr int kNoInstance = 20;
inline constexpr int kAltiumRunning = 30;
inline constexpr int kChangeProblem = 40;

Result Execute(const Options& options, const std::string& executable);

// The installer row of the program's command line (argument 1 one of the
// verbs): parses, runs, shows the report unless --quiet and gives the exit
// code; a quiet run that does not succeed writes its problem on standard
// error instead, where Mivra reads it; nothing for another command line. Any exception becomes the verb's
// failure code (status 10, else 40).
std::optional<int> RunInstallerCommandLine(const std::vector<std::string>& words);

// The first of the start folder and up to five ancestors holding
// Script/AltiumOdbExport.pas and Runtime/Bridge.OutJob; empty when none.
std::string FindPackageRoot(const std::string& start);
// Puts the script runtime in place below the local application data.
bool DeployRuntime(const std::string& packageRoot, const std::string& executable, std::string& runtimeFolder,
                   std::string& error);
// The runtime folder: <local application data>/AltiumOdbExport/Runtime.
std::string RuntimeFolder();

}  // namespace altium_installer
