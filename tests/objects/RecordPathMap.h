#pragma once
// The embedded-file list a project load is given, for files the test left
// where they are: each path maps to itself.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/EmbeddedFileEntry.h"
#include "app/core/Tarray.h"

namespace objects_test {

class PathMap {
public:
    explicit PathMap(std::vector<std::string> paths) : map_(sizeof(EmbeddedFileEntry), 1, 10) {
        uint64_t key = 1;
        for (const std::string& path : paths) {
            EmbeddedFileEntry entry{};
            std::strncpy(entry.sourcePath, path.c_str(), kEmbeddedPathSize - 1);
            std::strncpy(entry.localPath, path.c_str(), kEmbeddedPathSize - 1);
            map_.Put(&entry, key++);
        }
    }
    Tarray* get() { return &map_; }

private:
    Tarray map_;
};

}  // namespace objects_test
