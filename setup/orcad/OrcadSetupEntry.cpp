/*
 * Carries one setup command from its words to an exit code. Parsing comes first, then the status
 * report or the check for a running design tool, and last the one call that changes files.
 * Exceptions from the work are turned into the same exit code as a reported failure.
 */
#include "setup/orcad/OrcadSetupEntry.h"

#include <exception>

#include "bridgecommon/SetupUtil.h"
#include "setup/orcad/OrcadInstall.h"
#include "setup/orcad/OrcadStatus.h"

namespace orcad_setup {

int RunOrcadSetup(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    Options options;
    const bool parsed = ParseOptions(words, options);
    const std::string& command = options.Command;
    // ParseOptions accepts whatever first word it gets, so the four commands are told apart from
    // typing errors here.
    if (!parsed || (command != "/install" && command != "/update" && command != "/uninstall" && command != "/status")) {
        err << kUsageText << std::flush;
        return 2;
    }
    try {
        // Answered before the process check, so the report can be had while the design tool is
        // open.
        if (command == "/status") {
            PrintStatus(options, out);
            return 0;
        }
        if (!options.IgnoreRunning && bridge_util::AnyProcessRunning(kDesignToolPrograms)) {
            err << "OrCAD X / Allegro is running. Close it and try again.\n" << std::flush;
            return 3;
        }
        const bool remove = command == "/uninstall";
        // Install and update are the same call; only "/uninstall" sets the flag.
        const ExecuteResult result = Execute(options, remove);
        if (!result.Ok) {
            err << "Operation failed: " << result.Error << "\n" << std::flush;
            return 4;
        }
        // Paths that stayed behind are listed but do not make the run fail: the exit code is still
        // 0.
        for (const std::string& path : result.Leftover) out << "Not removed: " << path << "\n";
        out << (remove ? "OrCAD Lonvex uninstalled. Settings and ODB++ outputs were preserved.\n"
                       : "OrCAD Lonvex installed/updated. Restart OrCAD X.\n");
        return 0;
    } catch (const std::exception& failure) {
        // A file-system error that nothing above expected.
        err << "Operation failed: " << failure.what() << "\n" << std::flush;
        return 4;
    }
}

}  // namespace orcad_setup
