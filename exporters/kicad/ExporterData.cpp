/*
 * Gives two exporters their per-user folders, log lines and write test, with the differences held
 * in an identity object that is passed to each shared function. The data folder is created on
 * demand by whichever call needs it first. Choosing an archive path builds on this: the configured
 * folder is expanded and tested by really creating a file, and the default folder takes over when
 * that fails. Each step of the choice is logged, so the log shows why a folder was used.
 */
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

#include "bridgecommon/BridgeLog.h"
#include "bridgecommon/ExportArchives.h"
#include "exporters/kicad/KiCadCliRunner.h"
#include "platform/ShellFolders.h"

namespace bridge_handoff {

namespace {

bool MakeFolderLevels(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The answer comes from the folder's state and not from the create call, which also reports no
    // creation when the folder already existed.
    return std::filesystem::is_directory(folder, error);
}

// Nothing is written when the data folder cannot be had.
void AppendLogLine(const ExporterIdentity& identity, const std::string& text) {
    std::string folder, error;
    const std::string path = RuntimeLogPath(identity);
    // The data folder serves only as a condition here. The line goes to the path from
    // RuntimeLogPath, which is derived separately.
    if (path.empty() || !ExporterDataFolder(identity, folder, error)) {
        return;
    }
    bridge_util::AppendLogLine(path, text);
}

}  // namespace

const ExporterIdentity& KiCadExporter() {
    // Built on first use and kept until the program ends, so callers may hold on to the reference.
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
        // The ending of the text decides whether the path is added. The KiCad text ends in ": "
        // and gets the folder appended, while the EasyEDA text ends in a full stop and stays as it
        // is.
        if (error.size() >= 2 && error.compare(error.size() - 2, 2, ": ") == 0) error += folder;
        return false;
    }
    return true;
}

std::string RuntimeLogPath(const ExporterIdentity& identity) {
    const std::string folder = bridge_util::BridgeStateFolder(identity.folderName);
    return folder.empty() ? std::string() : folder + "/Logs/runtime.log";
}

void RuntimeLog(const ExporterIdentity& identity, const std::string& text) {
    AppendLogLine(identity, text);
}

void RuntimeLog(const ExporterIdentity& identity, const std::string& stage, const std::string& text) {
    AppendLogLine(identity, "Stage=" + stage + (text.empty() ? "" : " | " + text));
}

bool ProbeWriteAccess(const ExporterIdentity& identity, const std::string& folder) {
    struct stat st {};
    // stat follows links, so a link to a folder is accepted, while a missing path or a plain file
    // is not.
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    const auto ticks =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const std::string probe =
        folder + "/" + identity.writeTestPrefix + std::to_string(getpid()) + "_" + std::to_string(ticks) + ".tmp";
    // O_EXCL makes the call fail if the name exists, so no existing file is opened or later
    // removed by the test. Process id and milliseconds keep the names of parallel tests apart, as
    // in "_4312_98765.tmp".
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
    // Cleared first, so the caller reads false on every path that ends in the default folder,
    // including an exception from there.
    configuredDirectoryUsed = false;
    if (!exportDirectory.empty()) {
        RuntimeLog(KiCadExporter(), "Configured export directory: " + exportDirectory);
        std::string folder;
        // The order matters: folder is used for the write test only after the expansion has
        // succeeded.
        if (kicad_export::ExpandAndNormalizePath(exportDirectory, folder) &&
            ProbeWriteAccess(KiCadExporter(), folder)) {
            configuredDirectoryUsed = true;
            RuntimeLog(KiCadExporter(), "Using configured export directory: " + folder);
            // The result is the path of the archive file and not of its folder, in spite of the
            // function's name.
            return folder + "/" + bridge_files::ExportArchiveName(folder, boardPath, "zip");
        }
        RuntimeLog(KiCadExporter(), "Configured export directory unavailable: " + exportDirectory);
    }
    return DefaultExportDirectory(boardPath);
}

std::string DefaultExportDirectory(const std::string& boardPath) {
    std::string dataFolder, error;
    // The base folder is secured before its subfolder. Either failure throws, since no further
    // fallback is left, so callers must be ready for the exception.
    if (!ExporterDataFolder(KiCadExporter(), dataFolder, error) || !MakeFolderLevels(dataFolder + "/ODBpp")) {
        throw std::runtime_error("The ODB++ output directory is unavailable");
    }
    const std::string folder = dataFolder + "/ODBpp";
    RuntimeLog(KiCadExporter(), "Using default export directory: " + folder);
    return folder + "/" + bridge_files::ExportArchiveName(folder, boardPath, "zip");
}

}  // namespace bridge_handoff
