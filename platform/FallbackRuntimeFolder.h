#pragma once
// The runtime folder of a user who has no session folder (no
// XDG_RUNTIME_DIR, no /run/user/UID): a private folder in the temporary
// folder ($MIVRA_TEMP_DIR when it is absolute, for tests; else /tmp).
// Every process of the user, and root's printer backend acting for the
// user, finds the same one by the same rule:
//   1. BASE/mivra-UID when it is a folder of the user closed to others;
//   2. else the first, in byte order of the names, folder
//      BASE/mivra-UID-XXXXXX of the user closed to others;
//   3. else one is made: BASE/mivra-UID when that name is free, otherwise
//      a fresh BASE/mivra-UID-XXXXXX.
// Nobody but the user (and root) can make a folder the user owns, and in the
// sticky temporary folder nobody else can remove or rename one, so another
// user who takes the name mivra-UID first cannot deny it: the user moves on
// to a folder of their own and is told who holds the name.  Needs only the
// C library, so that root's backend stays small.

#include <sys/types.h>

#include <string>

namespace mivra::platform {

struct FallbackRuntimeFolder {
    std::string path;    // empty when no folder could be found or made
    std::string reason;  // why not, when path is empty
    // BASE/mivra-UID is another user's (a folder, file or link of theirs):
    // the rule went on to a folder of the user's own.
    bool nameHeld = false;
    uid_t holder = 0;
};

// The folder where the temporary files and runtime folders lie.
std::string TemporaryBase();

// Finds uid's folder by the rule above; makes one when none is found and
// `make` is set (owned by uid and gid: a process of another user, root,
// hands it over).
FallbackRuntimeFolder FindFallbackRuntimeFolder(const std::string& base, uid_t uid, gid_t gid, bool make);

// "mivra-UID", the name the rule starts from.
std::string FallbackRuntimeFolderName(uid_t uid);

// What the user reads when another user holds the name: who holds it and
// which folder is used instead.
std::string RuntimeFolderNameHeldText(const std::string& base, uid_t uid, const FallbackRuntimeFolder& folder);

}  // namespace mivra::platform
