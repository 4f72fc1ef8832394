/*
 * Carries one export from the open board to a delivered archive or an explanation. Run gathers the
 * board's data over a short-lived KiCad connection, lets kicad-cli write the archive, offers it to
 * the configured target and otherwise publishes its path to the clipboard. It fills the shared
 * ExportResult as it goes, and ExportKiCadBoard turns an exception from any step into an error
 * result. The read-only checks decide whether the board is saved first or exported as it is on
 * disk.
 */
#include "exporters/kicad/KiCadExportFlow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>

#include "bridgecommon/ExportArchives.h"
#include "exporters/kicad/ExporterData.h"
#include "exporters/kicad/KiCadCliRunner.h"
#include "exporters/kicad/SettingsHandoff.h"
#include "platform/NumberText.h"

namespace kicad_export {

namespace {

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
// An error of any kind counts as absent.
bool ExistsAt(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    const size_t end = path.find_last_not_of('/', slash);
    return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

void Run(ExportResult& result, const ExportHooks& hooks) {
    hooks.PostStatus("Preparing PCB...");
    PcbDocument document;
    CopperClearance clearance;
    bool readOnly = false;
    std::string kicadCli;
    {
        // The client lives in this block alone, so the connection is closed before kicad-cli
        // starts, which may run for a long time. Whatever needs KiCad, the program path included,
        // has to be fetched inside it.
        KiCadApiClient client;
        document = client.GetOpenPcbDocument();
        try {
            clearance = client.GetMinimumClearance(document);
        } catch (const std::exception&) {
            // The clearance is extra information, so a failure to get it leaves it unknown and the
            // export goes on.
            clearance = CopperClearance{};
        }
        readOnly = IsBoardReadOnly(document.BoardPath);
        if (!readOnly) {
            hooks.PostStatus("Saving PCB...");
            try {
                client.SaveDocument(document);
            } catch (const KiCadApiError& error) {
                // A refused save for lack of permission is treated like a read-only board: the
                // file on disk is exported and the message says so. Other errors end the export,
                // since the disk may not hold the current board.
                if (!IsPermissionError(error)) throw;
                readOnly = true;
            }
        }
        hooks.PostStatus("Generating ODB++...");
        kicadCli = client.GetKiCadBinaryPath(kKiCadCliProgramName);
    }
    bridge_handoff::Target settings;
    std::string settingsPath, settingsError;
    const bool settingsRead = bridge_handoff::ReadSettingsIni(settings, settingsPath, settingsError);
    bool configuredUsed = false;
    // The returned value is used as the full path of the archive. With unreadable settings the
    // folder passed in is empty.
    std::string zipPath = bridge_handoff::ConfiguredExportDirectory(
        document.BoardPath, settingsRead ? settings.ExportDirectory : std::string(), configuredUsed);
    CliResult cli = RunKiCadCli(kicadCli, document.BoardPath, zipPath);
    // The second run makes sense only if the first used the configured folder. It replaces both
    // the path and the result, so a failure message shows the exit code and output of the last
    // run.
    if ((cli.ExitCode != 0 || !ExistsAt(zipPath)) && configuredUsed) {
        zipPath = bridge_handoff::DefaultExportDirectory(document.BoardPath);
        cli = RunKiCadCli(kicadCli, document.BoardPath, zipPath);
    }
    if (cli.ExitCode != 0 || !ExistsAt(zipPath)) {
        result.Message = "ODB++ export failed.\n\nExit code: " + std::to_string(cli.ExitCode);
        if (!cli.Output.empty()) result.Message += "\n\n" + OutputTail(cli.Output);
        // The result still has its defaults here, which are exit code 1 and an error message to be
        // shown.
        return;
    }
    const auto size = std::filesystem::file_size(zipPath);
    if (size == 0) {
        throw std::runtime_error("kicad-cli created an empty ODB++ ZIP file");
    }
    hooks.PostStatus("Finishing...");
    const bridge_handoff::Outcome outcome = bridge_handoff::Dispatch(zipPath, clearance);
    // Earlier archives are removed on this path alone, once a configured target has been launched,
    // and the early return leaves the clipboard untouched.
    if (outcome.TargetConfigured && outcome.TargetLaunched) {
        bridge_files::RemoveEarlierExportArchives(Folder(zipPath), std::filesystem::path(zipPath).filename().string());
        result.ExitCode = 0;
        result.Kind = MessageKind::Information;
        result.ShowMessage = true;
        result.Message = "ODB++ export delivered.\n\n" + outcome.Imported;
        return;
    }
    hooks.PublishToClipboard(zipPath);
    std::string message = "ODB++ export successful.\n\n";
    if (readOnly) {
        message +=
            "The PCB could not be saved because it is read-only.\nODB++ was exported from the existing file on "
            "disk.\n\n";
    }
    // Bytes are divided by 1024 * 1024, so 1,572,864 bytes show as "1.50 MB".
    message += "ZIP:\n" + zipPath + "\n\nSize: " + FormatFixed(static_cast<double>(size) / 1048576.0, 2) + " MB";
    if (!outcome.TargetConfigured && clearance.Known) {
        // One mm is 1,000,000 nm and one mil is 25,400 nm, so 200,000 nm reads "0.200 mm (7.87
        // mil)".
        message += "\n\nMinimum configured copper clearance: " +
                   FormatFixed(static_cast<double>(clearance.Nanometres) / 1000000.0, 3) + " mm (" +
                   FormatFixed(static_cast<double>(clearance.Nanometres) / 25400.0, 2) + " mil)";
    }
    if (outcome.NotDelivered) {
        message += "\n\n" + outcome.TargetError;
    } else if (outcome.TargetConfigured && !outcome.TargetLaunched) {
        message += "\n\nThe configured application was not started.\n" + outcome.TargetError;
    }
    result.Message = message;
    result.ExitCode = outcome.NotDelivered ? kNotDeliveredExitCode : 0;
    result.Kind = outcome.NotDelivered ? MessageKind::Warning : MessageKind::Information;
    result.ShowMessage = true;
}

}  // namespace

void ExportKiCadBoard(ExportResult& result, const ExportHooks& hooks) {
    try {
        Run(result, hooks);
    } catch (const std::exception& error) {
        // Run may have filled part of the result before it threw, so it starts again from the
        // error defaults. The text can contain bytes that KiCad sent, hence the UTF-8 repair.
        result = ExportResult{};
        result.Message = Utf8ToWide(error.what());
    }
}

bool IsBoardReadOnly(const std::string& boardPath) {
    struct stat st {};
    // One write bit for owner, group or others is enough to go on to the folder test: mode 0444
    // returns true here, 0644 does not.
    if (stat(boardPath.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return true;
    }
    const std::string folder = Folder(boardPath);
    const auto ticks =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string probe = folder + "/.kicad_lon_vex_write_test_" + std::to_string(getpid()) + "_" +
                                  std::to_string(ticks) + "_" + std::to_string(attempt) + ".tmp";
        // O_EXCL makes the call fail on an existing name, so the probe never opens or deletes
        // somebody else's file.
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            return false;
        }
        // Only refused access counts as read-only. A taken name leads to the next attempt, and any
        // other error, such as a full disk, gives false so that the save is tried and can report
        // its own failure.
        if (errno == EACCES || errno == EROFS || errno == EPERM) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool IsPermissionError(const KiCadApiError& error) {
    std::string lowered = error.Message;
    for (char& c : lowered) {
        // Folds ASCII letters only, so the result does not depend on the locale and the bytes of
        // UTF-8 characters stay as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const char* words : {"insufficient permission", "permission denied", "access denied", "read-only", "read only",
                              "not writable", "write protected"}) {
        if (lowered.find(words) != std::string::npos) return true;
    }
    return false;
}

std::string FormatFixed(double value, int decimals) {
    return mivra::platform::FixedText(value, decimals);
}

}  // namespace kicad_export
