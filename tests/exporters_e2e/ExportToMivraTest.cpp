#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/app/ArrivedBoard.h"
#include "tests/app/MivraProcess.h"
#include "tests/easyedaexport/ReceiverTestServices.h"
#include "tests/exporters_e2e/MivraBridgeSlot.h"
#include "tests/kicadexport/KiCadTestTools.h"
#include "tests/kicadexport/OdbJobFixture.h"
#include "tests/kicadexport/StandinProcess.h"
#include "tests/support/ExportArchiveName.h"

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

// One KiCad (the stand-in serving its board) and the exporter's run for it.
struct KiCadBoard {
    fs::path folder;
    fs::path board;
    fs::path job;  // what its kicad-cli writes
    std::unique_ptr<StandinProcess> kicad;
};

// Three boards exported at once, two of them of one name in other folders:
// each run ends delivered only once Mivra imported its archive, each archive
// has a name of its own, and Mivra imports every one in turn, each the job
// of its board (the first a real job where the corpus has it, the others a
// small one).
TEST_F(ExportToMivraFixture, KiCadBoardsOfOneNameExportedAtOnceAreEachImported) {
    std::vector<KiCadBoard> boards;
    for (const char* name : {"a", "b", "c"}) {
        KiCadBoard one;
        one.folder = environment_.root() / "kicad" / name;
        one.board =
            environment_.root() / "pcb" / name / (name[0] == 'c' ? "other.kicad_pcb" : "pic_programmer.kicad_pcb");
        one.job = name[0] == 'a' ? OdbJobParent(one.folder) : FixtureOdbJobParent(one.folder);
        mivra::test::WriteFileInFolders(one.board, "(kicad_pcb)");
        const fs::path replies = one.folder / "replies";
        fs::create_directories(replies);
        for (const char* reply : {"GetNets.bin", "GetNetClassForNets.bin"})
            fs::copy_file(KiCadApiData() / "pic_programmer" / reply, replies / reply);
        one.kicad = std::make_unique<StandinProcess>(
            std::vector<std::string>{KiCadApiStandinPath(), "--listen", IpcAddress(one.folder), "--token", "t",
                                     "--board", one.board.string(), "--cli", KiCadCliStandinPath(), "--replies",
                                     replies.string()},
            (one.folder / "kicad.out").string());
        ASSERT_TRUE(StandinProcess::WaitForPath(one.folder / "kicad.out", 5000));
        boards.push_back(std::move(one));
    }
    WriteSettings("KiCadOdbExport");
    const fs::path messages = environment_.root() / "messages.log";
    std::vector<std::future<mivra::test::CommandResult>> runs;
    for (const KiCadBoard& one : boards) {
        const std::string command = "KICAD_API_SOCKET='" + IpcAddress(one.folder) +
                                    "' KICAD_API_TOKEN=t KICAD_CLI_STANDIN_JOB='" + one.job.string() +
                                    "' MIVRA_BRIDGE_MESSAGE_LOG='" + messages.string() + "' DISPLAY= '" +
                                    kKiCadExporter + "'";
        runs.push_back(std::async(std::launch::async, [command] { return mivra::test::RunCommand(command); }));
    }
    for (auto& each : runs) EXPECT_EQ(each.get().exitCode, 0);
    // Delivered means imported: every archive is in the log already.
    log_.Drain();
    const fs::path exports = environment_.dataHome() / "KiCadOdbExport" / "ODBpp";
    std::vector<fs::path> archives = mivra::test::ExportArchivesOf(exports, "pic_programmer");
    EXPECT_EQ(archives.size(), 2u);
    for (const fs::path& other : mivra::test::ExportArchivesOf(exports, "other")) archives.push_back(other);
    ASSERT_EQ(archives.size(), 3u);
    std::set<std::string> arrived;
    for (const fs::path& archive : archives) {
        EXPECT_GT(mivra::test::BridgeImportedItems(log_.Text(), archive.string()), 0)
            << archive << " was not imported:\n"
            << log_.Text();
        const std::string digest = mivra::test::JobDigestAt(archive, environment_.root() / "arrived");
        for (const KiCadBoard& one : boards)
            if (digest ==
                mivra::test::DigestOfJobForBoard(one.job / "odb", one.board.string(), environment_.root() / "expected"))
                arrived.insert(one.board.string());
    }
    EXPECT_EQ(arrived.size(), 3u) << "each archive is the job of its own board";
    // Each designer was told what Mivra imported.
    const std::string told = mivra::test::ReadFileBytes(messages);
    size_t delivered = 0;
    for (size_t at = 0; (at = told.find("ODB++ export delivered.", at)) != std::string::npos; ++at) ++delivered;
    EXPECT_EQ(delivered, 3u) << told;
    EXPECT_TRUE(mivra::test::InOrder(log_.Text(), {"KiCad v0.3.3 Lonvex", "Min. Clearance: 0.250 mm", "'SIGNAL'"}));
}

