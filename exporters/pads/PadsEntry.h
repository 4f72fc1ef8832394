#pragma once
// The whole life of one PadsOdbExport process: the command line parsed, the
// mode chosen and its combination checked, the mode run, and every failure
// turned into one report ("FAIL " log line, error.txt of a worker's run, a
// message box unless quiet, exit code 1).
//
// Modes: reviewed hand-off, profile check, validation, recovery, launcher
// (makes a run folder, starts a worker copy of the program, waits at most
// 180 s with the progress window), worker (the native export by a route, the
// job check, the hand-off), toolbar activation.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exporters/pads/PadsHandoff.h"

namespace pads_export {

struct Options {
    bool quiet = false, worker = false, exportOnly = false, recover = false;
    bool engineRoute = false, dialogRoute = false, menuExport = false, activateToolbar = false;
    bool reviewDescriptions = false;
    uint32_t callerWindow = 0;
    uint32_t processId = 0;
    std::string checkGuiProfile, handoffReviewed, targetSettings, validate, run, stateDir;
};

// Parses the words after the program name.  On a failure `options` holds
// what was read before the failing word, and a BridgeError (or the integer
// conversions' own error texts) is thrown.
void ParseOptions(const std::vector<std::string>& words, Options& options);

// The worker's command line (Windows syntax, every path quoted).
std::string WorkerCommandLine(const std::string& executable, const Options& options, bool dialogRoute,
                              const std::string& stateDirectory, const std::string& run);

// What the program around the entry supplies.
struct EntryServices {
    // A warning box captioned "PADS Lonvex".
    std::function<void(const std::string& text)> showMessage;
    // An information box captioned "PADS Lonvex": what Mivra imported.
    std::function<void(const std::string& text)> showInfo;
    ClipboardPublisher publishClipboard;
    // Runs `wait` to its end while the progress window (caption, text) is
    // shown over `owner` when `show`.
    std::function<void(bool show, uint32_t owner, const std::string& caption, const std::string& text,
                       const std::function<void()>& wait)>
        withProgress;
    // The main window of a process (0 for none).
    std::function<uint32_t(uint32_t processId)> mainWindowOfProcess;
};

inline constexpr int kWorkerLimitMs = 180000;

// The launcher's limit: 180 s, or MIVRA_TEST_PADS_WORKER_LIMIT_MS in tests.
int WorkerLimitMs();

// Runs the process's mode; the exit code.
int RunPadsBridge(const std::vector<std::string>& arguments, const EntryServices& services);

}  // namespace pads_export
