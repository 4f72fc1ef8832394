#pragma once
// A snapshot of the computer the program runs on, made by one Collect and
// thrown away after use: the system's name and kernel version, the
// processors this process may run on, the CPU, memory (the page file is
// swap), the network adapters, whether the user may administer the machine
// (root, or a member of "sudo" or "wheel"), the user and the program's
// folder.  What cannot be read keeps its cleared value; Collect never
// throws.  The browser and data-access versions do not exist here and stay 0.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct CpuDescription {
    std::string name;    // "model name", trailing blanks removed, at most 127 characters
    std::string id;      // "cpu family", "model" and "stepping"
    std::string vendor;  // "vendor_id"
    int mhz = 0;         // "cpu MHz", rounded
};
// Parsed from the text of /proc/cpuinfo (the first processor's block).
CpuDescription ParseCpuInfo(const std::string& cpuinfo);

struct MemoryStatus {
    int loadPercent = 0;
    uint64_t totalPhys = 0, availPhys = 0;          // bytes
    uint64_t totalPageFile = 0, availPageFile = 0;  // swap
    uint64_t totalVirtual = 0, availVirtual = 0;    // the process's address space
};
// From the text of /proc/meminfo (kB values).
MemoryStatus ParseMemInfo(const std::string& meminfo);

class CSysInfo {
public:
    CSysInfo();
    virtual ~CSysInfo() = default;

    void Collect();

    time_t creationTime = 0;
    int ntFlag = 1;
    int majorVersion = 0, minorVersion = 0, buildNumber = 0;  // of the kernel release
    int servicePack = 0;
    std::string osName;  // distribution, system name and kernel release
    uint16_t suiteMask = 0;
    int processorCount = 0;
    CpuDescription cpu;
    MemoryStatus memory;
    int ieVersion[4] = {};
    int dataAccessVersion[4] = {};
    std::vector<std::string> adapters;  // network interfaces other than loopback
    int adapterCount = 0;
    bool admin = false;
    std::string userName;      // at most 127 bytes
    std::string moduleFolder;  // at most 259 bytes
};

// The processor count of a collected snapshot, taken once and cached, at
// least 1.
int GetProcessorCount();
