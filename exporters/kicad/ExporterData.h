#pragma once
// The per-user data folder of KiCadOdbExport and EasyEdaOdbExport
// (<LocalAppData>/<program>), its default export folder "ODBpp", the
// program's runtime log (Logs/runtime.log below the program's state
// folder), the write test of a folder, and KiCadOdbExport's choice of the
// archive's path.  Each program describes itself once in an
// `ExporterIdentity`.

#include <string>

namespace bridge_handoff {

struct ExporterIdentity {
    std::string folderName;        // "KiCadOdbExport"
    std::string writeTestPrefix;   // ".kicad_lon_vex_write_test_"
    std::string noLocalAppData;    // when LocalAppData is not available
    std::string folderNotCreated;  // when the data folder cannot be made (the path follows when it ends in ": ")
};

const ExporterIdentity& KiCadExporter();
const ExporterIdentity& EasyEdaReceiver();

// The data folder, created with every missing level; false with `error`.
bool ExporterDataFolder(const ExporterIdentity& identity, std::string& folder, std::string& error);

// The runtime log file of the program.
std::string RuntimeLogPath(const ExporterIdentity& identity);

// Appends "[<local time>] " + text (KiCadOdbExport's lines).
void RuntimeLog(const ExporterIdentity& identity, const std::string& text);

// Appends "[<local time>] Stage=" + stage + (" | " + text when not empty)
// (the receiver's lines).
void RuntimeLog(const ExporterIdentity& identity, const std::string& stage, const std::string& text);

// Whether a new file can be made in the existing folder: a write-test file
// "<prefix><pid>_<ms>.tmp" made exclusively and removed at once.
bool ProbeWriteAccess(const ExporterIdentity& identity, const std::string& folder);

// The archive's path for the board: in the configured export folder
// (`exportDirectory` as stored, expanded and normalised) when it exists and
// passes the write test (then `configuredDirectoryUsed`), else in the
// default folder; the name is the export's own (bridgecommon/ExportArchives.h).
std::string ConfiguredExportDirectory(const std::string& boardPath, const std::string& exportDirectory,
                                      bool& configuredDirectoryUsed);

// The archive's path in the default export folder (created when missing);
// throws std::runtime_error "The ODB++ output directory is unavailable".
std::string DefaultExportDirectory(const std::string& boardPath);

}  // namespace bridge_handoff
