#pragma once
// What the system information page shows about the computer: the processor
// count and names from /proc/cpuinfo, the distribution and kernel, the
// memory figures from /proc/meminfo.  "Admin rights" means running as root;
// there is no elevation, so the token text is always "UAC:OFF".

#include <string>

// The processor count, collected once, at least 1.
int GetProcessorCount();

struct CpuDescription {
    std::string name;    // "model name", trailing blanks removed, at most 127 characters
    std::string id;      // "cpu family", "model" and "stepping"
    std::string vendor;  // "vendor_id"
};
// Parsed from the text of /proc/cpuinfo (the first processor's block).
CpuDescription ParseCpuInfo(const std::string& cpuinfo);

// The memo of the system information page, lines ended by CR LF.
std::string SystemInfoText();
