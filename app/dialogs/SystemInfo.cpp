#include "app/dialogs/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/core/DataFolders.h"
#include "app/core/TrackedHeap.h"
#include "platform/SystemNames.h"

namespace {

std::string ReadTextFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "key : value" lines of a /proc file up to its first blank line.
std::string FieldOf(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (Trim(line).empty()) break;
        size_t colon = line.find(':');
        if (colon != std::string::npos && Trim(line.substr(0, colon)) == key) return Trim(line.substr(colon + 1));
    }
    return {};
}

// The value of a /proc/meminfo line in MB.
double MeminfoMb(const std::string& text, const char* key) {
    std::string value = FieldOf(text, key);
    return value.empty() ? 0.0 : std::strtod(value.c_str(), nullptr) / 1024.0;
}

std::string DistributionName() {
    std::istringstream lines(ReadTextFile("/etc/os-release"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string name = line.substr(12);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        return name;
    }
    return "Linux";
}

}  // namespace

int GetProcessorCount() {
    static const int count = [] {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        int threads = static_cast<int>(std::thread::hardware_concurrency());
        int n = online > 0 ? static_cast<int>(online) : threads;
        return n > 0 ? n : 1;
    }();
    return count;
}

CpuDescription ParseCpuInfo(const std::string& cpuinfo) {
    CpuDescription cpu;
    cpu.name = FieldOf(cpuinfo, "model name").substr(0, 127);
    cpu.vendor = FieldOf(cpuinfo, "vendor_id");
    std::string family = FieldOf(cpuinfo, "cpu family");
    if (!family.empty())
        cpu.id =
            "Family " + family + " Model " + FieldOf(cpuinfo, "model") + " Stepping " + FieldOf(cpuinfo, "stepping");
    return cpu;
}

std::string SystemInfoText() {
    char line[1400];
    std::string text;
    utsname names{};
    uname(&names);
    std::snprintf(line, sizeof line, "OS: %s %s %s\r\n", DistributionName().c_str(), names.sysname, names.release);
    text += line;
    CpuDescription cpu = ParseCpuInfo(ReadTextFile("/proc/cpuinfo"));
    std::snprintf(line, sizeof line, "CPU : %s x%i\r\nCPU Id: %s, %s\r\nAdmin rights: %s {%s}\r\n", cpu.name.c_str(),
                  GetProcessorCount(), cpu.id.c_str(), cpu.vendor.c_str(), geteuid() == 0 ? "Yes" : "No", "UAC:OFF");
    text += line;
    std::string meminfo = ReadTextFile("/proc/meminfo");
    const double total = MeminfoMb(meminfo, "MemTotal");
    const double available = MeminfoMb(meminfo, "MemAvailable");
    const double virtualTotal = total + MeminfoMb(meminfo, "SwapTotal");
    const double virtualFree = available + MeminfoMb(meminfo, "SwapFree");
    const int load = total > 0 ? static_cast<int>((total - available) * 100 / total + 0.5) : 0;
    std::snprintf(line, sizeof line,
                  "Computer Name: %s\r\nPhysical memory: %.0f MB\r\nFree physical memory: %.0f MB\r\n"
                  "Used memory: %i%%\r\nUsed virtual memory: %.0f MB\r\nLocal memory objects: %i\r\n"
                  "Used local memory: %.3f MB\r\n",
                  mivra::platform::ComputerName().c_str(), total, available, load, virtualTotal - virtualFree,
                  TrackedBlocksInUse(), static_cast<double>(TrackedBytesInUse64()) / (1024.0 * 1024.0));
    text += line;
    char folder[kDataPathSize] = "";
    GetDataPath(folder, sizeof folder, nullptr);
    std::snprintf(line, sizeof line, "\r\nFolder: %s\r\n", folder);
    text += line;
    return text;
}