// The designer is told when Mivra did not import the job, whatever the
// reason: an archive Mivra cannot read, a Mivra that does not answer in time
// (stopped), a Mivra killed in the middle of its import; each run ends with
// its own exit code, and none of them says "delivered".
TEST_F(ExportToMivraFixture, AJobMivraDidNotImportIsReportedAsNotDelivered) {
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
    auto exportBoard = [&](const std::string& variables) {
        fs::remove(messages);
        const auto run = mivra::test::RunCommand(
            "KICAD_API_SOCKET='" + IpcAddress(environment_.root()) + "' KICAD_API_TOKEN=t KICAD_CLI_STANDIN_JOB='" +
            FixtureOdbJobParent(environment_.root()).string() + "' MIVRA_BRIDGE_MESSAGE_LOG='" + messages.string() +
            "' " + variables + " DISPLAY= '" + kKiCadExporter + "'");
        return std::make_pair(run.exitCode, mivra::test::ReadFileBytes(messages));
    };
    // An archive that is no archive: Mivra tried and says why not.
    auto [code, told] = exportBoard("KICAD_CLI_STANDIN_SCENARIO=garbage");
    EXPECT_EQ(code, 3);
    EXPECT_NE(told.find("Not delivered: Mivra did not import the job: The ODB++ import failed: "), std::string::npos)
        << told;
    EXPECT_EQ(told.find("delivered."), std::string::npos) << told;
    // A Mivra that takes nothing in time.
    mivra_->Signal(SIGSTOP);
    std::tie(code, told) = exportBoard("MIVRA_TEST_HANDOFF_ANSWER_MS=1500");
    mivra_->Signal(SIGCONT);
    EXPECT_EQ(code, 3);
    EXPECT_NE(told.find("Not confirmed: Mivra did not take the request in time"), std::string::npos) << told;
    // A Mivra killed in its import (its test seam), started once the first
    // one has ended.
    mivra_->Signal(SIGKILL);
    mivra_->WaitForExit(std::chrono::seconds(60));
    const size_t opened = log_.Text().find("Main window opened\r\n");
    mivra::test::MivraProcess killed(std::vector<std::string>{},
                                     std::vector<std::string>{"DISPLAY=", "MIVRA_TEST_KILL_IN_BRIDGE_IMPORT=1"});
    ASSERT_TRUE(killed.started());
    for (int i = 0; i < 1800 && log_.Text().find("Main window opened\r\n", opened + 1) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    slot_ = "Torvane.ODBpp." + std::to_string(killed.pid());
    ASSERT_TRUE(StandinProcess::WaitForPath(environment_.runtimeDir() / "mailslots" / slot_, 30000));
    WriteSettings("KiCadOdbExport");
    std::tie(code, told) = exportBoard("");
    EXPECT_EQ(code, 3);
    EXPECT_NE(told.find("Not delivered: Mivra ended before it imported the job; output retained."), std::string::npos)
        << told;
    EXPECT_EQ(killed.WaitForExit(std::chrono::seconds(30)), -1) << "killed in its import";
}

// Three uploads of one name at once: each is saved under a name of its own,
// each reply waits for its own import, and Mivra imports every one in turn.
TEST_F(ExportToMivraFixture, PostedEasyEdaJobsOfOneNameAreEachImported) {
    if (!ProgramAvailable("curl")) GTEST_SKIP() << "curl is not installed";
    const int port = easyedaexport_test::FreeLoopbackPort();
    environment_.SetVariable("MIVRA_TEST_EASYEDA_PORT", std::to_string(port));
    environment_.SetVariable("DISPLAY", "");
    WriteSettings("EasyEdaOdbExport");
    StandinProcess receiver({kReceiver, "--server"}, (environment_.root() / "receiver.out").string());
    ASSERT_TRUE(StandinProcess::WaitForPath(environment_.root() / "state" / "EasyEdaOdbExport" / "Logs" / "runtime.log",
                                            10000));
    // The real job (where the corpus has it) and two small ones of their own.
    std::vector<std::string> jobs{job_};
    for (const char* name : {"small-1", "small-2"}) {
        const fs::path parent = FixtureOdbJobParent(environment_.root() / name);
        mivra::test::WriteFileInFolders(parent / "odb" / "misc" / "attrlist", std::string("# ") + name + "\n");
        const fs::path zip = environment_.root() / (std::string(name) + ".zip");
        ASSERT_EQ(
            mivra::test::RunCommand("cd '" + parent.string() + "' && zip -qr '" + zip.string() + "' odb").exitCode, 0);
        jobs.push_back(zip.string());
    }
    std::vector<std::future<mivra::test::CommandResult>> posts;
    for (const std::string& job : jobs)
        posts.push_back(std::async(std::launch::async, [job, port] {
            return mivra::test::RunCommand("curl -s --max-time 120 --data-binary @'" + job +
                                           "' -H 'X-File-Name: posted.zip' http://127.0.0.1:" + std::to_string(port) +
                                           "/easyeda-odbpp");
        }));
    for (auto& each : posts) {
        const std::string reply = each.get().output;
        EXPECT_NE(reply.find("\"targetLaunched\":true"), std::string::npos) << reply;
        EXPECT_NE(reply.find("\"imported\":\"Mivra imported the job: "), std::string::npos) << reply;
    }
    log_.Drain();
    const std::vector<fs::path> saved =
        mivra::test::ExportArchivesOf(environment_.dataHome() / "EasyEdaOdbExport" / "ODBpp", "posted");
    EXPECT_EQ(saved.size(), 3u);
    std::set<std::string> arrived;
    for (const fs::path& archive : saved) {
        EXPECT_GT(mivra::test::BridgeImportedItems(log_.Text(), archive.string()), 0) << archive << "\n" << log_.Text();
        const std::string digest = mivra::test::JobDigestAt(archive, environment_.root() / "arrived");
        for (const std::string& job : jobs)
            if (digest == mivra::test::JobDigestAt(job, environment_.root() / "posted")) arrived.insert(job);
    }
    EXPECT_EQ(arrived.size(), 3u) << "each upload arrived as its own job";
    EXPECT_TRUE(
        mivra::test::InOrder(log_.Text(), {"EasyEDA v0.4.5 Lonvex", "Import ODB++ Archive: posted-", "'SIGNAL'"}));
    EXPECT_EQ(log_.Text().find("Min. Clearance"), std::string::npos) << "the receiver passes no clearance";
    EXPECT_EQ(mivra::test::RunCommand("'" + kReceiver + "' --stop").exitCode, 0);
}

}  // namespace exporttomivra_test
