#pragma once
// The entry of FusionExportSetup: one action ("/install", "/update",
// "/uninstall", "/status") and option pairs in, the exit code out (0 done,
// 1 status not healthy, 2 usage, 3 no user folders, 5 discovery, 6 the
// transaction failed, 7 the run lock), texts to the two streams.

#include <ostream>
#include <string>
#include <vector>

namespace fusion_setup {

// The processes of a running Fusion.
inline const std::vector<std::string> kFusionPrograms = {"fusion360.exe", "fusionlauncher.exe"};

int RunFusionSetup(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace fusion_setup
