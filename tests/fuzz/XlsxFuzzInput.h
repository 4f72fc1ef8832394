#pragma once
// The input of the workbook fuzz targets written as a file of a private
// folder, under the name the reader is given.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mivra::fuzz {

inline void Check(bool condition) {
    if (!condition) std::abort();
}

inline std::string WriteWorkbookInput(const uint8_t* data, size_t size, const char* fileName) {
    static const std::string folder = [] {
        char pattern[] = "/tmp/mivra-fuzz-xlsx-XXXXXX";
        Check(mkdtemp(pattern) != nullptr);
        return std::string(pattern);
    }();
    const std::string path = folder + "/" + fileName;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(data, 1, size, file) == size || size == 0);
    Check(std::fclose(file) == 0);
    return path;
}

}  // namespace mivra::fuzz
