/*
 * Finds the exporter's per-user data folder, stamps and appends its log lines, and makes a fresh
 * folder for each export. Both kinds of path start from the data folder lookup, so an unknown
 * LocalAppData stops logging as well as exporting. The run log path is process-wide state behind a
 * mutex; log lines go only to the shared log until a run log is set.
 */
#include "exporters/diptrace/DataFolder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "bridgecommon/BridgeLog.h"
#include "exporters/diptrace/BridgeError.h"
#include "platform/KnownFolders.h"

namespace diptrace_bridge {
namespace fs = std::filesystem;

namespace {

// A function-local static is built on first use, so no order of static initialisation matters. It
// guards RunLogPath.
std::mutex& RunLogMutex() {
    static std::mutex mutex;
    return mutex;
}

// Read and written only with RunLogMutex held; empty means that there is no run log.
std::string& RunLogPath() {
    static std::string path;
    return path;
}

}  // namespace

std::string BridgeDataFolder() {
    std::string local = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData);
    if (local.empty()) throw BridgeError("Cannot find LocalAppData.");
    return (fs::path(local) / "DipTraceOdbExport").string();
}

// The widths pad with zeros, so month 3 prints as 03.
std::string BridgeLogPrefix(int year, int month, int day, int hour, int minute, int second, unsigned long pid) {
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "[%04u-%02u-%02u %02u:%02u:%02u pid=%lu] ", unsigned(year), unsigned(month),
                  unsigned(day), unsigned(hour), unsigned(minute), unsigned(second), pid);
    return prefix;
}

void AppendBridgeLog(const std::string& text) {
    fs::path logs = fs::path(BridgeDataFolder()) / "Logs";
    fs::create_directories(logs);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string line = BridgeLogPrefix(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min, local.tm_sec, static_cast<unsigned long>(getpid())) +
                       text;
    // The shared log is written before the lock is taken; the mutex covers only the run log path
    // and its file.
    bridge_util::AppendUtf8Line((logs / "bridge.log").string(), line);
    std::lock_guard<std::mutex> lock(RunLogMutex());
    if (!RunLogPath().empty()) bridge_util::AppendUtf8Line(RunLogPath(), line);
}

void SetRunLog(const std::string& path) {
    std::lock_guard<std::mutex> lock(RunLogMutex());
    RunLogPath() = path;
}

std::string NewRunName() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        throw BridgeError("Cannot allocate a unique export identifier.");
    // Only the top bits are forced: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string CreateRunFolder() {
    fs::path run = fs::path(BridgeDataFolder()) / "Runs" / NewRunName();
    // create_directories returns false when the whole path already exists, so an existing run
    // folder is refused, not reused.
    if (!fs::create_directories(run / "native")) throw BridgeError("Cannot create a new private export directory.");
    return run.string();
}

}  // namespace diptrace_bridge
