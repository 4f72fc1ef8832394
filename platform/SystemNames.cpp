/*
 * Looks up the effective user in the password database, and reads the host name into a zeroed
 * buffer whose last byte stays NUL.
 */
#include "platform/SystemNames.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>

namespace mivra::platform {

std::string CurrentUserName() {
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return entry->pw_name;
    return {};
}

std::string ComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace mivra::platform
