#include "platform/StaleTemporaries.h"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace mivra::platform {

namespace {

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The process id of `entry` when it is a temporary name made for `name`
// (for any name when `name` is empty), else 0.
long OwnerOfTemporary(const std::string& entry, const std::string& name) {
    const std::string tail = ".tmp";
    if (entry.size() <= tail.size() || entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) return 0;
    const size_t mark = entry.rfind(".~");
    if (mark == std::string::npos) return 0;
    const std::string stem = entry.substr(0, mark);
    const std::string numbers = entry.substr(mark + 2, entry.size() - tail.size() - mark - 2);
    const size_t dash = numbers.find('-');
    if (dash == std::string::npos || !AllDigits(numbers.substr(0, dash)) || !AllDigits(numbers.substr(dash + 1)))
        return 0;
    // A long name is cut (at a character's start) to keep the whole within
    // NAME_MAX.
    const bool cut =
        stem.size() < name.size() && name.compare(0, stem.size(), stem) == 0 && entry.size() + 4 > NAME_MAX;
    if (name.empty() ? stem.empty() : stem != name && !cut) return 0;
    return std::strtol(numbers.substr(0, dash).c_str(), nullptr, 10);
}

// The stale temporaries of `name` in `folder` (of every name when `name` is
// empty) removed.
std::vector<std::string> RemoveStaleTemporariesOf(const std::string& folder, const std::string& name) {
    std::vector<std::string> removed;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing) return removed;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string candidate = entry->d_name;
        const long owner = OwnerOfTemporary(candidate, name);
        if (owner <= 0 || owner == static_cast<long>(getpid())) continue;
        if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
        if (unlinkat(dirfd(listing.get()), candidate.c_str(), 0) == 0) removed.push_back(folder + "/" + candidate);
    }
    return removed;
}

}  // namespace

std::vector<std::string> RemoveStaleTemporaries(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::vector<std::string>() : RemoveStaleTemporariesOf(folder, name);
}

std::vector<std::string> RemoveStaleTemporariesIn(const std::string& folder) {
    return RemoveStaleTemporariesOf(folder, "");
}

}  // namespace mivra::platform
