#pragma once
// The peak resident memory of the process (VmHWM) and its reset, so that a
// benchmark case can print its own peak: the reset sets the peak to the
// memory resident now.  The peak of the whole run keeps what the resets
// took away.  Linux only; 0 where it cannot be read.

#include <algorithm>
#include <fstream>
#include <string>

namespace bench {

// The peak since the last reset, MiB.
inline double PeakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

inline double& PeakBeforeResets() {
    static double peak = 0;
    return peak;
}

inline void ResetPeakMemory() {
    PeakBeforeResets() = std::max(PeakBeforeResets(), PeakMemoryMiB());
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak of the whole run, MiB.
inline double ProcessPeakMemoryMiB() {
    return std::max(PeakBeforeResets(), PeakMemoryMiB());
}

}  // namespace bench
