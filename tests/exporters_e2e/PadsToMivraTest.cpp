// PADS end to end: the stand-in editor, PadsOdbExport (launcher, worker,
// engine or dialog route, job check, hand-off) and the real Mivra
// offscreen, whose log shows the bridge, the job folder and its layers, and
// which imports the job of the open design.
#include <gtest/gtest.h>

#include <functional>

#include "bridgecommon/Handoff.h"
#include "platform/ProcessStart.h"
#include "tests/app/ArrivedBoard.h"
#include "tests/app/MivraProcess.h"
#include "tests/exporters_e2e/MivraBridgeSlot.h"
#include "tests/padsexport/PadsTestSupport.h"

namespace padstomivra_test {

namespace fs = std::filesystem;

// Mivra offscreen with its bridge mailslot, the stand-in editor writing the
// corpus job (else a fixture job), and the default target settings naming
// that Mivra; `words` run PadsOdbExport, whose job must appear in Mivra,
// once for the design of each of the folders, back to back (designs of one
// name).
void ExportArrivesInMivra(const std::vector<const char*>& folders,
                          const std::function<std::vector<std::string>(mivra::test::TestEnvironment&,
                                                                       padsexport_test::StandinLayout&)>& words) {
    mivra::test::TestEnvironment environment;
    mivra::test::LogListener log;
    ASSERT_TRUE(log.Open());
    mivra::test::MivraProcess mivra(std::vector<std::string>{}, std::vector<std::string>{"DISPLAY="});
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();
    const std::string slot = exporttomivra_test::WaitForBridgeMailslot(environment.runtimeDir(), 5000);
    ASSERT_FALSE(slot.empty()) << "Mivra opened no bridge mailslot with its main window";

    fs::path source = environment.root() / "fixture-job";
    if (const auto corpus = mivra::test::CorpusPath("odbpp/stage-test-ok/odb"); corpus && fs::is_directory(*corpus)) {
        source = *corpus;
    } else {
        padsexport_test::WritePadsJob(source);
        mivra::test::WriteFileInFolders(source / "misc" / "info", "UNITS=MM\n");
    }
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const fs::path design = environment.root() / "boards" / folder / "Board.pcb";
        mivra::test::WriteFileInFolders(design, std::string("design ") + folder);
        // The dialog route's reviewed profile names layers of the job's matrix.
        std::string profile = padsexport_test::kReviewedProfile;
        if (source.filename() == "odb") {
            bridge_handoff::ReplaceAll(profile, "\"TOP\"", "\"TOP_LAYER\"");
            bridge_handoff::ReplaceAll(profile, "\"BOTTOM\"", "\"BOTTOM_LAYER\"");
        }
        mivra::test::WriteFileInFolders(design.parent_path() / "Config" / "ODBSetup.eocf", profile);
        mivra::test::WriteFileInFolders(design.parent_path() / "Config" / "ODBSetup.ocf", ".FILETYPE ODBSETUP\n");
        // Both jobs have two copper layers and components, as the stand-in reports.
        padsexport_test::StandinLayout layout(environment, {{"design", design.string()},
                                                            {"job", source.string()},
                                                            {"config", (design.parent_path() / "Config").string()},
                                                            {"layer_count", "2"},
                                                            {"components", "1"},
                                                            {"fabrication", "TOP"},
                                                            {"assembly", ""}});
        ASSERT_TRUE(layout.Ready());
        const fs::path state = environment.dataHome() / "PadsOdbExport";
        mivra::test::WriteFileInFolders(
            state / "BridgeTarget.ini",
            "[AfterExport]\r\nEnabled=1\r\nProgramName=Mivra\r\nExecutablePath=" + std::string(MIVRA_PROGRAM_PATH) +
                "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" + slot + "\r\n");
        mivra::test::WriteFileInFolders(state / "Menu.ini", "[Menu]\r\nTargetSettings=\r\n");
        environment.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (environment.root() / "boxes.log").string());
        environment.SetVariable("QT_QPA_PLATFORM", "offscreen");
        std::vector<std::string> arguments{MIVRA_PADS_PROGRAM};
        for (const std::string& word : words(environment, layout)) arguments.push_back(word);
        fs::remove(environment.root() / "boxes.log");
        const mivra::platform::ProgramRun run = mivra::platform::RunAndWait(arguments, "", 120000);
        std::error_code error;
        const std::string boxes = fs::exists(environment.root() / "boxes.log", error)
                                      ? mivra::test::ReadFileBytes(environment.root() / "boxes.log")
                                      : std::string("no box");
        ASSERT_TRUE(run.exitKnown && run.exitCode == 0) << boxes;
        // Delivered means imported, and the designer is told what came in.
        EXPECT_EQ(boxes.rfind("information\tPADS Lonvex\tPADS design exported.\\n\\nMivra imported the job: ", 0), 0u)
            << boxes;
        log.Drain();
        ASSERT_NE(log.Text().find("Bridge import of '"), std::string::npos) << log.Text();
        EXPECT_TRUE(mivra::test::InOrder(
            log.Text(), {"PADS v0.1.2 Lonvex", "/native/job.odb", "Layers for STEP \"pcb\"", "'SIGNAL'"}))
            << log.Text();
        // What arrived is the job the editor wrote for the open design.
        EXPECT_TRUE(mivra::test::BoardArrived(
            log.Text(), environment.root() / "arrived",
            mivra::test::DigestOfJobForBoard(source, design.string(), environment.root() / "expected")));
    }
}

TEST(PadsToMivra, EngineRouteJobsOfDesignsOfOneNameEachArriveInMivra) {
    ExportArrivesInMivra({"a", "b"}, [](mivra::test::TestEnvironment&, padsexport_test::StandinLayout&) {
        return std::vector<std::string>{"--experimental-com-export"};
    });
}

TEST(PadsToMivra, MenuExportThroughTheDialogArrivesInMivra) {
    ExportArrivesInMivra({"a"}, [](mivra::test::TestEnvironment&, padsexport_test::StandinLayout& layout) {
        return std::vector<std::string>{"--menu-export", "--caller-hwnd", std::to_string(layout.Frame())};
    });
}

}  // namespace padstomivra_test
