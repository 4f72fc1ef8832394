#pragma once
// Runs the mvtool program of the build with arguments and collects what it
// prints on standard output and its exit code.

#include <string>

#include "tests/support/CommandRun.h"

namespace mivra::test {

using Result = CommandResult;

inline Result RunMvtool(const std::string& arguments) {
    return RunCommand(std::string(MVTOOL_PATH) + " " + arguments + " 2>/dev/null");
}

}  // namespace mivra::test
