#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Mailslot.h"
#include "tests/kicadexport/KiCadTestTools.h"
#include "tests/kicadexport/OdbJobFixture.h"
#include "tests/kicadexport/StandinProcess.h"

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
    const fs::path zip = environment.dataHome() / "KiCadOdbExport" / "ODBpp" / "StickHub.zip";

    // No target: the archive is reported with the board's clearance.
    auto run = mivra::test::RunCommand("'" + kExporter + "' ignored-argument");
    EXPECT_EQ(run.exitCode, 0);
    const std::string size = std::to_string(fs::file_size(zip) / 1048576.0).substr(0, 4);
    EXPECT_EQ(mivra::test::ReadFileBytes(messages),
              "information\tKiCad Lonvex\tODB++ export successful.\\n\\nZIP:\\n" + zip.string() +
                  "\\n\\nSize: " + size + " MB\\n\\nMinimum configured copper clearance: 0.150 mm (5.91 mil)\n");

    // Mivra runs: the request goes to its mailslot, and nothing is shown.
    fs::remove(messages);
    const std::string slot = "Torvane.ODBpp." + std::to_string(getpid());
    mivra::platform::MailslotServer mailslot;
    ASSERT_TRUE(mailslot.Create(slot, 32767));
    mivra::test::WriteFileInFolders(environment.dataHome() / "KiCadOdbExport" / "settings.ini",
                                    "[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" + kExporter +
                                        "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=" + slot + "\n");
    run = mivra::test::RunCommand("'" + kExporter + "'");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(fs::exists(messages));
    const auto request = mailslot.Read(2000);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(std::string(request->begin(), request->end()),
              "-bridge:\"KiCad\" -bridge-version:\"0.3.3\" -open-odbpp:\"" + zip.string() + "\" -space:0.15mm");

    // Outside KiCad: the error box, exit code 1.
    environment.SetVariable("KICAD_API_TOKEN", "");
    unsetenv("KICAD_API_TOKEN");
    run = mivra::test::RunCommand("'" + kExporter + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(mivra::test::ReadFileBytes(messages),
              "error\tKiCad Lonvex\tKiCad IPC environment is unavailable; launch the bridge from KiCad PCB Editor\n");
}

}  // namespace kicadprogram_test
