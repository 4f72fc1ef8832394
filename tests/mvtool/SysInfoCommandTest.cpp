/*
 * Runs mvtool sysinfo and holds its report against what the system's own commands print, then
 * hands fixed CPU and memory texts straight to the parsers. The report is cut into a map from key
 * to value, so each fact is looked up by name and the order of the lines does not matter. The
 * second test needs no child process, and its results do not depend on the machine except for the
 * processor count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "app/core/SysInfo.h"
#include "tests/mvtool/RunMvtool.h"

namespace {

using mivra::test::RunCommand;
using mivra::test::RunMvtool;

// A repeated key keeps its last value, so the count of 1 checked later proves that a key is
// present, not that it was printed once.
std::map<std::string, std::string> Lines(const std::string& output) {
    std::map<std::string, std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t blank = line.find(' ');
        // Without a blank, substr takes the whole line as the key and the value is empty.
        lines[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return lines;
}

// Command output ends in a newline that the mvtool values have already lost in Lines.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(SysInfoCommand, AgreesWithNprocMeminfoAndId) {
    const auto result = RunMvtool("sysinfo");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    auto lines = Lines(result.output);
    for (const char* key :
         {"os-name", "processors", "mem-total", "mem-avail", "admin", "user", "module-folder", "adapters"})
        EXPECT_EQ(lines.count(key), 1u) << key;
    EXPECT_EQ(lines["processors"], Trimmed(RunCommand("nproc").output));
    const std::string memTotalKb = Trimmed(RunCommand("awk '/^MemTotal:/ {print $2}' /proc/meminfo").output);
    // The kernel gives kB, the report bytes, hence the factor 1024.
    EXPECT_EQ(lines["mem-total"], std::to_string(std::stoull(memTotalKb) * 1024));
    EXPECT_EQ(lines["user"], Trimmed(RunCommand("id -un").output));
    // The shell groups || and && from the left: root or a member of sudo or wheel prints 1, anyone
    // else 0.
    EXPECT_EQ(lines["admin"], Trimmed(RunCommand("[ $(id -u) = 0 ] || id -Gn | tr ' ' '\\n' | grep -qx -e sudo -e "
                                                 "wheel && echo 1 || echo 0")
                                          .output));
    EXPECT_EQ(lines["module-folder"], std::filesystem::path(MVTOOL_PATH).parent_path().string());
    EXPECT_NE(lines["os-name"].find(Trimmed(RunCommand("uname -r").output)), std::string::npos);
    EXPECT_EQ(RunMvtool("sysinfo extra").exitCode, 1);
}

TEST(SysInfo, ParsesCpuAndMemoryTexts) {
    const CpuDescription cpu = ParseCpuInfo(
        "vendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 33\nmodel name\t: AMD Ryzen  \n"
        "stepping\t: 0\ncpu MHz\t\t: 3399.6\n\nmodel name\t: other\n");
    // The first model name wins over the later "other", and its trailing blanks are dropped;
    // 3399.6 MHz rounds to 3400.
    EXPECT_EQ(cpu.name, "AMD Ryzen");
    EXPECT_EQ(cpu.mhz, 3400);
    EXPECT_EQ(cpu.id, "Family 25 Model 33 Stepping 0");
    const MemoryStatus m = ParseMemInfo(
        "MemTotal:  1000 kB\nMemFree: 10 kB\nMemAvailable:  250 kB\n"
        "SwapTotal:  400 kB\nSwapFree:  100 kB\n");
    EXPECT_EQ(m.totalPhys, 1024000u);
    EXPECT_EQ(m.availPhys, 256000u);
    EXPECT_EQ(m.totalPageFile, 409600u);
    EXPECT_EQ(m.availPageFile, 102400u);
    // (1000 - 250) / 1000 is in use, so 75 percent; the available memory counts, not MemFree.
    EXPECT_EQ(m.loadPercent, 75);
    CSysInfo info;
    EXPECT_EQ(info.processorCount, 0);
    EXPECT_EQ(info.ieVersion[0] + info.dataAccessVersion[3], 0);
    EXPECT_GE(GetProcessorCount(), 1);
}

}  // namespace
