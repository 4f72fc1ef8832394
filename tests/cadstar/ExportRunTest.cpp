// The CADSTAR exporter end to end against the CADSTAR stand-in: the launcher
// starts the supervisor, which runs the worker, the inspector and the
// validator as processes of their own, answers and cancels the stand-in's
// dialogs, and hands the job over; failures leave the guards and their
// records, which a recovery run clears.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "exporters/cadstar/RunFolder.h"
#include "tests/cadstar/CadstarRunSupport.h"

namespace cadstar_export_run_test {

namespace fs = std::filesystem;
using cadstar_run_support::WaitUntil;
using cadstar_test_support::ReadWhole;

class CadstarExportMainRoad : public cadstar_run_support::CadstarRunFixture {
protected:
    // Waits until the run of this test has ended: its supervisor is gone.
    bool WaitForSupervisorEnd() {
        return WaitUntil([&] {
            return !RunFolder().empty() &&
                   mivra::platform::ProcessesRunning((bin_ / "CadstarOdbExport").string()).empty();
        });
    }

    std::vector<std::string> RecordedArguments() const {
        std::string text = ReadWhole(env_.root() / "argv.record");
        std::vector<std::string> words;
        std::stringstream in(text);
        for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
        return words;
    }
};

class CadstarExportFailures : public CadstarExportMainRoad {};
class CadstarExportRecovery : public CadstarExportMainRoad {};

std::size_t RegularFiles(const fs::path& folder) {
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) ++count;
    return count;
}

TEST_F(CadstarExportMainRoad, LauncherSupervisorAndRolesExportAndHandOver) {
    handoff_run::XvfbDisplay display;
    if (display.Display().empty()) GTEST_SKIP() << "Xvfb is not installed: the hand-off needs a clipboard";
    env_.SetVariable("DISPLAY", display.Display());
    env_.SetVariable("QT_QPA_PLATFORM", "xcb");
    // The exporter leaves the features compressed, as CADSTAR may.
    const std::string features = ReadWhole(job_ / "steps/pcb/layers/top/features");
    if (handoff_run::OnPath("compress")) {
        ASSERT_EQ(handoff_run::Run({"compress", "-b", "16", (job_ / "steps/pcb/layers/top/features").string()}), 0);
    }
    StartEditor({"warning=1", "report=Warning: Pad stack simplified|Warning: ", "exporter-delay-ms=300"});

    ASSERT_EQ(RunExporter({}), 0) << "the launcher ends at once with 0";
    ASSERT_TRUE(WaitForSupervisorEnd());
    const fs::path run = RunFolder();
    ASSERT_FALSE(run.empty());
    ASSERT_TRUE(fs::exists(run / "result.txt")) << Evidence(run) << Boxes();
    const fs::path job = run / "job.odb";
    EXPECT_EQ(ReadWhole(run / "result.txt"), "Version=0.1.1\r\nExport=PASS\r\nFolder=" + job.string() +
                                                 "\r\nFiles=" + std::to_string(RegularFiles(job)) +
                                                 "\r\nHandoff=0\r\nImport=NOT OBSERVED\r\n");
    EXPECT_TRUE(NoGuards());
    EXPECT_EQ(Boxes(), "");

    // The files of each role.
    EXPECT_NE(ReadWhole(run / "capabilities.txt").find("\r\nFirstPad=1"), std::string::npos);
    EXPECT_EQ(ReadWhole(run / "pcb.txt"), pcb_.string());
    EXPECT_EQ(ReadWhole(run / "inspected-pcb.txt"), pcb_.string());
    EXPECT_EQ(ReadWhole(run / "source.before.pcb"), "CADSTAR PCB");
    EXPECT_EQ(ReadWhole(run / "saved.txt").rfind("SHA256=", 0), 0u);
    EXPECT_EQ(ReadWhole(run / "space-units.txt"), "20000");
    EXPECT_EQ(ReadWhole(run / "rules-result.txt").rfind("CONFIGURED_RULE_MINIMUM\r\nSHA256=", 0), 0u);
    for (const char* name : {"rules-finished", "returned", "worker-permitted", "export-permitted", "inspect-permitted"})
        EXPECT_TRUE(fs::exists(run / name)) << name;
    EXPECT_EQ(ReadWhole(run / "export-options-permitted"), "WARNING");
    EXPECT_EQ(ReadWhole(run / "foreground-helper.txt"), "NOT GRANTED");
    // Worker, inspector and validator were processes of their own.
    const std::string worker = ReadWhole(run / "worker-pid.txt");
    const std::string inspector = ReadWhole(run / "inspector-pid.txt");
    EXPECT_NE(worker, inspector);
    EXPECT_NE(ReadWhole(run / "guard-state.txt").find("\"WorkerPid\":" + worker + ","), std::string::npos);

    // The job: the compressed member decoded beside itself, listed with
    // both digests; every file listed by the check.
    EXPECT_EQ(ReadWhole(job / "steps/pcb/layers/top/features"), features);
    std::string normalized = ReadWhole(run / "normalized-files.tsv");
    if (handoff_run::OnPath("compress")) {
        EXPECT_NE(normalized.find("\r\nsteps/pcb/layers/top/features.Z\t"), std::string::npos) << normalized;
    }
    EXPECT_EQ(ReadWhole(run / "validated-count.txt"), std::to_string(RegularFiles(job)));

    // The dialogs: the warning answered once in the preflight, the options
    // cancelled, the report of warnings closed, the exporter's end seen.
    const std::string observation = ReadWhole(run / "observation.txt");
    for (const char* line : {"Dialog: Assignments\r\n",
                             "Pre-export Warning Yes/No acknowledged by user-authorized policy; body not classified\r\n",
                             "Preflight Cancel requested; wait for closed dialogs before full macro\r\n",
                             "Native export report: Warning: Pad stack simplified\r\n",
                             "Warning-only export report Close requested after successful native exit\r\n"}) {
        EXPECT_NE(observation.find(line), std::string::npos) << line << "\n" << observation;
    }
    EXPECT_NE(observation.find(" code=0\r\n"), std::string::npos) << observation;

    // The three macros, and what the stand-in ran.
    const std::string id = run.filename().string();
    EXPECT_EQ(ReadWhole(macros_ / ("Torvane_OPEN_" + id + ".mac")), "ODB++\r\n");
    EXPECT_EQ(ReadWhole(macros_ / ("Torvane_ODB_" + id + ".mac")).rfind("ODB++\r\nDialogBox MACROS_MESSAGE_BOX\r\n", 0),
              0u);
    EXPECT_NE(ReadWhole(macros_ / ("Torvane_DRC_" + id + ".mac")).find(run.string() + "/current-rules.drc"),
              std::string::npos);

    // The hand-off started the target with the job and the clearance.
    std::vector<std::string> words = RecordedArguments();
    ASSERT_GE(words.size(), 2u);
    EXPECT_NE(std::find(words.begin(), words.end(), "-open-odbpp:" + job.string()), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "-space:0.2mm"), words.end());
}

}  // namespace cadstar_export_run_test
