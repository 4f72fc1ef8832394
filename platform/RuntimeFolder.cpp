#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Environment.h"

namespace mivra::platform {

namespace {

// A folder is safe when it is a real folder (not a link), owned by us, and
// closed to others.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid()) return false;
    return (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Where the fallback runtime folder lies.
std::string TemporaryBase() {
    const char* override = EnvironmentValue("MIVRA_TEMP_DIR");
    if (override && *override == '/') return override;
    return "/tmp";
}

}  // namespace

bool MakePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(path);
}

std::string RuntimeFolder() {
    const char* xdg = EnvironmentValue("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/') {
        std::string path(xdg);
        if (IsPrivateFolder(path)) return path;
    }
    std::string fallback = TemporaryBase() + "/mivra-" + std::to_string(static_cast<unsigned long>(geteuid()));
    if (MakePrivateFolder(fallback)) return fallback;
    return {};
}

std::string RuntimeSubfolder(const std::string& name) {
    std::string base = RuntimeFolder();
    if (base.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
    std::string path = base + "/" + name;
    if (!MakePrivateFolder(path)) return {};
    return path;
}

}  // namespace mivra::platform
