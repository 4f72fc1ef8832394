/*
 * Finds, and when asked makes, a private directory for one user under a shared base folder.
 * FindFallbackRuntimeFolder keeps the base open and passes its descriptor to the helpers, so their
 * checks, ownership changes and removals all act inside the same directory even if its path is
 * renamed meanwhile. The candidates are tried in a fixed order, which lets separate processes
 * agree without talking to each other. The result carries either a path or a reason, and
 * separately who holds the plain name.
 */
#include "platform/FallbackRuntimeFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Environment.h"

namespace mivra::platform {

namespace {

// A real folder (not a link) of uid that others can neither read, write nor
// enter.
bool IsPrivateFolderOf(int at, const char* name, uid_t uid) {
    struct stat info {};
    // Without following links, a link fails S_ISDIR whatever it points to. The mask 0077 covers
    // the group and other bits: 0700 passes, while 0750 leaves 0050 and fails.
    return fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
           (info.st_mode & 0077) == 0;
}

// The first private folder of uid named prefix + something, in byte order;
// empty when there is none.
std::string FirstOwnedSuffixedFolder(int base, const std::string& prefix, uid_t uid) {
    // closedir also closes the descriptor given to fdopendir, so the scan opens its own and the
    // caller's base stays usable. A new open also has its own read position, so a second scan
    // starts from the beginning.
    const int listed = openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0) close(listed);
        return {};
    }
    std::string first;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 || name[prefix.size()] == '\0') continue;
        // readdir promises no order, so the smallest accepted name is kept; names that could not
        // win skip the file check.
        if (!first.empty() && std::strcmp(name, first.c_str()) >= 0) continue;
        if (IsPrivateFolderOf(base, name, uid)) first = name;
    }
    closedir(dir);
    return first;
}

// Hands a folder this process made to uid; false when it cannot.
bool GiveTo(int base, const char* name, uid_t uid, gid_t gid) {
    struct stat info {};
    if (fstatat(base, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (info.st_uid == uid && info.st_gid == gid) return true;
    return fchownat(base, name, uid, gid, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

std::string TemporaryBase() {
    const char* override = EnvironmentValue("MIVRA_TEMP_DIR");
    if (override && *override == '/') return override;
    return "/tmp";
}

std::string FallbackRuntimeFolderName(uid_t uid) {
    return "mivra-" + std::to_string(static_cast<unsigned long>(uid));
}

FallbackRuntimeFolder FindFallbackRuntimeFolder(const std::string& base, uid_t uid, gid_t gid, bool make) {
    FallbackRuntimeFolder found;
    const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) {
        found.reason = ErrnoText("cannot open " + base);
        return found;
    }
    const std::string name = FallbackRuntimeFolderName(uid);
    // The final dash keeps users apart: mivra-1000-Ab12Cd does not start with mivra-100-, so uid
    // 100 never picks up a folder named for uid 1000.
    const std::string prefix = name + "-";
    auto at = [&](const std::string& entry) { return base + "/" + entry; };
    struct stat named {};
    bool missing = fstatat(baseFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    if (!missing && named.st_uid != uid) {
        found.nameHeld = true;
        found.holder = named.st_uid;
    }
    // The user's own folder with wider permissions, say 0755, fails here without setting nameHeld,
    // and the search goes on to the suffixed names.
    if (!missing && IsPrivateFolderOf(baseFd, name.c_str(), uid)) {
        found.path = at(name);
    } else if (const std::string own = FirstOwnedSuffixedFolder(baseFd, prefix, uid); !own.empty()) {
        found.path = at(own);
    } else if (!make) {
        found.reason = "no folder " + at(name) + " of the user";
    } else if (missing && mkdirat(baseFd, name.c_str(), 0700) == 0) {
        // The new folder belongs to the calling process at first, so it must be handed over before
        // the ownership check can pass.
        if (GiveTo(baseFd, name.c_str(), uid, gid) && IsPrivateFolderOf(baseFd, name.c_str(), uid))
            found.path = at(name);
        else
            found.reason = ErrnoText("cannot give " + at(name) + " to its user");
    } else if (missing && errno == EEXIST) {
        // Made by another process just now: the rule is taken again.
        close(baseFd);
        // Passing false for make ends the recursion after one step: the other process's folder is
        // found, or the result carries a reason.
        return FindFallbackRuntimeFolder(base, uid, gid, false);
    } else {
        std::string fresh = at(prefix + "XXXXXX");
        if (!mkdtemp(fresh.data())) {
            found.reason = ErrnoText("cannot make " + fresh);
        } else {
            // mkdtemp has replaced the X's in place, so fresh holds the real path. With base /tmp,
            // dropping 5 characters from /tmp/mivra-1000-Ab12Cd leaves the name relative to
            // baseFd.
            const std::string freshName = fresh.substr(base.size() + 1);
            if (!GiveTo(baseFd, freshName.c_str(), uid, gid)) {
                found.reason = ErrnoText("cannot give " + fresh + " to its user");
                unlinkat(baseFd, freshName.c_str(), AT_REMOVEDIR);
            } else {
                // Another process of the user may have made one beside it at
                // the same moment: the first of them is everybody's.
                const std::string first = FirstOwnedSuffixedFolder(baseFd, prefix, uid);
                // AT_REMOVEDIR removes only an empty directory, and nothing has been put into this
                // one yet.
                if (!first.empty() && first != freshName) unlinkat(baseFd, freshName.c_str(), AT_REMOVEDIR);
                found.path = at(first.empty() ? freshName : first);
            }
        }
    }
    close(baseFd);
    return found;
}

std::string RuntimeFolderNameHeldText(const std::string& base, uid_t uid, const FallbackRuntimeFolder& folder) {
    // An owner without an account entry gives null, and the text then says only "uid 1001" instead
    // of "user NAME (uid 1001)".
    const passwd* holder = getpwuid(folder.holder);
    std::string who = holder && holder->pw_name ? "user " + std::string(holder->pw_name) + " (uid " : "uid ";
    who += std::to_string(static_cast<unsigned long>(folder.holder));
    if (holder && holder->pw_name) who += ")";
    std::string text =
        base + "/" + FallbackRuntimeFolderName(uid) + ", the name of your runtime folder, is held by " + who + ".";
    if (!folder.path.empty())
        text += " Mivra uses a private folder of your own instead: " + folder.path +
                ". The printer, the design tools' requests and the debug log go there.";
    return text;
}

}  // namespace mivra::platform
