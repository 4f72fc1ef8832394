/*
 * Finds the umask line in /proc/self/status and reads its octal digits, falling back to the
 * strictest group and other bits when the file or the line is missing.
 */
#include "platform/ProcessUmask.h"

#include <cstdio>
#include <cstring>

namespace mivra::platform {

mode_t ProcessUmask() {
    constexpr mode_t kUnknownMask = 077;
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return kUnknownMask;
    mode_t mask = kUnknownMask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1) {
            // The digits are octal: "0022" becomes 022, which takes write permission from group
            // and others.
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

}  // namespace mivra::platform
