#pragma once
// The input of the workbook fuzz targets written as a file of a private
// folder, under the name the reader is given.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzTempFolder.h"

namespace mivra::fuzz {

inline void Check(bool condition) {
    if (!condition) std::abort();
}

inline std::string WriteWorkbookInput(const uint8_t* data, size_t size, const char* fileName) {
    static const std::string folder = [] {
        std::string pattern = TempPattern("mivra-fuzz-xlsx");
        Check(mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    const std::string path = folder + "/" + fileName;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(data, 1, size, file) == size || size == 0);
    Check(std::fclose(file) == 0);
    return path;
}

}  // namespace mivra::fuzz
