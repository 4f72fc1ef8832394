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

std::string SetupUnfinishedText() {
    return "Its set-up could not finish while Mivra started; it goes on in the background or waits for a later "
           "start. Once it has ended, restart Mivra or switch the bridge on again in File \u203A Lonvex Plugins.";
}

}  // namespace torvane::bridge
