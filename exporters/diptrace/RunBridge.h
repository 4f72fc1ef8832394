#pragma once
// The exporter's orchestration: the single-operation lock, the modes
// (recovery, read-only check, plug-in launcher, worker, direct export), and
// the export's order: native export, validation, compatible copy, second
// validation, guard completion, receipt, hand-off.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exporters/diptrace/BridgeOptions.h"
#include "exporters/diptrace/DipTraceHandoff.h"

namespace diptrace_bridge {

// What the run needs from the program around it: the progress window over
// DipTrace's editor (shown only when asked visible), the clipboard, and the
// start of the worker.
struct RunHooks {
    std::function<void(std::uint32_t pid, bool visible, const std::string& text)> startProgress;
    std::function<void(const std::string& text)> setProgressText;
    std::function<void()> stopProgress;
    ClipboardPublisher publish;
    // Starts the worker program in the folder; false when it cannot start.
    std::function<bool(const std::vector<std::string>& arguments, const std::string& folder)> startWorker;
    // Tells the designer what Mivra imported (not in a quiet run).
    std::function<void(const std::string& text)> tellImported;
};

// Runs the mode the options select; every failure throws.
void RunDipTraceBridge(BridgeOptions options, const RunHooks& hooks);

// The whole program after the command line: parse, run, and on failure log
// "ERROR " + message and report it (unless quiet) through `showError` with
// the log's path; the exit code (0, 1, or kNotDeliveredExitCode).
int RunBridgeProgram(const std::vector<std::string>& words, const RunHooks& hooks,
                     const std::function<void(const std::string& text)>& showError);

}  // namespace diptrace_bridge
