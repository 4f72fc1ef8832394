/*
 * Two small helpers for set-up programs, both resting on what the kernel tells about processes:
 * the folder of the running executable, and a name search over the process list.
 */
#include "bridgecommon/SetupUtil.h"

#include <unistd.h>

#include <climits>

#include "platform/AsciiText.h"
#include "platform/ProcessInventory.h"

namespace bridge_util {

std::string ModuleFileName() {
    char buffer[PATH_MAX + 1];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) return "";
    const std::string path(buffer, static_cast<size_t>(length));
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    // "/opt/x/tool" gives "/opt/x", while "/tool" gives "/" rather than an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool AnyProcessRunning(const std::vector<std::string>& names) {
    constexpr size_t kShortNameBytes = 15;
    for (const mivra::platform::ProcessName& process : mivra::platform::ListProcessNames()) {
        if (!mivra::platform::InTestProcessScope(process.executablePath)) continue;
        const bool named = !process.executablePath.empty();
        const std::string name = mivra::platform::AsciiLower(named ? process.ExecutableName() : process.commandName);
        for (const std::string& wanted : names) {
            const std::string lower = mivra::platform::AsciiLower(wanted);
            // With only the kernel's name to go by, "LongProgramName64" is compared as
            // "longprogramname", its first 15 bytes.
            if (name == (named ? lower : lower.substr(0, kShortNameBytes))) return true;
        }
    }
    return false;
}

}  // namespace bridge_util
