// The run-time estimate reads the machine as the settings file describes
// it: every kinematics setting and the resolution change the estimate as
// the program's moves, read by rs274, and those kinematics say; the depth
// limiter the estimate models is the one the programs are written with,
// off whatever the file holds.

#include <gtest/gtest.h>

#include "tests/mainwindow/CncWindow.h"  // first: the drill records before Qt
// clang-format off
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>
// clang-format on

#include "app/dialogs/TFormSetup.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/SettingsDialogHook.h"
#include "app/writers/WriterGlobals.h"
#include "tests/mainwindow/RunTimeModel.h"

namespace {

using mivra::test::ModelKinematics;
using mivra::test::ModelRunTime;
using mivra::test::ModelRunTimeOf;

// Runs rs274 once for a reference list of moves, then for each case times those moves with the
// case's kinematics and compares the result with what TGCode estimates after loading the same
// settings from a file.
TEST(RunTimeEstimateSettings, EachMachineSettingChangesTheEstimateAsTheMovesAndKinematicsSay) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: no reading of the program's moves to compare with";
    mivra::test::ReferenceRun reference;
    {
        // The inner scope ends this private program before the cases create their own; only
        // `reference`, declared outside, lives on.
        mivra::test::PrivateProgram program;
        const auto file = program.env.root() / "estimate.ngc";
        mivra::test::WriteFileBytes(file, mivra::test::kRunTimeProgram);
        ASSERT_TRUE(mivra::test::RunRs274(rs274, file.string(), &reference));
        ASSERT_FALSE(reference.refused) << reference.error;
        ASSERT_GT(reference.moves.size(), 15u);
    }
    const ModelKinematics defaults;
    // Baseline for the check in the loop that a case really changes the time.
    const double defaultSeconds = ModelRunTimeOf(reference.moves, defaults, mivra::test::kRunTimeProgramFeed).seconds;
    // `settings` and `kinematics` state the same machine twice and must be changed together. The
    // kinematics run in the order resolution, acceleration, top speed, start speed, and a setting
    // missing from the text keeps 10000, 3'800'000, 40'000 or 3'000. The depth limiter row lowers
    // Accel as well, because every row but the first must shift the time; its expected value takes
    // no account of the limiter.
    struct Case {
        const char* name;
        const char* settings;
        ModelKinematics kinematics;
    } cases[] = {
        {"the defaults", "", defaults},
        {"resolution", "[SettingsVRKE]\r\nMachineResolution[DPI]=2540\r\n", {2540, 3'800'000, 40'000, 3'000}},
        {"acceleration", "[KinematicsVRKE]\r\nAccel=400000\r\n", {10000, 400'000, 40'000, 3'000}},
        {"rapid speed", "[KinematicsVRKE]\r\nMaxSPS=12000\r\n", {10000, 3'800'000, 12'000, 3'000}},
        {"start speed", "[KinematicsVRKE]\r\nStartSPS=900\r\n", {10000, 3'800'000, 40'000, 900}},
        {"all four",
         "[SettingsVRKE]\r\nMachineResolution[DPI]=5000\r\n[KinematicsVRKE]\r\nAccel=1500000\r\nMaxSPS=30000\r\n"
         "StartSPS=2000\r\n",
         {5000, 1'500'000, 30'000, 2'000}},
        {"a depth limiter in the file",
         "[SettingsVRKE]\r\nDepthLimiter=1\r\n[KinematicsVRKE]\r\nAccel=900000\r\n",
         {10000, 900'000, 40'000, 3'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new private program for each case, so that no setting carries over from the case
        // before. The file has to be written before LoadProgramMainSettings reads it, and the
        // settings loaded before TGCode interprets the text.
        mivra::test::PrivateProgram program;
        mivra::test::WriteFileBytes(program.settingsFile(), c.settings);
        LoadProgramMainSettings();
        const ModelRunTime expected = ModelRunTimeOf(reference.moves, c.kinematics, mivra::test::kRunTimeProgramFeed);
        // Each changed setting moves the time by more than the comparison
        // below allows.
        if (std::string(c.name) != "the defaults") {
            // The ratio counts in both directions: with a default of 100 s, a case must come out
            // below 99 s or above 101 s.
            EXPECT_GT(std::fabs(expected.seconds / defaultSeconds - 1), 0.01);
        }
        TGCode loaded;
        ASSERT_TRUE(loaded.InterpretText(mivra::test::kRunTimeProgram));
        ASSERT_TRUE(loaded.EstimateValid()) << "\"RunTimeInfo\" on: estimated at the load";
        const RunTimeTotals& t = loaded.Totals();
        // The tolerance is relative, so 100 s may differ by 1e-7 s: room for rounding only, not
        // for a different motion model.
        EXPECT_NEAR(t.seconds, expected.seconds, expected.seconds * 1e-9);
        EXPECT_NEAR(t.plungeLength, expected.plungeInches, 1e-9);
        EXPECT_EQ(t.plungeCount, expected.plunges);
    }
}

// The third case has no RunTimeInfo line at all and expects the estimate to be on, which pins the
// default.
TEST(RunTimeEstimateSettings, RunTimeInfoOffLeavesALoadWithoutEstimate) {
    for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
             {"RunTimeInfo=0\r\n", false}, {"RunTimeInfo=1\r\n", true}, {"", true}}) {
        SCOPED_TRACE(text);
        mivra::test::PrivateProgram program;
        mivra::test::WriteFileBytes(program.settingsFile(), "[SettingsVRKE]\r\n" + text);
        // Starts from the opposite value, so the test passes only if loading the settings really
        // writes the flag, also when the file leaves it out.
        GCodeLoadSettings().runTimeInfo = !on;
        LoadProgramMainSettings();
        TGCode loaded;
        ASSERT_TRUE(loaded.InterpretText(mivra::test::kRunTimeProgram));
        EXPECT_EQ(loaded.EstimateValid(), on);
    }
}

// The editor's "Run time info" balloon times the program with the machine
// of the settings file the window started with.
TEST(RunTimeEstimateSettings, TheBalloonTimesTheProgramWithTheSettingsFilesMachine) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: no reading of the program's moves to compare with";
    mivra::test::CncWindow w(
        "[SettingsVRKE]\r\nDNRT=1\r\nMachineResolution[DPI]=2540\r\n[KinematicsVRKE]\r\nAccel=400000\r\n"
        "MaxSPS=12000\r\nStartSPS=900\r\n");
    const auto file = w.program.env.root() / "estimate.ngc";
    mivra::test::WriteFileBytes(file, mivra::test::kRunTimeProgram);
    mivra::test::ReferenceRun reference;
    ASSERT_TRUE(mivra::test::RunRs274(rs274, file.string(), &reference));
    ASSERT_FALSE(reference.refused) << reference.error;
    // Whole seconds, because the balloon's text is searched for a whole number. The four values
    // repeat the settings text given to the window above.
    const long seconds = std::lround(
        ModelRunTimeOf(reference.moves, {2540, 400'000, 12'000, 900}, mivra::test::kRunTimeProgramFeed).seconds);
    const long withDefaults =
        std::lround(ModelRunTimeOf(reference.moves, {}, mivra::test::kRunTimeProgramFeed).seconds);
    // After rounding, two machines could give the same number, and the search below would then
    // prove nothing.
    ASSERT_NE(seconds, withDefaults) << "the file's machine must time the program otherwise";
    w.window->MemoG->setPlainText(QString::fromLatin1(mivra::test::kRunTimeProgram));
    QAction* runTime = w.window->findChild<QAction*>("Runtimeinfo1");
    ASSERT_NE(runTime, nullptr) << "the editor menu's entry";
    runTime->trigger();
    const std::string shown = w.window->LastRunTimeInfo();
    // The opening bracket and the "s)" keep a longer number from matching: "(12s)" is not found in
    // "(112s)".
    EXPECT_NE(shown.find("(" + std::to_string(seconds) + "s)"), std::string::npos)
        << shown << " / " << seconds << " s (" << withDefaults << " s with the default machine)";
}

// Switching "Show run time" off in Setup reaches the estimate at once: a
// program loaded afterwards is not estimated until asked.
TEST(RunTimeEstimateSettings, SetupsRunTimeSwitchReachesTheEstimate) {
    // Declared before the window, so it is destroyed after it and puts the writer globals back
    // even when an ASSERT leaves the test early.
    struct WritersBack {
        GCodeWriterGlobals writers = WriterGlobals;
        ~WritersBack() { WriterGlobals = writers; }
    } writersBack;
    mivra::test::CncWindow w;
    ASSERT_TRUE(GCodeLoadSettings().runTimeInfo);
    bool found = false;
    // Stands in for the interactive dialog: it clears the box and accepts without waiting for a
    // user. A missing box is only noted in `found`, since ASSERT macros cannot be used in a lambda
    // that returns a value.
    SetSettingsDialogRunner([&found](QWidget* owner) {
        TFormSetup dialog(owner, ProgramMainSettings());
        auto* box = dialog.findChild<QCheckBox*>("TntCheckBoxShowRunTime_VRKE");
        found = box != nullptr;
        if (box) box->setChecked(false);
        dialog.done(QDialog::Accepted);
        return SettingsDialogOutcome{};
    });
    w.button("TntSpeedButtonSetup")->click();
    // The runner holds a reference to the local `found`, so it is removed before any ASSERT below
    // can end the test.
    SetSettingsDialogRunner(nullptr);
    ASSERT_TRUE(found) << "the Setup dialog's run-time switch";
    ASSERT_FALSE(ProgramMainSettings().runTimeInfo);
    TGCode loaded;
    ASSERT_TRUE(loaded.InterpretText(mivra::test::kRunTimeProgram));
    EXPECT_FALSE(loaded.EstimateValid());
}

}  // namespace
