#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/ArrivedBoard.h"
#include "tests/app/MivraProcess.h"
#include "tests/exporters_e2e/MivraBridgeSlot.h"
#include "tests/easyedaexport/ReceiverTestServices.h"
#include "tests/kicadexport/KiCadTestTools.h"
#include "tests/kicadexport/OdbJobFixture.h"
#include "tests/kicadexport/StandinProcess.h"

namespace exporttomivra_test {

using namespace kicadexport_test;
namespace fs = std::filesystem;

const std::string kKiCadExporter = MIVRA_BINARY_DIR "/exporters/kicad/KiCadOdbExport";
const std::string kReceiver = MIVRA_BINARY_DIR "/exporters/easyeda/EasyEdaOdbExport";

// Mivra, offscreen with fresh folders, receives jobs from both exporters.
class ExportToMivraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        job_ = MakeOdbJobZip(environment_.root());
        if (job_.empty()) GTEST_SKIP() << "zip is not installed";
        ASSERT_TRUE(log_.Open());
        mivra_ = std::make_unique<mivra::test::MivraProcess>(std::vector<std::string>{},
                                                             std::vector<std::string>{"DISPLAY="});
        ASSERT_TRUE(mivra_->started());
        ASSERT_TRUE(log_.WaitFor("Main window opened\r\n")) << log_.Text();
        slot_ = WaitForBridgeMailslot(environment_.runtimeDir(), 5000);
        ASSERT_FALSE(slot_.empty()) << "Mivra opened no bridge mailslot (\"Torvane.ODBpp.<pid>\") with its main window";
    }

    void WriteSettings(const std::string& program) {
        mivra::test::WriteFileInFolders(
            environment_.dataHome() / program / "settings.ini",
            "[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" + std::string(MIVRA_PROGRAM_PATH) +
                "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=" + slot_ + "\n");
    }

    mivra::test::TestEnvironment environment_;
    mivra::test::LogListener log_;
    std::unique_ptr<mivra::test::MivraProcess> mivra_;
    std::string job_;
    std::string slot_;
};

TEST_F(ExportToMivraFixture, KiCadBoardArrivesInMivra) {
    const fs::path board = environment_.root() / "pcb" / "pic_programmer.kicad_pcb";
    mivra::test::WriteFileInFolders(board, "(kicad_pcb)");
    const fs::path replies = environment_.root() / "replies";
    fs::create_directories(replies);
    for (const char* name : {"GetNets.bin", "GetNetClassForNets.bin"})
        fs::copy_file(KiCadApiData() / "pic_programmer" / name, replies / name);
    StandinProcess kicad({KiCadApiStandinPath(), "--listen", IpcAddress(environment_.root()), "--token", "t", "--board",
                          board.string(), "--cli", KiCadCliStandinPath(), "--replies", replies.string()},
                         (environment_.root() / "kicad.out").string());
    ASSERT_TRUE(StandinProcess::WaitForPath(environment_.root() / "kicad.out", 5000));
    WriteSettings("KiCadOdbExport");
    const fs::path messages = environment_.root() / "messages.log";
    // The stand-in kicad-cli writes the job of the board it is asked for.
    const fs::path given = OdbJobParent(environment_.root());
    const std::string run = "KICAD_API_SOCKET='" + IpcAddress(environment_.root()) +
                            "' KICAD_API_TOKEN=t KICAD_CLI_STANDIN_JOB='" + given.string() +
                            "' MIVRA_BRIDGE_MESSAGE_LOG='" + messages.string() + "' DISPLAY= '" + kKiCadExporter + "'";
    EXPECT_EQ(mivra::test::RunCommand(run).exitCode, 0);
    EXPECT_FALSE(fs::exists(messages)) << mivra::test::ReadFileBytes(messages);
    const std::string zip = (environment_.dataHome() / "KiCadOdbExport" / "ODBpp" / "pic_programmer.zip").string();
    ASSERT_TRUE(log_.WaitFor("Bridge import of '", std::chrono::seconds(60))) << log_.Text();
    log_.Drain();
    // Mivra took the request with its bridge, clearance and job, and read the job's layers.
    EXPECT_TRUE(mivra::test::InOrder(
        log_.Text(), {"KiCad v0.3.3 Lonvex", "Import ODB++ Archive: pic_programmer.zip", "Min. Clearance: 0.250 mm",
                      "Bridge import: '" + zip + "'", "Layers for STEP \"pcb\"", "'SIGNAL'"}));
    // What arrived is the job of the board open in KiCad.
    EXPECT_TRUE(mivra::test::BoardArrived(
        log_.Text(), environment_.root() / "arrived",
        mivra::test::DigestOfJobForBoard(given / "odb", board.string(), environment_.root() / "expected")));
}

TEST_F(ExportToMivraFixture, PostedEasyEdaJobArrivesInMivra) {
    if (!ProgramAvailable("curl")) GTEST_SKIP() << "curl is not installed";
    const int port = easyedaexport_test::FreeLoopbackPort();
    environment_.SetVariable("MIVRA_TEST_EASYEDA_PORT", std::to_string(port));
    environment_.SetVariable("DISPLAY", "");
    WriteSettings("EasyEdaOdbExport");
    StandinProcess receiver({kReceiver, "--server"}, (environment_.root() / "receiver.out").string());
    ASSERT_TRUE(StandinProcess::WaitForPath(environment_.root() / "state" / "EasyEdaOdbExport" / "Logs" / "runtime.log",
                                            10000));
    const auto reply = mivra::test::RunCommand(
        "curl -s --max-time 20 --data-binary @'" + job_ +
        "' -H 'X-File-Name: posted.zip' http://127.0.0.1:" + std::to_string(port) + "/easyeda-odbpp");
    EXPECT_NE(reply.output.find("\"targetLaunched\":true"), std::string::npos) << reply.output;
    const std::string saved = (environment_.dataHome() / "EasyEdaOdbExport" / "ODBpp" / "posted.zip").string();
    ASSERT_TRUE(log_.WaitFor("Bridge import of '", std::chrono::seconds(60))) << log_.Text();
    log_.Drain();
    EXPECT_TRUE(mivra::test::InOrder(log_.Text(), {"EasyEDA v0.4.5 Lonvex", "Import ODB++ Archive: posted.zip",
                                                   "Bridge import: '" + saved + "'", "'SIGNAL'"}));
    // What arrived is the posted job.
    EXPECT_TRUE(mivra::test::BoardArrived(log_.Text(), environment_.root() / "arrived",
                                          mivra::test::JobDigestAt(job_, environment_.root() / "posted")));
    EXPECT_EQ(log_.Text().find("Min. Clearance"), std::string::npos) << "the receiver passes no clearance";
    EXPECT_EQ(mivra::test::RunCommand("'" + kReceiver + "' --stop").exitCode, 0);
}

}  // namespace exporttomivra_test
