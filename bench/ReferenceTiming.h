#pragma once
// Timing of an outside reference program for the "ratio" lines: the best of
// three runs of one command, in seconds.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ProcessStart.h"

namespace bench {

// The best of three runs of `command`; -1 when a run fails.  The file the
// command writes (`output`) is removed afterwards.
inline double BestOfThreeSeconds(const std::vector<std::string>& command, const std::string& output) {
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const int code = mivra::platform::RunProgram(command, 600000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (code != 0) return -1;
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    std::error_code error;
    std::filesystem::remove(output, error);
    return best;
}

}  // namespace bench
