#pragma once
// The per-user runtime folder that holds sockets and lock files: the folder
// named by XDG_RUNTIME_DIR, else a private mivra-<uid> in the temporary
// folder ($MIVRA_TEMP_DIR when it is absolute, for tests; else /tmp) that is
// made with mode 0700 and refused when it belongs to someone else, is not a
// folder, or is a link.

#include <string>

namespace mivra::platform {

// The runtime folder, created when missing; empty when no safe folder exists.
std::string RuntimeFolder();

// A subfolder of the runtime folder (made with mode 0700), empty on failure.
std::string RuntimeSubfolder(const std::string& name);

// Makes the folder (one level, mode 0700) when missing; true when it is then
// a real folder (not a link), ours, and closed to others.
bool MakePrivateFolder(const std::string& path);

}  // namespace mivra::platform
