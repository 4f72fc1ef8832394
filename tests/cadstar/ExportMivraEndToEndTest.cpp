// The whole road: the CADSTAR stand-in exports a real ODB++ job (the shared
// corpus when present, else the test's small job), the exporter checks it
// and hands it to the real Mivra running offscreen with the test's folders,
// and Mivra imports it (its debug log names the import and its items).

#include <gtest/gtest.h>

#include "tests/app/ArrivedBoard.h"
#include "tests/app/MivraProcess.h"
#include "tests/cadstar/CadstarRunSupport.h"

namespace cadstar_mivra_end_to_end_test {

namespace fs = std::filesystem;

class CadstarExportIntoMivra : public cadstar_run_support::CadstarRunFixture {};

TEST_F(CadstarExportIntoMivra, TheExportedJobIsImportedByTheRunningMivra) {
    std::optional<fs::path> corpus = mivra::test::CorpusPath("odbpp/stage-test-ok/odb");
    if (corpus) {
        fs::remove_all(job_);
        fs::copy(fs::canonical(*corpus), job_, fs::copy_options::recursive);
    }
    // CADSTAR leaves a layer's features compressed: after the normalisation
    // the job holds the member and its equal plain form side by side, which
    // Mivra's import accepts.
    fs::path features;
    for (const fs::directory_entry& layer : fs::directory_iterator(job_ / "steps/pcb/layers")) {
        if (fs::file_size(layer.path() / "features") > 1000) {
            features = layer.path() / "features";
            break;
        }
    }
    ASSERT_FALSE(features.empty());
    // The job CADSTAR exports for the open design; the stand-in marks only
    // plain features files, so the compressed layer stays as it was.
    const fs::path expected = env_.root() / "expected";
    std::string exported = mivra::test::DigestOfJobForBoard(job_, pcb_.string(), expected);
    if (handoff_run::OnPath("compress")) {
        fs::copy_file(features, expected / features.lexically_relative(job_), fs::copy_options::overwrite_existing);
        exported = mivra::test::JobLayerDigest(expected);
        ASSERT_EQ(handoff_run::Run({"compress", "-f", "-b", "16", features.string()}), 0);
    }
    mivra::test::LogListener log;
    ASSERT_TRUE(log.Open());
    mivra::test::MivraProcess mivra({}, {});
    ASSERT_TRUE(mivra.started());
    ASSERT_TRUE(log.WaitFor("Main window opened\r\n")) << log.Text();
    const std::string mailslot = mivra::test::WaitForBridgeMailslot(env_.runtimeDir(), std::chrono::seconds(10));
    ASSERT_FALSE(mailslot.empty()) << "Mivra opened no bridge mailslot with its main window";
    std::ofstream(data_ / "BridgeTarget.ini", std::ios::trunc)
        << "[AfterExport]\r\nEnabled=1\r\nProgramName=Mivra\r\nExecutablePath=" << MIVRA_PROGRAM_PATH
        << "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" << mailslot << "\r\n";

    StartEditor({});
    // Handed over through the mailslot; offscreen, the clipboard fails (the
    // hand-off's 1), which leaves a delivered export with a warning.
    EXPECT_EQ(RunExporter({"--supervise"}), 0);
    const fs::path run = RunFolder();
    ASSERT_TRUE(fs::exists(run / "result.txt")) << Evidence(run) << Boxes();
    const std::string job = (run / "job.odb").string();
    ASSERT_TRUE(log.WaitFor("Bridge import of '" + job + "'", std::chrono::seconds(180))) << log.Text();
    EXPECT_GT(mivra::test::BridgeImportedItems(log.Text(), job), 0) << log.Text();
    // What arrived is the job CADSTAR exported for the open design.
    EXPECT_TRUE(mivra::test::BoardArrived(log.Text(), env_.root() / "arrived", exported));
    EXPECT_TRUE(NoGuards());
    if (handoff_run::OnPath("compress")) {
        const fs::path member = run / "job.odb" / features.lexically_relative(job_);
        EXPECT_TRUE(fs::exists(member.string() + ".Z"));
        EXPECT_TRUE(fs::exists(member));
    }
}

}  // namespace cadstar_mivra_end_to_end_test
