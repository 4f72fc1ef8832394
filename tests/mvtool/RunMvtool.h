#pragma once
// Runs the mvtool program of the build with arguments and collects what it
// prints on standard output and its exit code.

#include <cmath>
#include <sstream>
#include <string>

#include "tests/support/CommandRun.h"

namespace mivra::test {

using Result = CommandResult;

inline Result RunMvtool(const std::string& arguments) {
    return RunCommand(std::string(MVTOOL_PATH) + " " + arguments + " 2>/dev/null");
}

// The first value of the output line that starts with "name", NaN when
// there is none (lines may hold several values, or words).
inline double OutputValue(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        double value = 0;
        if (words >> key && key == name && words >> value) return value;
    }
    return NAN;
}

}  // namespace mivra::test
