#pragma once
// Whether gerbv, the outside reference of the picture tests, is installed:
// asked once a test program, as every corpus test asks and each gerbv start
// loads its whole toolkit.

#include "tests/support/CommandRun.h"

namespace mivra::test {

inline bool GerbvPresent() {
    static const bool present = RunCommand("gerbv --version >/dev/null 2>&1").exitCode == 0;
    return present;
}

}  // namespace mivra::test
