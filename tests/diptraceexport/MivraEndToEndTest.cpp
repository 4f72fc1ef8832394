// The whole road: the stand-in DipTrace runs the exporter as its plug-in, the
// exporter drives the export and hands the compatible copy to the real Mivra
// (offscreen, fresh folders) through its bridge mailslot, and Mivra imports
// it with the clearance.
#include <gtest/gtest.h>

#include "exporters/diptrace/DataFolder.h"
#include "tests/app/ArrivedBoard.h"
#include "tests/app/MivraProcess.h"
#include "tests/diptraceexport/DipTraceTestTools.h"

namespace diptrace_test {
namespace mivra_test {

// The bridge mailslot that the running Mivra opened; empty when none
// appeared within the limit.
std::string MivraBridgeMailslot(const fs::path& runtime, int timeoutMs) {
    std::string found;
    WaitFor(
        [&] {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(runtime / "mailslots", error))
                if (entry.path().filename().string().rfind("Torvane.ODBpp.", 0) == 0)
                    found = entry.path().filename().string();
            return !found.empty();
        },
        timeoutMs);
    return found;
}

TEST(MivraEndToEndTest, PluginRunArrivesInMivraWithTheClearance) {
    mivra::test::TestEnvironment environment;
    environment.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (environment.root() / "boxes.log").string());
    environment.SetVariable("QT_QPA_PLATFORM", "offscreen");
    mivra::test::LogListener log;
    ASSERT_TRUE(log.Open());
    mivra::test::MivraProcess mivra({}, {"DISPLAY="});
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();
    const std::string slot = MivraBridgeMailslot(environment.runtimeDir(), 5000);
    ASSERT_FALSE(slot.empty()) << "Mivra opened no bridge mailslot with its main window";

    WriteText(fs::path(diptrace_bridge::BridgeDataFolder()) / "BridgeTarget.ini",
              "[AfterExport]\r\nEnabled=1\r\nProgramName=Mivra\r\nExecutablePath=" + std::string(MIVRA_PROGRAM_PATH) +
                  "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" + slot + "\r\n");
    const fs::path snapshot = environment.root() / "design.xml";
    fs::copy_file(fs::path(MIVRA_TEST_DATA_DIR) / "diptrace/snapshot-mil.xml", snapshot);
    StandInDipTrace dipTrace(environment, {}, {"--plugin", ExporterProgram().string(), snapshot.string()});
    ASSERT_NE(dipTrace.pid(), 0u);

    ASSERT_TRUE(log.WaitFor("Bridge import of '", std::chrono::seconds(90))) << log.Text();
    log.Drain();
    EXPECT_TRUE(mivra::test::InOrder(log.Text(), {"DipTrace v0.1.1 Lonvex", "Min. Clearance: 0.203 mm",
                                                  "Bridge import: '", "/ready/job.odb'", "Bridge import of '"}))
        << log.Text();
    const std::string text = log.Text();
    const size_t at = text.find("Bridge import of '");
    const size_t items = text.find("': ", at);
    ASSERT_NE(items, std::string::npos);
    ::testing::Test::RecordProperty("bridge_import", text.substr(at, text.find('\r', at) - at));
    EXPECT_GT(std::atoi(text.c_str() + items + 3), 0) << text.substr(at, 200);
    // What arrived is the job DipTrace wrote for its open board.
    EXPECT_TRUE(mivra::test::BoardArrived(
        text, environment.root() / "arrived",
        mivra::test::DigestOfJobForBoard(FixtureJob(), dipTrace.board().string(), environment.root() / "expected")));
    // The designer reads what Mivra imported: the items its log counts.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(environment.root() / "boxes.log"); }, 20000));
    EXPECT_EQ(ReadText(environment.root() / "boxes.log")
                  .rfind("information\tDipTrace Lonvex\tMivra imported the job: " +
                             std::to_string(std::atoi(text.c_str() + items + 3)) + " items, ",
                         0),
              0u)
        << ReadText(environment.root() / "boxes.log");
}

}  // namespace mivra_test
}  // namespace diptrace_test
