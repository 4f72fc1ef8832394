#pragma once
// Whole files as byte strings, for tests that check what was written.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mivra::test {

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes = "x") {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes the file, creating the folders it is in.
inline void WriteFileInFolders(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path, bytes);
}

}  // namespace mivra::test
