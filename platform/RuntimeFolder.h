#pragma once
// The per-user runtime folder that holds sockets and lock files: the folder
// named by XDG_RUNTIME_DIR, else a private /tmp/mivra-<uid> that is made with
// mode 0700 and refused when it belongs to someone else or is a link.

#include <string>

namespace mivra::platform {

// The runtime folder, created when missing; empty when no safe folder exists.
std::string RuntimeFolder();

// A subfolder of the runtime folder (made with mode 0700), empty on failure.
std::string RuntimeSubfolder(const std::string& name);

}  // namespace mivra::platform
