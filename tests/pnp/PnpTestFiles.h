#pragma once
// Helpers of the pick-and-place list tests: list files written into a
// private folder, and lists loaded through the reader dispatch.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/pnp/PickAndPlaceClass.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

inline std::string WriteListFile(const TestEnvironment& environment, const std::string& name,
                                 const std::string& bytes) {
    const std::filesystem::path path = environment.root() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// The list as Load leaves it (whatever the result).
inline std::unique_ptr<TPickAndPlaceClass> LoadList(const std::string& path, int mirrorFlags = 0) {
    auto list = std::make_unique<TPickAndPlaceClass>(path.c_str(), static_cast<uint8_t>(mirrorFlags), -1);
    list->Load();
    return list;
}

}  // namespace mivra::test
