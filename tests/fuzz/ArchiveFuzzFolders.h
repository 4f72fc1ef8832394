#pragma once
// Folders for the archive fuzz targets: the input written as a file, and a
// fresh destination for each run, removed afterwards.  Nothing may appear
// beside the destination, and nothing made may be a link.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/odbpp/OdbPrepare.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace mivra::fuzz {

inline void Check(bool condition) {
    if (!condition) std::abort();
}

// A folder removed with everything in it when the process ends normally
// (a crash leaves it for a look).
inline void RemoveAtExit(const std::string& folder) {
    static std::vector<std::string> folders;
    if (folders.empty())
        std::atexit([] {
            for (const std::string& path : folders) odb_prepare::RemoveTree(path, 0);
        });
    folders.push_back(folder);
}

// The process's folder: "input" and "dest" inside it.
inline const std::string& FuzzFolder(const char* name) {
    static const std::string folder = [name] {
        std::string pattern = TempPattern(name);
        if (!mkdtemp(pattern.data())) std::abort();
        RemoveAtExit(pattern);
        return pattern;
    }();
    return folder;
}

inline std::string WriteInput(const char* name, const uint8_t* data, size_t size, const char* fileName) {
    const std::string path = FuzzFolder(name) + "/" + fileName;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(data, 1, size, file) == size || size == 0);
    Check(std::fclose(file) == 0);
    return path;
}

inline std::string FreshDestination(const char* name) {
    const std::string destination = FuzzFolder(name) + "/dest";
    Check(odb_prepare::RemoveTree(destination, 0));
    Check(mkdir(destination.c_str(), 0700) == 0);
    return destination;
}

// The process's folder holds only the input and the destination, and the
// destination holds no link; then the destination is removed.
inline void CheckAndRemove(const char* name, const std::string& destination) {
    namespace fs = std::filesystem;
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(FuzzFolder(name))) {
        const std::string file = entry.path().filename().string();
        Check(file == "dest" || file.rfind("input", 0) == 0);
        ++entries;
    }
    Check(entries <= 3);
    for (const auto& entry : fs::recursive_directory_iterator(destination)) Check(!entry.is_symlink());
    Check(odb_prepare::RemoveTree(destination, 0));
}

// Small bounds, so that a bomb ends quickly.
inline odb_prepare::Limits FuzzLimits() {
    odb_prepare::Limits limits = odb_prepare::DefaultLimits();
    limits.MaxEntries = 256;
    limits.MaxWorkingCopySize = 8u << 20;
    limits.MaxDepth = 16;
    return limits;
}

}  // namespace mivra::fuzz
