// CadstarExportSetup: installs, reports on, removes and rolls back the
// CADSTAR connection for the current user.
//
//   CadstarExportSetup [-Action NAME] [-AllInstances] [-HostExecutable PATH]
//                      [-Report FILE] [-Rollback DIR]
//
// Exit codes: 0 done, 10 removed (or not installed/current), 20/21
// registration skipped, 1 failure.

#include <string>
#include <vector>

#include "CadstarCurrentCatalog.h"
#include "setup/cadstar/PayloadCatalogs.h"
#include "setup/cadstar/qt/SetupEntry.h"

int main(int argc, char** argv) {
    cadstar_setup::InstallCurrentCatalog(cadstar_setup::CompiledCurrentCatalog());
    return cadstar_setup::RunSetupProgram(std::vector<std::string>(argv + 1, argv + argc));
}
