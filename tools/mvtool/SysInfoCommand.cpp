// mvtool sysinfo: one collected system snapshot.

#include "app/core/SysInfo.h"
#include "tools/mvtool/Commands.h"

int SysInfoCommand(const CommandArguments& arguments, std::FILE* out) {
    // A stray argument is refused before anything is collected, and CommandError's result becomes
    // the exit code.
    if (!arguments.empty()) return CommandError(out, "sysinfo takes no arguments");
    CSysInfo info;
    // Must come before the prints, which read the fields of this object.
    info.Collect();
    // The casts match %llu whatever the width of the memory fields.
    std::fprintf(out, "os-name %s\nprocessors %i\nmem-total %llu\nmem-avail %llu\nadmin %i\nuser %s\n",
                 info.osName.c_str(), info.processorCount, static_cast<unsigned long long>(info.memory.totalPhys),
                 static_cast<unsigned long long>(info.memory.availPhys), info.admin ? 1 : 0, info.userName.c_str());
    std::fprintf(out, "module-folder %s\nadapters %i\n", info.moduleFolder.c_str(), info.adapterCount);
    return 0;
}
