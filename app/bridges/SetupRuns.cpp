#include "app/bridges/SetupRuns.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bridges/InstallerServices.h"
#include "platform/LastError.h"
#include "platform/ProcessStart.h"
#include "platform/TerminationSignals.h"

namespace torvane::bridge {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> startUpDeadline;

constexpr size_t kSetupLastWordsBytes = 512;

// " " and the last line the program wrote (at most kSetupLastWordsBytes of
// it, cut at a character's start); empty when it wrote nothing.
std::string LastWords(const std::string& output) {
    const size_t end = output.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return {};
    const size_t newline = output.find_last_of("\r\n", end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string words = output.substr(start, end + 1 - start);
    if (words.size() > kSetupLastWordsBytes) {
        size_t cut = kSetupLastWordsBytes;
        while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) --cut;
        words.resize(cut);
    }
    return " " + words;
}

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
    int left = kSetupRunLimitMs;
    mivra::platform::AtDeadline atDeadline = mivra::platform::AtDeadline::Kill;
    std::function<bool()> deadlineNow;
    if (startUpDeadline) {
        left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*startUpDeadline - Clock::now()).count());
        if (left <= 0) {
            run.unfinished = true;
            return run;
        }
        atDeadline = mivra::platform::AtDeadline::LeaveRunning;
        // Asked to end, the start waits no longer.
        deadlineNow = mivra::platform::TerminationRequested;
    }
    // The program's words go to a file in memory: nothing is left on a disk.
    const int output = memfd_create("setup-output", MFD_CLOEXEC);
    static_cast<mivra::platform::ProgramRun&>(run) =
        mivra::platform::RunAndWait(arguments, folder, left, atDeadline, deadlineNow, output);
    if (output >= 0) {
        if (!run.leftRunning) {
            run.output.resize(kSetupOutputBytes);
            const ssize_t got = pread(output, run.output.data(), run.output.size(), 0);
            run.output.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
        close(output);
    }
    if (run.leftRunning) {
        // Nothing more starts beside it.
        startUpDeadline = Clock::now();
        run.unfinished = true;
    }
    return run;
}

std::string SetupFailureText(const std::string& setupName, const SetupRun& run) {
    return setupName + " failed with exit code " + std::to_string(run.exitKnown ? run.exitCode : 0) + "." +
           LastWords(run.output);
}

std::string SetupRunFault(const std::string& setupName, const SetupRun& run, const std::vector<uint32_t>& accepted) {
    if (run.unfinished) return SetupUnfinishedText(run);
    if (!run.started)
        return "Cannot start " + setupName + ". Windows error " +
               std::to_string(mivra::platform::LastErrorFromErrno(run.startError)) + ".";
    if (!run.exitKnown) return setupName + " was ended before it finished." + LastWords(run.output);
    for (uint32_t code : accepted)
        if (run.exitCode == code) return {};
    return SetupFailureText(setupName, run);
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
