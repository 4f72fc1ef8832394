// The dialog route against the stand-in editor's dialogs: a whole run (the
// controls it sets, the prompts it answers, the profile restored byte for
// byte, the job checked) and its refusals.
#include <gtest/gtest.h>

#include "exporters/pads/DialogExport.h"
#include "tests/padsexport/PadsTestSupport.h"

namespace padsexport_test {

namespace {

// Every test gets a private root holding a state folder, a design below boards and a fixture job.
// Each call of Export makes a new run folder and leaves its path in run_, so checks after a call
// look at the latest run.
class PadsDialogRoute : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = std::make_unique<PadsStateScope>(env_.root() / "state");
        design_ = env_.root() / "boards" / "Board.pcb";
        mivra::test::WriteFileInFolders(design_, "design");
        WriteSetupFiles(design_);
        WritePadsJob(env_.root() / "fixture-job");
    }

    // Entries in changes are laid over the defaults: a known key such as design is replaced, while
    // a new one such as hang_control is added.
    std::map<std::string, std::string> Scenario(std::map<std::string, std::string> changes = {}) {
        std::map<std::string, std::string> scenario{{"design", design_.string()},
                                                    {"job", (env_.root() / "fixture-job").string()},
                                                    {"config", (design_.parent_path() / "Config").string()},
                                                    {"ui_record", (env_.root() / "record.txt").string()}};
        for (auto& [key, value] : changes) scenario[key] = value;
        return scenario;
    }

    // Gives an empty string for a finished export and the exception's text for a refusal, so one
    // comparison covers both outcomes. The result is filled only when nothing was thrown.
    std::string Export(const std::map<std::string, std::string>& changes, pads_export::NativeExportResult* result = nullptr,
                       bool review = false) {
        // Refusals calls this in a loop on one fixture. A record or guard left by the call before
        // would be taken for the work of this one.
        fs::remove(env_.root() / "record.txt");
        fs::remove(env_.root() / "state/pending.txt");
        run_ = pads_export::CreateRunFolder();
        // The request has to lie in the run folder before the export starts, so it is written
        // between CreateRunFolder and the export.
        if (changes.count("cancelled")) mivra::test::WriteFileBytes(fs::path(run_) / "cancel-requested.txt", "x\n");
        StandinLayout layout(env_, Scenario(changes));
        if (!layout.Ready()) return "stand-in not ready";
        try {
            pads_export::NativeExportResult exported = pads_export::ExportThroughDialog(0, review);
            if (result) *result = exported;
            return "";
        } catch (const std::exception& failure) {
            return failure.what();
        }
    }

    // A missing record reads as an empty string, which the tests take to mean that no control was
    // clicked or written.
    std::string Record() {
        std::error_code error;
        return fs::exists(env_.root() / "record.txt", error) ? ReadText(env_.root() / "record.txt") : std::string();
    }

    mivra::test::TestEnvironment env_;
    // Declared after env_, so it is destroyed before the environment whose root it uses.
    std::unique_ptr<PadsStateScope> state_;
    fs::path design_;
    std::string run_;
};

}  // namespace

TEST_F(PadsDialogRoute, WholeRunSetsTheDialogAndRestoresTheProfile) {
    pads_export::NativeExportResult result;
    // One box already has its wanted state (1085 checked): it gets no click.
    ASSERT_EQ(Export({{"check_1085", "1"}, {"check_1008", "0"}, {"minimised", "1"}}, &result), "");
    EXPECT_EQ(result.jobPath, run_ + "/native/job.odb");
    EXPECT_EQ(result.copperLayers, 2);
    EXPECT_EQ(result.componentCount, 2);
    // The whole record is compared, which fixes order and count as well as content. Control 1 is
    // clicked twice, once after the first group and once after the three texts. Control 1008
    // starts unchecked and, like 1085, is absent.
    EXPECT_EQ(Record(), "CLICK 1118\nCLICK 1096\nCLICK 1032\nCLICK 1046\nCLICK 1031\nCLICK 1134\nCLICK 1\n"
                        "CLICK 1069\nCLICK 1033\nCLICK 1095\nCLICK 1081\nCLICK 1107\n"
                        "SETTEXT 1062 " + run_ + "/native\nSETTEXT 1061 job.odb\nSETTEXT 1060 " + run_ +
                        "/native-logs\nCLICK 1\n");
    const fs::path config = design_.parent_path() / "Config";
    // The configured profile has its original bytes again, while the run's native-profile.eocf
    // holds the same text plus a line end. Together they show that the rewrite was kept as
    // evidence and then undone.
    EXPECT_EQ(ReadText(config / "ODBSetup.eocf"), kReviewedProfile);
    EXPECT_EQ(ReadText(fs::path(run_) / "profile-backup/ODBSetup.eocf"), kReviewedProfile);
    EXPECT_EQ(ReadText(fs::path(run_) / "native-profile.eocf"), kReviewedProfile + "\n") << "the editor's rewrite";
    EXPECT_TRUE(fs::exists(fs::path(run_) / "gui-settings-restored.txt"));
    EXPECT_FALSE(fs::exists(fs::path(run_) / "gui-settings-pending.txt"));
    // The guard still names the run after a successful export, so removing it is left to the
    // caller.
    EXPECT_EQ(ReadText(env_.root() / "state/pending.txt"), run_);
}

