// "--wait-native": polls Altium's archive until its size has stayed the same
// for four polls and the archive is complete.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "exporters/altium/AltiumExport.h"

namespace altium_export {

namespace {

void WriteStatus(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace

WaitClock SystemWaitClock() {
    WaitClock clock;
    clock.nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    clock.sleepMs = [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return clock;
}

std::string NativeArchiveOf(const std::string& tempFolder) {
    return tempFolder + "/Project Outputs for Bridge/ODB/Bridge.zip";
}

bool HasZipEndRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    constexpr std::streamoff kRecord = 22;
    if (size < kRecord) return false;
    const std::streamoff tail = std::min<std::streamoff>(size, kRecord + 65535);
    std::string bytes(static_cast<size_t>(tail), '\0');
    in.seekg(size - tail);
    if (!in.read(bytes.data(), tail)) return false;
    // The last record whose comment length reaches exactly to the end.
    for (size_t at = bytes.size() - kRecord + 1; at-- > 0;) {
        if (bytes.compare(at, 4, "PK\x05\x06") != 0) continue;
        const size_t comment = static_cast<unsigned char>(bytes[at + 20]) |
                               (static_cast<size_t>(static_cast<unsigned char>(bytes[at + 21])) << 8);
        if (at + kRecord + comment == bytes.size()) return true;
    }
    return false;
}

int WaitForNativeOutput(const std::string& archive, const std::string& report, const std::string& statusFile,
                        const WaitClock& clock) {
    LogStage("Waiting for native output", "Expected=" + archive + " Report=" + report);
    int stable = 0;
    long long previous = 0;
    for (int poll = 0; poll < kWaitMaxPolls; ++poll) {
        struct stat st {};
        const bool regular = stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        const long long size = regular ? static_cast<long long>(st.st_size) : 0;
        stable = (regular && size != 0 && size == previous) ? stable + 1 : 0;
        previous = size;
        // A size that stays may still belong to an archive whose writer
        // paused: only a complete archive (its end record written) counts.
        if (stable >= kWaitStablePolls && !HasZipEndRecord(archive)) stable = 0;
        if (stable >= kWaitStablePolls) {
            WriteStatus(statusFile, "OK\r\n" + std::to_string(size));
            struct stat reportStat {};
            const bool reportExists = stat(report.c_str(), &reportStat) == 0 && S_ISREG(reportStat.st_mode);
            LogStage("Native output stable", "Path=" + archive + " Size=" + std::to_string(size) +
                                                 " ReportExists=" + (reportExists ? "yes" : "no"));
            return 0;
        }
        if (poll + 1 == kWaitMaxPolls) break;
        // Polls stay at least the interval apart, also after an early wake.
        const int64_t start = clock.nowMs();
        for (int64_t now = start; now - start < kWaitPollIntervalMs; now = clock.nowMs())
            clock.sleepMs(kWaitPollIntervalMs - (now - start));
    }
    LogStage("Native output timeout", "Expected=" + archive);
    WriteStatus(statusFile, "ERROR\r\n");
    return 5;
}

}  // namespace altium_export
