// Entering CNC mode with the G-code output dialog confirmed (the dialog is
// the test's): with "CNC Simulator" off the programs are written to the
// export folder under their process names and the window stays in CAM
// mode; the extra offset moves the exported programs only.

#include <gtest/gtest.h>

#include "app/importers/DrillLayerSource.h"  // before Qt: its records name a field "slots"
// clang-format off
#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
// clang-format on

#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WriterGlobals.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::pair<double, double> FirstHole(const std::string& program) {
    std::smatch m;
    if (!std::regex_search(program, m, std::regex(R"(G81 X(-?[0-9.]+) Y(-?[0-9.]+))"))) return {NAN, NAN};
    return {std::stod(m[1]), std::stod(m[2])};
}

TEST(CncExport, ConfirmedExportWithoutSimulatorWritesTheProgramsAndStaysInCamMode) {
    mivra::test::PrivateProgram program;
    mivra::test::WriteFileBytes(program.settingsFile(), "[SettingsVRKE]\r\nDNRT=1\r\n");
    SetProgramClosing(false);
    auto window = std::make_unique<TFormCNC>();
    window->show();
    QCoreApplication::processEvents();

    std::string error;
    auto source = OpenDrillLayerSource(mivra::test::TestDataPath("excellon/board-in-decimal.drl").string(), 0, &error);
    ASSERT_TRUE(source) << error;
    auto item = std::make_unique<CNCObj>();
    ASSERT_TRUE(item->ImportDrill(std::move(source), false, 0, 0));
    ASSERT_TRUE(AddObjectToTable(item.get()));
    item.release();

    const std::filesystem::path folder = program.folder / "export";
    std::filesystem::create_directories(folder);
    MainSettings& s = ProgramMainSettings();
    s.gcodeExportPath = folder.string();
    s.gcodeExportName = "Board1";
    s.gcodeExportExt = "GNC";
    s.gcodeExportSimulator = false;
    s.gcodeExportOpenFolder = false;
    WriterGlobals.Programs.MarkingDrill = true;
    int asked = 0;
    JobDialogs().gcodeExport = [&](QWidget*, GCodeExportRequest& request) {
        ++asked;
        request.offsetXInch = 0.5;
        request.offsetYInch = 0.25;
        return true;
    };
    std::vector<std::string> boxes;
    JobDialogs().exportError = [&](QWidget*, const std::string& text) { boxes.push_back(text); };

    window->findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    JobDialogs() = JobDialogHooks{};
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(window->CncMode());
    EXPECT_FALSE(window->findChild<QToolButton*>("TntSpeedButtonCNCMachine")->isChecked());

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"Board1 - Drill (Top).GNC", "Board1 - Marking Drill (Top).GNC"}));

    // The exported drill program lies 0.5 in right of the program kept.
    const std::string exported = mivra::test::ReadFileBytes(folder / "Board1 - Drill (Top).GNC");
    const std::string* kept = window->Programs().Text(kProcessDrillTop);
    ASSERT_NE(kept, nullptr);
    const auto a = FirstHole(exported), b = FirstHole(*kept);
    EXPECT_NEAR(a.first - b.first, 0.5, 1e-4) << exported.substr(0, 2000);
    EXPECT_NEAR(std::abs(a.second - b.second), 0.25, 1e-4);
    EXPECT_EQ(WriterGlobals.Output.GlobalShiftX, 0);

    const std::string rs274 = mivra::test::FindRs274();
    if (!rs274.empty()) {
        const std::filesystem::path table = program.folder / "tools.tbl";
        {
            std::ofstream out(table);
            for (int t = 0; t <= 99; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
        }
        for (const std::string& name : names) {
            mivra::test::ReferenceRun run;
            ASSERT_TRUE(mivra::test::RunRs274(rs274, (folder / name).string(), &run, table.string()));
            EXPECT_FALSE(run.refused) << name << ": " << run.error;
        }
    }
    window->close();
    window.reset();
    SetProgramClosing(false);
    WriterGlobals.Programs.MarkingDrill = false;
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the programs were not interpreted";
}

}  // namespace
