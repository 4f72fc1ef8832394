// Entering CNC mode with the G-code output dialog confirmed (the dialog is
// the test's): with "CNC Simulator" off the programs are written to the
// export folder under their process names and the window stays in CAM
// mode; the extra offset moves the exported programs only.  With the real
// dialog, the first export after a fresh start is written in the units the
// dialog shows.

#include <gtest/gtest.h>

#include "app/importers/DrillLayerSource.h"  // before Qt: its records name a field "slots"
// clang-format off
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
// clang-format on

#include "app/dialogs/TFormOutput.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WriterGlobals.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::pair<double, double> FirstHole(const std::string& program) {
    std::smatch m;
    if (!std::regex_search(program, m, std::regex(R"(G81 X(-?[0-9.]+) Y(-?[0-9.]+))"))) return {NAN, NAN};
    return {std::stod(m[1]), std::stod(m[2])};
}

// A started window (the settings file written first) whose one item is the
// drill layer of the KiCad-layout board, exporting "Board1 - <process>.GNC"
// into `folder` without going on into CNC mode.
std::unique_ptr<TFormCNC> StartWithDrillItem(const mivra::test::PrivateProgram& program, const std::string& settings,
                                             const std::filesystem::path& folder) {
    mivra::test::WriteFileBytes(program.settingsFile(), settings);
    SetProgramClosing(false);
    auto window = std::make_unique<TFormCNC>();
    window->show();
    QCoreApplication::processEvents();
    std::string error;
    auto source = OpenDrillLayerSource(mivra::test::TestDataPath("excellon/board-in-decimal.drl").string(), 0, &error);
    EXPECT_TRUE(source) << error;
    auto item = std::make_unique<CNCObj>();
    if (!source || !item->ImportDrill(std::move(source), false, 0, 0) || !AddObjectToTable(item.get())) return nullptr;
    item.release();
    mivra::test::ExportProgramsInto(folder);
    return window;
}

TEST(CncExport, ConfirmedExportWithoutSimulatorWritesTheProgramsAndStaysInCamMode) {
    mivra::test::PrivateProgram program;
    const std::filesystem::path folder = program.folder / "export";
    auto window = StartWithDrillItem(program, "[SettingsVRKE]\r\nDNRT=1\r\n", folder);
    ASSERT_TRUE(window);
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

// The program's G-code export hook with its dialog driven as the operator
// would: the units read, another chosen when asked, "Export".
struct DrivenExportDialog {
    std::vector<std::string> unitsShown;
    std::string unitsChosen;  // "" keeps what the dialog shows

    bool operator()(QWidget* owner, GCodeExportRequest& request) {
        QTimer::singleShot(0, [this] {
            QWidget* form = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == "FormOutput" && widget->isVisible()) form = widget;
            if (!form) return;
            auto* units = form->findChild<QComboBox*>("TntComboBoxUnits");
            unitsShown.push_back(units->currentText().toStdString());
            const QByteArray pictures = qgetenv("MIVRA_SCREENSHOT_DIR");
            if (!pictures.isEmpty())
                form->grab().save(QString::fromLocal8Bit(pictures) +
                                  QString("/export-dialog-%1.png").arg(unitsShown.size()));
            if (!unitsChosen.empty()) units->setCurrentText(QString::fromStdString(unitsChosen));
            form->findChild<QPushButton*>("ButtonExport")->click();
        });
        return RunGCodeExportDialog(owner, request);
    }
};

TEST(CncExport, TheFirstExportAfterAFreshStartWritesTheUnitsTheDialogShows) {
    mivra::test::PrivateProgram program;
    const std::filesystem::path folder = program.folder / "export";
    // Millimetres on the screen; the file says nothing of the G-code units.
    auto window = StartWithDrillItem(program, "[SettingsVRKE]\r\nDNRT=1\r\nUnits[mm]=1\r\n", folder);
    ASSERT_TRUE(window);
    DrivenExportDialog dialog;
    JobDialogs().gcodeExport = std::ref(dialog);
    const std::filesystem::path drill = folder / "Board1 - Drill (Top).GNC";
    auto exportWith = [&](const std::string& units) {
        dialog.unitsChosen = units;
        window->findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        return mivra::test::ReadFileBytes(drill);
    };
    const std::string first = exportWith("");
    const std::string second = exportWith("G20 [in]");
    JobDialogs() = JobDialogHooks{};
    // The changed job is not saved on closing (a screen would ask).
    ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
        return ProjectDialogHooks::No;
    };
    window->close();
    window.reset();
    ResetProjectDialogs();
    SetProgramClosing(false);
    ResetWriterGlobals();

    ASSERT_EQ(dialog.unitsShown.size(), 2u);
    EXPECT_EQ(dialog.unitsShown[0], "G21 [mm]");
    const std::regex units(R"(\b(G2[01])\b)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first, m, units)) << first.substr(0, 800);
    EXPECT_EQ(m[1].str(), "G21") << "the dialog showed \"G21 [mm]\"";
    ASSERT_TRUE(std::regex_search(second, m, units)) << second.substr(0, 800);
    EXPECT_EQ(m[1].str(), "G20");
    const auto mm = FirstHole(first), inch = FirstHole(second);
    EXPECT_NEAR(mm.first, inch.first * 25.4, 0.001);

    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the programs were not interpreted";
    // rs274 reads both programs at the same places (its moves in inches).
    const std::filesystem::path table = program.folder / "tools.tbl";
    {
        std::ofstream out(table);
        for (int t = 0; t <= 99; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
    }
    mivra::test::ReferenceRun runs[2];
    const std::string texts[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        const std::filesystem::path file = program.folder / ("program" + std::to_string(i) + ".ngc");
        mivra::test::WriteFileBytes(file, texts[i]);
        ASSERT_TRUE(mivra::test::RunRs274(rs274, file.string(), &runs[i], table.string()));
        EXPECT_FALSE(runs[i].refused) << runs[i].error;
    }
    ASSERT_EQ(runs[0].moves.size(), runs[1].moves.size());
    ASSERT_GT(runs[0].moves.size(), 70u);
    for (size_t i = 0; i < runs[0].moves.size(); ++i) {
        const mivra::test::ReferenceMove &a = runs[0].moves[i], &b = runs[1].moves[i];
        const double tolerance = a.tolerance + b.tolerance;
        EXPECT_EQ(a.kind, b.kind) << "move " << i;
        EXPECT_NEAR(a.x, b.x, tolerance) << "move " << i;
        EXPECT_NEAR(a.y, b.y, tolerance) << "move " << i;
        EXPECT_NEAR(a.z, b.z, tolerance) << "move " << i;
    }
}

}  // namespace
