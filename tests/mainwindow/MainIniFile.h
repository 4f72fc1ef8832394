#pragma once
// A settings file written into a test's private folder.

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestEnvironment.h"

// Writes `text` as the test's Mivra.INI and returns its path.
inline std::string WriteIni(const mivra::test::TestEnvironment& env, const std::string& text) {
    const std::filesystem::path target = env.root() / "Mivra.INI";
    std::ofstream(target, std::ios::binary) << text;
    return target.string();
}
