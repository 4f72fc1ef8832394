#pragma once
// The command line of OrcadExportSetup and the per-user folders it works in.

#include <string>
#include <vector>

namespace orcad_setup {

inline constexpr const char* kUsageText = "Usage: OrcadExportSetup.exe /install|/update|/uninstall|/status\n";

struct Options {
    std::string Command;        // the first word, lower-cased
    std::string PackageFolder;  // default: the program's own folder
    std::string HomeFolder;     // holds pcbenv and cdssetup
    std::string LocalAppData;   // holds the data folder OrcadOdbExport
    bool IgnoreRunning = false;
};

// The user's home folder of the design tool: $HOME, the stored "HOME" of
// HKCU\Environment, $HOMEDRIVE$HOMEPATH, $USERPROFILE (the first present).
std::string FindHomeFolder();

// The words after the program name.  False for no command word, an unknown
// option, an option without its value, or no home or local data folder.
bool ParseOptions(const std::vector<std::string>& words, Options& options);

}  // namespace orcad_setup