TEST_F(PadsDialogRoute, Refusals) {
    const struct {
        const char* name;
        std::map<std::string, std::string> changes;
        std::string expected;
        bool touched;  // a control was clicked or written
    } cases[] = {
        {"combo differs", {{"combo_1013", "Pins"}}, "Native ODB++ dialog differs from reviewed profile; no handoff.", false},
        {"no combo selection", {{"combo_1110", "-"}}, "No native option selected.", false},
        {"indeterminate box", {{"check_1069", "2"}}, "Unknown checkbox state.", true},
        {"path cut by the edit", {{"edit_limit", "10"}}, "Native path readback mismatch.", true},
        {"second Save prompt", {{"second_save_prompt", "1"}}, "Repeated native Save prompt.", true},
        {"warnings of another log", {{"completion", "Process completed with warnings. See log file C:\\other\\ODBPPOut.txt"}},
         "Unexpected native message: Process completed with warnings. See log file C:\\other\\ODBPPOut.txt", true},
        {"error in the log", {{"log_text", "ERROR: no board\\nProcess Completed at 1\\n"}},
         "Native exporter reported errors; no handoff.", true},
        {"cancelled by the launcher", {{"cancelled", "1"}}, "Export cancelled by launcher timeout; no handoff.", false},
        {"control not answering", {{"hang_control", "1013"}},
         "Native control stopped responding; output retained, no handoff.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Export(c.changes), c.expected);
        // Only whether the record is empty is compared. A differing combo stops the run before any
        // click, but an indeterminate box is met after other controls were changed.
        EXPECT_EQ(!Record().empty(), c.touched) << Record();
        // This holds for the untouched cases too, so the marker is written before the first
        // control is changed.
        EXPECT_TRUE(fs::exists(fs::path(run_) / "gui-settings-pending.txt")) << "settings wait for a reviewed restore";
    }
}

TEST_F(PadsDialogRoute, ProfileAndTargetChecksComeFirst) {
    // The profile keeps its heading but lists no layers below it.
    mivra::test::WriteFileBytes(design_.parent_path() / "Config" / "ODBSetup.eocf", ".LAYERS_TO_EXPORT\n");
    EXPECT_EQ(Export({}), "No reviewed native fabrication stackup in ODBSetup.eocf. Run and review native ODB++ setup first.");
    // Export removed any earlier guard, so its absence shows that this refusal came before the
    // guard was written.
    EXPECT_FALSE(fs::exists(env_.root() / "state/pending.txt"));
    // A good profile is put back first, otherwise the next calls would stop at the profile again.
    // The version in the next case differs from the accepted one only by a trailing space.
    WriteSetupFiles(design_);
    EXPECT_EQ(Export({{"version", "2604.141804089 "}}),
              "Native export is supported only for PADS Pro Essentials 2604 Update 1.");
    // The active design listed twice through another spelling of its folder
    // is still one design.
    EXPECT_EQ(Export({{"recent", (env_.root() / "boards" / ".." / "boards" / "Board.pcb").string()}}), "");
    // This path contains the full path of the real board and still does not count as the same
    // design.
    EXPECT_EQ(Export({{"design", (env_.root() / "boards" / "Board.pcb.bak").string()}}),
              "Cannot uniquely identify the active saved PCB by full path; no export attempted.");
}

}  // namespace padsexport_test
