#pragma once
// The runs of the set-up and bridge programs that Mivra's installers start.
// Mivra's start never waits on them: while a StartUpSetupBound is held, the
// runs share a bound of kStartUpSetupBoundMs from its opening; a run still
// going when it is over is left to finish on its own, later runs are put off
// (the caller reports SetupUnfinishedText), and set-ups that could open
// windows of their own are asked not to; a termination signal ends the
// bound at once.  Outside the bound a run may take
// kSetupRunLimitMs.  GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ProcessStart.h"

namespace torvane::bridge {

constexpr int kStartUpSetupBoundMs = 3000;

class StartUpSetupBound {
public:
    StartUpSetupBound();
    ~StartUpSetupBound();
    StartUpSetupBound(const StartUpSetupBound&) = delete;
    StartUpSetupBound& operator=(const StartUpSetupBound&) = delete;
};
bool InStartUpSetupBound();

// A run of RunSetupProgram; `unfinished`: inside the start-up bound, still
// running when the bound was over (left to finish on its own), or not
// started because it was over already.
struct SetupRun : mivra::platform::ProgramRun {
    bool unfinished = false;
    // What the program wrote to its standard output and error, at most
    // kSetupOutputBytes of it, once it ended.
    std::string output;
};
inline constexpr size_t kSetupOutputBytes = 65536;

// The set-up's failure "with exit code N." followed by its own last words
// (the last line it wrote, at most 512 bytes), so that the user reads why.
std::string SetupFailureText(const std::string& setupName, const SetupRun& run);

// Why a run is not one the caller accepts, as the user reads it: the
// unfinished run's SetupUnfinishedText; "Cannot start <name>. Windows error
// N." for a program that could not be started; "<name> was ended before it
// finished." with its last words for one without an exit code; otherwise,
// for an exit code not among `accepted`, SetupFailureText.  Empty for a run
// that ended with an accepted code.
std::string SetupRunFault(const std::string& setupName, const SetupRun& run,
                          const std::vector<uint32_t>& accepted = {0});

// Runs the program in the folder (empty: ours) and waits for it: up to
// kSetupRunLimitMs (then it is ended), or inside the start-up bound until the
// bound is over.  Once a run has been left running, or the bound is over, no
// further run starts inside it: no two set-ups ever run side by side.
SetupRun RunSetupProgram(const std::vector<std::string>& arguments, const std::string& folder);

// What the user reads about an unfinished run: left running or put off, and
// what to do about it.
std::string SetupUnfinishedText(const SetupRun& run);

}  // namespace torvane::bridge
