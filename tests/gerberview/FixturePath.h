#pragma once
// Test files of the Gerber view, by name.

#include <string>

#include "tests/support/TestEnvironment.h"

inline std::string Fixture(const char* name) {
    return mivra::test::TestDataPath(std::string("gerberview/") + name).string();
}
