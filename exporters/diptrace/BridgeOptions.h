#pragma once
// The exporter's command line.  DipTrace calls the program as a plug-in with
// one word, the path of its design snapshot; everything else is options,
// each word compared whole and case-sensitively.
#include <cstdint>
#include <string>
#include <vector>

namespace diptrace_bridge {

struct BridgeOptions {
    std::uint32_t Pid = 0;
    std::uint32_t Parent = 0;
    std::uint64_t Stamp = 0;
    std::string Run;
    std::string Snapshot;
    std::string Settings;
    std::string Validate;
    std::string ValidateSnapshot;
    std::string Title;
    bool Quiet = false;
    bool ExportOnly = false;
    bool Worker = false;
    bool Recover = false;
    bool Cam350 = false;
    bool Odb81 = false;
};

// Parses the words after the program name into `options`, field by field;
// the first error throws with `options` holding what came before it (so a
// --quiet before the bad word still counts).  `parentPid` is taken as Pid of
// a plug-in call.
void ParseBridgeOptions(const std::vector<std::string>& words, std::uint32_t parentPid, BridgeOptions& options);

// The worker's argument words (the program path first), as the launcher
// starts it.
std::vector<std::string> WorkerArguments(const BridgeOptions& options, const std::string& program,
                                         std::uint32_t launcherPid);

}  // namespace diptrace_bridge
