#pragma once
// The per-user runtime folder that holds sockets and lock files: the folder
// named by XDG_RUNTIME_DIR, else the private folder of the temporary folder
// that FallbackRuntimeFolder.h finds or makes (mivra-<uid>, or a folder of
// the user's own when another user holds that name).

#include <string>

#include "platform/FallbackRuntimeFolder.h"

namespace mivra::platform {

// The runtime folder, created when missing; empty when no safe folder exists.
std::string RuntimeFolder();

// The folder of the temporary folder that the runtime folder is when
// XDG_RUNTIME_DIR names none, found once for each temporary folder and kept
// while it stays private; whether another user holds its plain name.
FallbackRuntimeFolder FallbackRuntimeFolderInUse();

// What the user must be told of the runtime folder in use: who holds its
// plain name, and which folder is used instead; empty when nothing is amiss.
std::string RuntimeFolderWarning();

// A subfolder of the runtime folder (made with mode 0700), empty on failure.
std::string RuntimeSubfolder(const std::string& name);

// Makes the folder (one level, mode 0700) when missing; true when it is then
// a real folder (not a link), ours, and closed to others.
bool MakePrivateFolder(const std::string& path);

}  // namespace mivra::platform
