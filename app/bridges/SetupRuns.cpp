#include "app/bridges/SetupRuns.h"

#include <chrono>
#include <optional>

#include "app/bridges/InstallerServices.h"

namespace torvane::bridge {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> startUpDeadline;

}  // namespace

StartUpSetupBound::StartUpSetupBound() {
    startUpDeadline = Clock::now() + std::chrono::milliseconds(kStartUpSetupBoundMs);
}

StartUpSetupBound::~StartUpSetupBound() {
    startUpDeadline.reset();
}

bool InStartUpSetupBound() {
    return startUpDeadline.has_value();
}

SetupRun RunSetupProgram(const std::vector<std::string>& arguments, const std::string& folder) {
    SetupRun run;
    if (!startUpDeadline) {
        static_cast<mivra::platform::ProgramRun&>(run) =
            mivra::platform::RunAndWait(arguments, folder, kSetupRunLimitMs);
        return run;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*startUpDeadline - Clock::now()).count();
    if (left <= 0) {
        run.unfinished = true;
        return run;
    }
    static_cast<mivra::platform::ProgramRun&>(run) = mivra::platform::RunAndWait(
        arguments, folder, static_cast<int>(left), mivra::platform::AtDeadline::LeaveRunning);
    if (run.leftRunning) {
        // Nothing more starts beside it.
        startUpDeadline = Clock::now();
        run.unfinished = true;
    }
    return run;
}

std::string SetupUnfinishedText(const SetupRun& run) {
    // A restart, not the menu: a click on the item of a bridge that switches by
    // its enable flag would switch it off first.
    return run.leftRunning
               ? "Set-up still running at Mivra's start; it finishes in the background. Restart Mivra once it has "
                 "ended."
               : "Set-up put off: Mivra's start waits only a few seconds for set-ups. Restart Mivra to run it.";
}

}  // namespace torvane::bridge
