#pragma once
// Names of the user and the machine.

#include <string>

namespace mivra::platform {

// The login name of the user the program runs as ("" when unknown).
std::string CurrentUserName();

// The host name ("" when it cannot be read).
std::string ComputerName();

}  // namespace mivra::platform
