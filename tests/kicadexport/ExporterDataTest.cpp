/*
 * Checks the paths, failure texts and log bytes that the KiCad and EasyEDA programs get from their
 * common data-folder helpers. Each test makes its own TestEnvironment first, since the helpers
 * resolve the data home and the log folder from it. Failures are provoked by putting plain files
 * where folders belong, and later steps build on the obstacles that earlier ones left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "exporters/kicad/ExporterData.h"
#include "tests/support/ExportArchiveName.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace exporterdata_test {

using namespace bridge_handoff;
namespace fs = std::filesystem;

TEST(ExporterData, FoldersAndTheirFailureTexts) {
    mivra::test::TestEnvironment environment;
    std::string folder, error;
    ASSERT_TRUE(ExporterDataFolder(KiCadExporter(), folder, error));
    EXPECT_EQ(folder, (environment.dataHome() / "KiCadOdbExport").string());
    // Only the last extension is dropped, so the archive is named after "demo.board". The call
    // also makes the ODBpp folder, which the next check looks for.
    EXPECT_TRUE(mivra::test::IsExportArchiveOf(DefaultExportDirectory("/b/demo.board.kicad_pcb"), folder + "/ODBpp",
                                               "demo.board"));
    EXPECT_TRUE(fs::is_directory(folder + "/ODBpp"));

    // The program's folder is a file: it cannot be made.
    mivra::test::WriteFileBytes(environment.dataHome() / "EasyEdaOdbExport", "x");
    EXPECT_FALSE(ExporterDataFolder(EasyEdaReceiver(), folder, error));
    EXPECT_EQ(error, "Cannot create the Bridge data directory.");
    // The calls above made this folder with ODBpp in it, so it has to go recursively before a file
    // can take its name.
    fs::remove_all(environment.dataHome() / "KiCadOdbExport");
    mivra::test::WriteFileBytes(environment.dataHome() / "KiCadOdbExport", "x");
    EXPECT_FALSE(ExporterDataFolder(KiCadExporter(), folder, error));
    EXPECT_EQ(error, "The KiCad Lonvex data directory could not be created: " +
                         (environment.dataHome() / "KiCadOdbExport").string());
    // ExporterDataFolder reports the blocked folder by returning false with a text;
    // DefaultExportDirectory has no error argument and throws.
    try {
        DefaultExportDirectory("/b/demo.kicad_pcb");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "The ODB++ output directory is unavailable");
    }
    // No LocalAppData at all: the data home lies below a file.
    environment.SetVariable("XDG_DATA_HOME", (environment.dataHome() / "KiCadOdbExport" / "below").string());
    EXPECT_FALSE(ExporterDataFolder(KiCadExporter(), folder, error));
    EXPECT_EQ(error, "Windows Local AppData folder is unavailable.");
    EXPECT_FALSE(ExporterDataFolder(EasyEdaReceiver(), folder, error));
    EXPECT_EQ(error, "Cannot resolve LocalAppData.");
    // Deleting the log first means that a file found afterwards could only come from the
    // RuntimeLog call.
    fs::remove(RuntimeLogPath(KiCadExporter()));
    RuntimeLog(KiCadExporter(), "lost");
    EXPECT_FALSE(fs::exists(RuntimeLogPath(KiCadExporter()))) << "nothing is logged without a data folder";
}

// The same path is tried as absent, as a plain file and as a folder; only the folder passes, and
// the probe's own file must be gone afterwards.
TEST(ExporterData, WriteTestNeedsAnExistingFolderAndLeavesNothing) {
    mivra::test::TestEnvironment environment;
    const fs::path folder = environment.root() / "out";
    EXPECT_FALSE(ProbeWriteAccess(KiCadExporter(), folder.string()));
    mivra::test::WriteFileBytes(folder, "a file");
    EXPECT_FALSE(ProbeWriteAccess(KiCadExporter(), folder.string()));
    fs::remove(folder);
    fs::create_directories(folder);
    EXPECT_TRUE(ProbeWriteAccess(EasyEdaReceiver(), folder.string()));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(ProbeWriteAccess(KiCadExporter(), ""));
}

TEST(ExporterData, LogLinesCarryTheStageForm) {
    mivra::test::TestEnvironment environment;
    RuntimeLog(EasyEdaReceiver(), "Server started", "Port=49622");
    RuntimeLog(EasyEdaReceiver(), "AfterExport", "");
    RuntimeLog(KiCadExporter(), "Using default export directory: /x");
    const std::string receiver =
        mivra::test::ReadFileBytes(environment.root() / "state" / "EasyEdaOdbExport" / "Logs" / "runtime.log");
    const std::string kicad =
        mivra::test::ReadFileBytes(environment.root() / "state" / "KiCadOdbExport" / "Logs" / "runtime.log");
    // The closing "[" shows that the next entry starts directly after the CRLF.
    EXPECT_NE(receiver.find("] Stage=Server started | Port=49622\r\n["), std::string::npos) << receiver;
    // An empty detail drops the " | " separator too; the expected ending is 21 characters long,
    // CRLF included.
    EXPECT_EQ(receiver.substr(receiver.size() - 21), "] Stage=AfterExport\r\n");
    // Comparing from the first "] " to the end of the file also proves that nothing follows this
    // single entry.
    EXPECT_EQ(kicad.substr(kicad.find("] ")), "] Using default export directory: /x\r\n");
    EXPECT_EQ(kicad.front(), '[');
}

}  // namespace exporterdata_test
