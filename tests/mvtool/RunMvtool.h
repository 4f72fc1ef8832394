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

// The value of the output line "name value", NaN when there is none.
inline double OutputValue(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    std::string key;
    double value = 0;
    while (lines >> key >> value)
        if (key == name) return value;
    return NAN;
}

}  // namespace mivra::test
