// Driving the export dialog of the stand-in DipTrace: a whole export into the
// run's native folder, and the scenario table of what must stop it.
#include <gtest/gtest.h>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/ExportDialog.h"
#include "tests/diptraceexport/DipTraceTestTools.h"
#include "tests/support/BoardJob.h"

namespace diptrace_test {
namespace dialog_test {

class ExportDialogTest : public ::testing::Test {
protected:
    // Set before a test starts an export, so that the exporter finds the 8 s limit when it runs.
    ExportDialogTest() { environment_.SetVariable("MIVRA_TEST_DIPTRACE_EXPORT_LIMIT_MS", "8000"); }
    std::string NewOutputFolder() {
        // The data folder is created first, as the run folder is made inside it. "native" is just
        // named here and not created.
        fs::create_directories(diptrace_bridge::BridgeDataFolder());
        return (fs::path(diptrace_bridge::CreateRunFolder()) / "native").string();
    }
    std::string SharedLog() { return ReadText(fs::path(diptrace_bridge::BridgeDataFolder()) / "Logs" / "bridge.log"); }
    mivra::test::TestEnvironment environment_;
};

TEST_F(ExportDialogTest, ExportsIntoThePrivateFolder) {
    StandInDipTrace dipTrace(environment_);
    ASSERT_NE(dipTrace.pid(), 0u);
    const std::string output = NewOutputFolder();
    const std::string job =
        diptrace_bridge::RequestNativeExport(dipTrace.pid(), output, dipTrace.title(), false, false);
    EXPECT_EQ(job, (fs::path(output) / "pcb_odb").string());
    // The job DipTrace wrote for its board.
    const fs::path written = environment_.root() / "written-job";
    // The job's content depends on the board's path, so the expected job is generated for this
    // board instead of comparing with the fixture directly.
    ASSERT_TRUE(mivra::test::WriteJobForBoard(FixtureJob(), written, dipTrace.board().string()));
    // diff prints nothing when the trees are equal, and echo runs only if diff succeeded. The
    // exact output "same" therefore shows both that diff ran and that it found no difference.
    EXPECT_EQ(ShellOutput("diff -r '" + written.string() + "' '" + job + "' && echo same"), "same\n");
    const std::string log = SharedLog();
    EXPECT_NE(log.find("EXPORT MENU items=23"), std::string::npos);
    EXPECT_NE(log.find("NATIVE EXPORT Mentor 7.0; directory; no internal compression; zero offset; live editor state."),
              std::string::npos);
    EXPECT_NE(log.find("FOLDER selected unique private run: " + output), std::string::npos);
    // What the stand-in saw, in order: the command, both compression boxes
    // clicked once, the selection notices, Export, the folder and OK.
    const std::string seen = dipTrace.Log();
    const std::vector<std::string> order{
        "command odb++", "notify 1 control=", "click Compress Large Files", "click Make Zip Archive",
        "click Export",  "select " + output,  "click OK " + output,         "wrote "};
    size_t at = 0;
    for (const auto& step : order) {
        // Each search starts where the previous step was found, which checks the order as well as
        // the presence. A missing step leaves the position alone, so the steps after it are still
        // checked.
        size_t found = seen.find(step, at);
        EXPECT_NE(found, std::string::npos) << step << "\n" << seen;
        if (found != std::string::npos) at = found;
    }
}

TEST_F(ExportDialogTest, ChoicesAndBoxesAlreadyOff) {
    // The compression boxes start switched off, and the offset is one the exporter accepts, unlike
    // the two offset rows in the refusal table.
    StandInDipTrace dipTrace(environment_, {"compress-off", "offset-mm"});
    const std::string output = NewOutputFolder();
    // The two choices are turned on here, and the log then names CAM350 8.1 in place of Mentor
    // 7.0.
    diptrace_bridge::RequestNativeExport(dipTrace.pid(), output, dipTrace.title(), true, true);
    EXPECT_NE(SharedLog().find("NATIVE EXPORT CAM350 8.1;"), std::string::npos);
    // A click toggles the box, so clicking one that is already off would switch compression on.
    EXPECT_EQ(dipTrace.Log().find("click Compress"), std::string::npos);
}

TEST_F(ExportDialogTest, ScenarioRefusals) {
    struct Case {
        const char* scenario;
        const char* message;
    };
    // The exporter accepts a menu of 23 items, so 22 and 24 test one too few and one too many. The
    // early rows stop before a command is sent; later ones stop in the dialog, or after the export
    // has started.
    const Case cases[] = {
        {"second-editor", "More than one PCB window in the selected process."},
        {"menu-22", "DipTrace Export menu differs from the inspected build; no command sent."},
        {"menu-24", "DipTrace Export menu differs from the inspected build; no command sent."},
        {"no-separator", "DipTrace Export menu differs from the inspected build; no command sent."},
        {"odb-disabled", "Native ODB++ export is unavailable."},
        {"duplicate-combo", "Ambiguous native combo item."},
        {"offset-comma", "Non-zero or unrecognized native ODB++ offset; no export started."},
        {"offset-half", "Non-zero or unrecognized native ODB++ offset; no export started."},
        {"origin-checked", "Turn off Use Design Origin in native ODB++ settings before using the Bridge."},
        {"compress-stuck", "Cannot turn off native export compression."},
        {"warning-window",
         "DipTrace opened a warning or an unexpected dialog. No data was sent. Review the native dialog, close this "
         "PCB "
         "Layout instance normally, then run --recover."},
        {"error-message", "DipTrace reported a native export error; inspect its dialog. No data was sent."},
        {"two-jobs", "More than one native job was produced."},
        {"no-job", "Native export completed without a job in the new output directory."},
        {"tree-stuck", "The native folder dialog did not select the requested private output directory."},
        {"hang", "DipTrace did not respond to a checked UI request."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        StandInDipTrace dipTrace(environment_, {c.scenario}, {}, "toolhost_diptrace",
                                 std::string("DipTrace-") + c.scenario);
        const std::string output = NewOutputFolder();
        // Stays in place if nothing is thrown, so an export that wrongly goes through shows up as
        // "accepted" against the expected message.
        std::string message = "accepted";
        try {
            diptrace_bridge::RequestNativeExport(dipTrace.pid(), output, dipTrace.title(), false, false);
        } catch (const std::exception& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message);
        // Nothing was handed on to the export before the refusal, except
        // where DipTrace itself wrote.
        if (std::string(c.scenario) != "two-jobs") {
            EXPECT_FALSE(fs::exists(fs::path(output) / "pcb_odb"));
        }
    }
}

TEST_F(ExportDialogTest, OutputMustBeAPrivateRunFolder) {
    StandInDipTrace dipTrace(environment_);
    // Ends in a run folder and "native" like a valid output and exists on disk, so its location is
    // what must cause the refusal.
    const fs::path elsewhere = environment_.root() / "elsewhere" / "run" / "native";
    fs::create_directories(elsewhere);
    std::string message;
    try {
        diptrace_bridge::RequestNativeExport(dipTrace.pid(), elsewhere.string(), dipTrace.title(), false, false);
    } catch (const std::exception& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "Output is not in the current user's private Runs directory.");
    // The folder dialog was never confirmed with OK, so DipTrace was not told to write there.
    EXPECT_EQ(dipTrace.Log().find("click OK"), std::string::npos);
}

// Names run from the deepest folder upwards, the order in which the tree is checked from the
// selected entry to its parents. The list ends below the profile folder: for /home/u it includes
// "Local" and "AppData" but neither "u" nor "home".
TEST(ExpectedTreePathTest, NamesUpToTheProfileFolder) {
    EXPECT_EQ(diptrace_bridge::ExpectedTreePath("/home/u/AppData/Local/DipTraceOdbExport/Runs/{G}/native",
                                                "/home/u/AppData/Local"),
              (std::vector<std::string>{"native", "{G}", "Runs", "DipTraceOdbExport", "Local", "AppData"}));
}

}  // namespace dialog_test
}  // namespace diptrace_test
