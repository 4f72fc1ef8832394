#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/Environment.h"
#include "platform/FallbackRuntimeFolder.h"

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

// The fallback folder found last, for the base it was found in: the rule
// lists the temporary folder when the plain name is someone else's.
struct FoundFallback {
    std::mutex lock;
    std::string base;
    FallbackRuntimeFolder folder;
};

FoundFallback& LastFallback() {
    static FoundFallback found;
    return found;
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
    return FallbackRuntimeFolderInUse().path;
}

FallbackRuntimeFolder FallbackRuntimeFolderInUse() {
    const std::string base = TemporaryBase();
    FoundFallback& last = LastFallback();
    std::lock_guard<std::mutex> hold(last.lock);
    if (last.base == base && !last.folder.path.empty() && IsPrivateFolder(last.folder.path)) return last.folder;
    last.base = base;
    last.folder = FindFallbackRuntimeFolder(base, geteuid(), getegid(), true);
    return last.folder;
}

std::string RuntimeFolderWarning() {
    const char* xdg = EnvironmentValue("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/' && IsPrivateFolder(xdg)) return {};
    const FallbackRuntimeFolder folder = FallbackRuntimeFolderInUse();
    if (folder.nameHeld) return RuntimeFolderNameHeldText(TemporaryBase(), geteuid(), folder);
    if (folder.path.empty()) return "Mivra has no runtime folder of its own: " + folder.reason;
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
