// PADS end to end: the stand-in editor, PadsOdbExport (launcher, worker,
// engine route, job check, hand-off) and the real Mivra offscreen, whose
// log shows the bridge, the job folder and its layers.
#include <gtest/gtest.h>

#include "platform/ProcessStart.h"
#include "tests/app/MivraProcess.h"
#include "tests/exporters_e2e/MivraBridgeSlot.h"
#include "tests/padsexport/PadsTestSupport.h"

namespace padstomivra_test {

namespace fs = std::filesystem;

TEST(PadsToMivra, EngineRouteJobArrivesInMivra) {
    mivra::test::TestEnvironment environment;
    mivra::test::LogListener log;
    ASSERT_TRUE(log.Open());
    mivra::test::MivraProcess mivra(std::vector<std::string>{}, std::vector<std::string>{"DISPLAY="});
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();
    const std::string slot = exporttomivra_test::WaitForBridgeMailslot(environment.runtimeDir(), 5000);
    if (slot.empty()) GTEST_SKIP() << "Mivra opened no bridge mailslot with its main window";

    // The job the editor writes: the corpus job when present, else a fixture.
    fs::path source = environment.root() / "fixture-job";
    if (const auto corpus = mivra::test::CorpusPath("odbpp/stage-test-ok/odb"); corpus && fs::is_directory(*corpus)) {
        source = *corpus;
    } else {
        padsexport_test::WritePadsJob(source);
        mivra::test::WriteFileInFolders(source / "misc" / "info", "UNITS=MM\n");
    }
    const fs::path design = environment.root() / "boards" / "Board.pcb";
    mivra::test::WriteFileInFolders(design, "design");
    padsexport_test::StandinLayout layout(environment, {{"design", design.string()},
                                                        {"job", source.string()},
                                                        {"layer_count", "2"},
                                                        {"components", "1"},
                                                        {"fabrication", "TOP"},
                                                        {"assembly", ""}});
    ASSERT_TRUE(layout.Ready());
    // Both jobs have two copper layers, the count the stand-in reports.
    const fs::path state = environment.dataHome() / "PadsOdbExport";
    mivra::test::WriteFileInFolders(state / "BridgeTarget.ini",
                                    "[AfterExport]\r\nEnabled=1\r\nProgramName=Mivra\r\nExecutablePath=" +
                                        std::string(MIVRA_PROGRAM_PATH) +
                                        "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" + slot + "\r\n");
    environment.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (environment.root() / "boxes.log").string());
    environment.SetVariable("QT_QPA_PLATFORM", "offscreen");
    const mivra::platform::ProgramRun run =
        mivra::platform::RunAndWait({MIVRA_PADS_PROGRAM, "--experimental-com-export"}, "", 120000);
    std::error_code error;
    ASSERT_TRUE(run.exitKnown && run.exitCode == 0)
        << (fs::exists(environment.root() / "boxes.log", error)
                ? mivra::test::ReadFileBytes(environment.root() / "boxes.log")
                : std::string("no box"));
    ASSERT_TRUE(log.WaitFor("Top STEP = pcb", std::chrono::seconds(60))) << log.Text();
    log.Drain();
    EXPECT_TRUE(mivra::test::InOrder(log.Text(), {"PADS v0.1.2 Lonvex", "/native/job.odb", "Layers for STEP \"pcb\"",
                                                  "'SIGNAL'"}))
        << log.Text();
}

}  // namespace padstomivra_test
