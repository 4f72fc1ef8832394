/*
 * Takes a snapshot of the machine from uname, the /proc text files and a few system calls. Collect
 * fills a CSysInfo step by step; the pure text parsers ParseCpuInfo and ParseMemInfo turn file
 * contents into structures, and both rest on FieldOf. An unreadable file arrives as an empty text
 * and so yields empty or zero fields, not an error. GetProcessorCount runs one full Collect and
 * keeps only the count.
 */
#include "app/core/SysInfo.h"

#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "app/core/AsciiText.h"
#include "app/core/Utf8Text.h"
#include "platform/SystemNames.h"

namespace {

std::string ReadProcText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    // When the file cannot be opened nothing is inserted, and the result is an empty string.
    text << in.rdbuf();
    return text.str();
}

// The value of a "key : value" line up to the first blank line.
std::string FieldOf(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The processor blocks of /proc/cpuinfo are separated by blank lines, so stopping here
        // limits the search to the first processor.
        if (TrimAscii(line, " \t\r").empty()) break;
        size_t colon = line.find(':');
        // The whole trimmed key must match, so asking for "model" does not return the "model name"
        // line. Only the first colon splits, so a value may contain more of them.
        if (colon != std::string::npos && TrimAscii(line.substr(0, colon), " \t\r") == key)
            return std::string(TrimAscii(line.substr(colon + 1), " \t\r"));
    }
    return {};
}

uint64_t KilobytesOf(const std::string& meminfo, const char* key) {
    const std::string value = FieldOf(meminfo, key);
    // The number parser stops at the unit: "2048 kB" gives 2048, times 1024 is 2097152 bytes.
    return value.empty() ? 0 : std::strtoull(value.c_str(), nullptr, 10) * 1024;
}

std::string DistributionName() {
    std::istringstream lines(ReadProcText("/etc/os-release"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // 12 is the length of "PRETTY_NAME=". The surrounding quotes, if both are there, are
        // removed next.
        std::string name = line.substr(12);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        return name;
    }
    return {};
}

int AffinityProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process is allowed to run on, which can be fewer than the machine
    // has. The online count is the fallback when the mask cannot be read.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 0;
}

bool InAdministratorGroup() {
    if (geteuid() == 0) return true;
    // A size of 0 asks only for the number of supplementary groups, which sizes the buffer for the
    // second call.
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgroups(count, groups.data()) < 0) return false;
    for (const char* name : {"sudo", "wheel"})
        if (const group* entry = getgrnam(name))
            if (std::find(groups.begin(), groups.end(), entry->gr_gid) != groups.end()) return true;
    return false;
}

std::vector<std::string> NetworkAdapters() {
    // getifaddrs lists an interface once per address, so one with IPv4 and IPv6 appears
    // repeatedly. The set keeps each name once and sorts them.
    std::set<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (entry->ifa_name && !(entry->ifa_flags & IFF_LOOPBACK)) names.insert(entry->ifa_name);
    freeifaddrs(list);
    return {names.begin(), names.end()};
}

}  // namespace

CpuDescription ParseCpuInfo(const std::string& cpuinfo) {
    CpuDescription cpu;
    cpu.name = FieldOf(cpuinfo, "model name").substr(0, 127);
    cpu.vendor = FieldOf(cpuinfo, "vendor_id");
    const std::string family = FieldOf(cpuinfo, "cpu family");
    // The id is built only when a family is present, for example "Family 6 Model 158 Stepping 10";
    // otherwise it stays empty rather than holding bare labels.
    if (!family.empty())
        cpu.id =
            "Family " + family + " Model " + FieldOf(cpuinfo, "model") + " Stepping " + FieldOf(cpuinfo, "stepping");
    const std::string mhz = FieldOf(cpuinfo, "cpu MHz");
    if (!mhz.empty()) cpu.mhz = static_cast<int>(std::lround(std::strtod(mhz.c_str(), nullptr)));
    return cpu;
}

MemoryStatus ParseMemInfo(const std::string& meminfo) {
    MemoryStatus memory;
    memory.totalPhys = KilobytesOf(meminfo, "MemTotal");
    memory.availPhys = KilobytesOf(meminfo, "MemAvailable");
    memory.totalPageFile = KilobytesOf(meminfo, "SwapTotal");
    memory.availPageFile = KilobytesOf(meminfo, "SwapFree");
    // The test prevents a division by zero and an unsigned wrap when more is available than the
    // total. With 16000 bytes in total and 4000 available the load is 12000 * 100 / 16000 = 75.
    if (memory.totalPhys > 0 && memory.availPhys <= memory.totalPhys)
        memory.loadPercent = static_cast<int>((memory.totalPhys - memory.availPhys) * 100 / memory.totalPhys);
    return memory;
}

CSysInfo::CSysInfo() : creationTime(std::time(nullptr)) {}

void CSysInfo::Collect() {
    try {
        adapterCount = 0;
        utsname names{};
        if (uname(&names) == 0) {
            // Parsing stops at the first part that does not fit: "6.1.0-13-amd64" gives 6, 1 and
            // 0, and fields not reached keep their values.
            std::sscanf(names.release, "%d.%d.%d", &majorVersion, &minorVersion, &buildNumber);
            const std::string distribution = DistributionName();
            osName = (distribution.empty() ? "" : distribution + " ") + names.sysname + " " + names.release;
            osName = osName.substr(0, 255);
        }
        processorCount = AffinityProcessorCount();
        cpu = ParseCpuInfo(ReadProcText("/proc/cpuinfo"));
        memory = ParseMemInfo(ReadProcText("/proc/meminfo"));
        // The address space of a 64-bit process: 128 TiB, less what it maps.
        memory.totalVirtual = uint64_t{1} << 47;
        const std::string vmSize = FieldOf(ReadProcText("/proc/self/status"), "VmSize");
        const uint64_t used = vmSize.empty() ? 0 : std::strtoull(vmSize.c_str(), nullptr, 10) * 1024;
        // Clamped at 0 because the unsigned difference would wrap to a huge number.
        memory.availVirtual = used < memory.totalVirtual ? memory.totalVirtual - used : 0;
        adapters = NetworkAdapters();
        adapterCount = static_cast<int>(adapters.size());
        admin = InAdministratorGroup();
        userName = mivra::platform::CurrentUserName().substr(0, 127);
        char module[1041] = "";
        if (GetModuleFileNameUtf8(nullptr, module, sizeof module) > 0) {
            std::string path(module);
            const size_t slash = path.find_last_of('/');
            // Keeps the path without its last slash: "/opt/app/tool" gives "/opt/app".
            if (slash != std::string::npos) moduleFolder = path.substr(0, slash).substr(0, 259);
        }
    } catch (...) {
        // What was read so far stays; the rest keeps its cleared value.
    }
}

int GetProcessorCount() {
    // The static is initialised once even when threads race here. A later change of the process's
    // affinity does not show in the result.
    static const int count = [] {
        CSysInfo info;
        info.Collect();
        return std::max(info.processorCount, 1);
    }();
    return count;
}
