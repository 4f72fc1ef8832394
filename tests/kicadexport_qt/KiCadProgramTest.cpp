#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/kicadexport/KiCadTestTools.h"
#include "tests/kicadexport/OdbJobFixture.h"
#include "tests/kicadexport/StandinProcess.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/ExportArchiveName.h"

namespace kicadprogram_test {

using namespace kicadexport_test;
namespace fs = std::filesystem;

const std::string kExporter = MIVRA_BINARY_DIR "/exporters/kicad/KiCadOdbExport";

// KiCadOdbExport as KiCad starts it: no arguments, the two API variables.
TEST(KiCadProgram, ExportsFromTheStandinKiCadAndHandsOver) {
    mivra::test::TestEnvironment environment;
    const std::string job = MakeOdbJobZip(environment.root());
    if (job.empty()) GTEST_SKIP() << "zip is not installed";
    const fs::path board = environment.root() / "pcb" / "StickHub.kicad_pcb";
    mivra::test::WriteFileInFolders(board, "(kicad_pcb)");
    const fs::path replies = environment.root() / "replies";
    fs::create_directories(replies);
    for (const char* name : {"GetNets.bin", "GetNetClassForNets.bin"})
        fs::copy_file(KiCadApiData() / "stickhub" / name, replies / name);
    StandinProcess kicad({KiCadApiStandinPath(), "--listen", IpcAddress(environment.root()), "--token", "t", "--board",
                          board.string(), "--cli", KiCadCliStandinPath(), "--replies", replies.string()},
                         (environment.root() / "kicad.out").string());
    ASSERT_TRUE(StandinProcess::WaitForPath(environment.root() / "kicad.out", 5000));
    environment.SetVariable("KICAD_API_SOCKET", IpcAddress(environment.root()));
    environment.SetVariable("KICAD_API_TOKEN", "t");
    environment.SetVariable("KICAD_CLI_STANDIN_ZIP", job);
    environment.SetVariable("DISPLAY", "");
    const fs::path messages = environment.root() / "messages.log";
    environment.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", messages.string());
    const fs::path folder = environment.dataHome() / "KiCadOdbExport" / "ODBpp";

    // No target: the archive is reported with the board's clearance.
    auto run = mivra::test::RunCommand("'" + kExporter + "' ignored-argument");
    EXPECT_EQ(run.exitCode, 0);
    const auto archives = mivra::test::ExportArchivesOf(folder, "StickHub");
    ASSERT_EQ(archives.size(), 1u);
    const fs::path zip = archives.front();
    // to_string writes six decimals and the first four characters are kept, so 0.012345 becomes
    // 0.01: the size is cut, not rounded.
    const std::string size = std::to_string(fs::file_size(zip) / 1048576.0).substr(0, 4);
    EXPECT_EQ(mivra::test::ReadFileBytes(messages),
              "information\tKiCad Lonvex\tODB++ export successful.\\n\\nZIP:\\n" + zip.string() +
                  "\\n\\nSize: " + size + " MB\\n\\nMinimum configured copper clearance: 0.150 mm (5.91 mil)\n");

    // Mivra runs: the request goes to its mailslot, and its import is told.
    fs::remove(messages);
    mivra::test::AnsweringMivra mivra("received|imported: 5 items, 3 layers");
    ASSERT_TRUE(mivra.Open());
    const std::string slot = mivra.MailslotName();
    // The archive placeholder in Arguments must come back as the real path, and MailslotName is
    // the slot opened above, so the settings can only be written after Open.
    mivra::test::WriteFileInFolders(environment.dataHome() / "KiCadOdbExport" / "settings.ini",
                                    "[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" + kExporter +
                                        "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=" + slot + "\n");
    run = mivra::test::RunCommand("'" + kExporter + "'");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(mivra::test::ReadFileBytes(messages),
              "information\tKiCad Lonvex\tODB++ export delivered.\\n\\nMivra imported the job: 5 items, 3 layers.\n");
    const auto requests = mivra.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto handed = mivra::test::ExportArchivesOf(folder, "StickHub");
    ASSERT_EQ(handed.size(), 2u);
    // The order of the found archives is not relied on: the new one is whichever differs from the
    // first run's.
    const fs::path second = handed[0] == zip ? handed[1] : handed[0];
    EXPECT_EQ(requests.front(),
              "-bridge:\"KiCad\" -bridge-version:\"0.3.3\" -open-odbpp:\"" + second.string() + "\" -space:0.15mm");

    // Outside KiCad: the error box, exit code 1.
    fs::remove(messages);
    environment.SetVariable("KICAD_API_TOKEN", "");
    // An empty variable still exists; unsetenv makes it absent for the child process.
    unsetenv("KICAD_API_TOKEN");
    run = mivra::test::RunCommand("'" + kExporter + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(mivra::test::ReadFileBytes(messages),
              "error\tKiCad Lonvex\tKiCad IPC environment is unavailable; launch the bridge from KiCad PCB Editor\n");
}

}  // namespace kicadprogram_test
