#include "bridgecommon/DirectoryTree.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool EnsureDirectoryTree(const std::string& path) {
    if (path.empty()) return false;
    if (IsFolder(path)) return true;
    // Each prefix that ends before a separator, then the whole path; walked
    // in a loop, so a path of any depth needs no recursion.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string folder = path.substr(0, end);
        bool last = end == std::string::npos;
        if (!folder.empty() && folder.back() != '/') {
            struct stat st {};
            if (lstat(folder.c_str(), &st) != 0) {
                if (errno != ENOENT) return false;
                if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
            }
            if (!IsFolder(folder)) return false;
        }
        if (last) return true;
    }
}
