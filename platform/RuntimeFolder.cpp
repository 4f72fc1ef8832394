#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace mivra::platform {

namespace {

// A folder is safe when it is a real folder (not a link), owned by us, and
// closed to others.
bool IsPrivateFolder(const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid()) return false;
    return (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool EnsurePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(path);
}

}  // namespace

std::string RuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/') {
        std::string path(xdg);
        if (IsPrivateFolder(path)) return path;
    }
    std::string fallback = "/tmp/mivra-" + std::to_string(static_cast<unsigned long>(geteuid()));
    if (EnsurePrivateFolder(fallback)) return fallback;
    return {};
}

std::string RuntimeSubfolder(const std::string& name) {
    std::string base = RuntimeFolder();
    if (base.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    std::string path = base + "/" + name;
    if (!EnsurePrivateFolder(path)) return {};
    return path;
}

}  // namespace mivra::platform
