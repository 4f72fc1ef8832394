/*
 * Builds the system information memo in one pass: a fresh snapshot is collected, then formatted
 * block by block into a string.
 */
#include "app/dialogs/SystemInfo.h"

#include <cstdio>

#include "app/core/DataFolders.h"
#include "app/core/TrackedHeap.h"
#include "platform/SystemNames.h"

std::string SystemInfoText() {
    CSysInfo info;
    info.Collect();
    // Each block is formatted here before it is appended; snprintf cuts a text longer than the
    // buffer instead of running past it.
    char line[1400];
    std::string text;
    std::snprintf(line, sizeof line, "OS: %s\r\n", info.osName.c_str());
    text += line;
    std::snprintf(line, sizeof line, "CPU : %s x%i\r\nCPU Id: %s, %s\r\nAdmin rights: %s {%s}\r\n",
                  info.cpu.name.c_str(), GetProcessorCount(), info.cpu.id.c_str(), info.cpu.vendor.c_str(),
                  info.admin ? "Yes" : "No", "UAC:OFF");
    text += line;
    constexpr double kMb = 1024.0 * 1024.0;
    const MemoryStatus& m = info.memory;
    // Physical memory plus page file, less the free part of both: 8 GB and 2 GB with 5 GB and 2 GB
    // free leave 3 GB, shown as 3072 MB.
    const double usedVirtual = static_cast<double>(m.totalPhys + m.totalPageFile - m.availPhys - m.availPageFile);
    std::snprintf(line, sizeof line,
                  "Computer Name: %s\r\nPhysical memory: %.0f MB\r\nFree physical memory: %.0f MB\r\n"
                  "Used memory: %i%%\r\nUsed virtual memory: %.0f MB\r\nLocal memory objects: %i\r\n"
                  "Used local memory: %.3f MB\r\n",
                  mivra::platform::ComputerName().c_str(), static_cast<double>(m.totalPhys) / kMb,
                  static_cast<double>(m.availPhys) / kMb, m.loadPercent, usedVirtual / kMb, TrackedBlocksInUse(),
                  static_cast<double>(TrackedBytesInUse64()) / kMb);
    text += line;
    char folder[kDataPathSize] = "";
    GetDataPath(folder, sizeof folder, nullptr);
    std::snprintf(line, sizeof line, "\r\nFolder: %s\r\n", folder);
    text += line;
    return text;
}
