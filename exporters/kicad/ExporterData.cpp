#include "exporters/kicad/ExporterData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "exporters/kicad/KiCadCliRunner.h"
#include "platform/ShellFolders.h"

namespace bridge_handoff {

namespace {

bool MakeFolderLevels(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

std::string BoardStem(const std::string& boardPath) {
    return std::filesystem::path(boardPath).stem().string();
}

std::string LocalTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return "[" + std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday) + " " + std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min) +
           ":" + std::to_string(local.tm_sec) + "] ";
}

// Appends the line and CR LF; a file that would pass 1 MiB starts anew.
void AppendUtf8LineToFile(const std::string& path, const std::string& line) {
    constexpr off_t kMaxLogBytes = 1048576;
    const std::string bytes = line.substr(0, 8192) + "\r\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size + static_cast<off_t>(bytes.size()) > kMaxLogBytes) {
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return;
        }
    }
    [[maybe_unused]] const ssize_t written = write(fd, bytes.data(), bytes.size());
    close(fd);
}

void AppendLogLine(const ExporterIdentity& identity, const std::string& line) {
    std::string folder, error;
    if (!ExporterDataFolder(identity, folder, error)) {
        return;
    }
    const std::string path = RuntimeLogPath(identity);
    MakeFolderLevels(std::filesystem::path(path).parent_path().string());
    AppendUtf8LineToFile(path, line);
}

}  // namespace

const ExporterIdentity& KiCadExporter() {
    static const ExporterIdentity identity{"KiCadOdbExport", ".kicad_lon_vex_write_test_",
                                           "Windows Local AppData folder is unavailable.",
                                           "The KiCad Lonvex data directory could not be created: "};
    return identity;
}

const ExporterIdentity& EasyEdaReceiver() {
    static const ExporterIdentity identity{"EasyEdaOdbExport", ".easyeda_lon_vex_write_test_",
                                           "Cannot resolve LocalAppData.", "Cannot create the Bridge data directory."};
    return identity;
}

bool ExporterDataFolder(const ExporterIdentity& identity, std::string& folder, std::string& error) {
    const std::string local = mivra::platform::SpecialFolderPath(mivra::platform::CSIDL_LOCAL_APPDATA, true);
    if (local.empty()) {
        error = identity.noLocalAppData;
        return false;
    }
    folder = local + "/" + identity.folderName;
    if (!MakeFolderLevels(folder)) {
        error = identity.folderNotCreated;
        if (error.size() >= 2 && error.compare(error.size() - 2, 2, ": ") == 0) error += folder;
        return false;
    }
    return true;
}

std::string RuntimeLogPath(const ExporterIdentity& identity) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = state && state[0] == '/' ? state : std::string(home ? home : "") + "/.local/state";
    return base + "/" + identity.folderName + "/Logs/runtime.log";
}

void RuntimeLog(const ExporterIdentity& identity, const std::string& text) {
    AppendLogLine(identity, LocalTimeStamp() + text);
}

void RuntimeLog(const ExporterIdentity& identity, const std::string& stage, const std::string& text) {
    AppendLogLine(identity, LocalTimeStamp() + "Stage=" + stage + (text.empty() ? "" : " | " + text));
}

bool ProbeWriteAccess(const ExporterIdentity& identity, const std::string& folder) {
    struct stat st {};
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    const auto ticks =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const std::string probe =
        folder + "/" + identity.writeTestPrefix + std::to_string(getpid()) + "_" + std::to_string(ticks) + ".tmp";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

std::string ConfiguredExportDirectory(const std::string& boardPath, const std::string& exportDirectory,
                                      bool& configuredDirectoryUsed) {
    configuredDirectoryUsed = false;
    if (!exportDirectory.empty()) {
        RuntimeLog(KiCadExporter(), "Configured export directory: " + exportDirectory);
        std::string folder;
        if (kicad_export::ExpandAndNormalizePath(exportDirectory, folder) &&
            ProbeWriteAccess(KiCadExporter(), folder)) {
            configuredDirectoryUsed = true;
            RuntimeLog(KiCadExporter(), "Using configured export directory: " + folder);
            return folder + "/" + BoardStem(boardPath) + ".zip";
        }
        RuntimeLog(KiCadExporter(), "Configured export directory unavailable: " + exportDirectory);
    }
    return DefaultExportDirectory(boardPath);
}

std::string DefaultExportDirectory(const std::string& boardPath) {
    std::string dataFolder, error;
    if (!ExporterDataFolder(KiCadExporter(), dataFolder, error) || !MakeFolderLevels(dataFolder + "/ODBpp")) {
        throw std::runtime_error("The ODB++ output directory is unavailable");
    }
    const std::string folder = dataFolder + "/ODBpp";
    RuntimeLog(KiCadExporter(), "Using default export directory: " + folder);
    return folder + "/" + BoardStem(boardPath) + ".zip";
}

}  // namespace bridge_handoff
