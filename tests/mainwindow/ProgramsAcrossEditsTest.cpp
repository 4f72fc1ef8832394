// A two-copper board with drill holes and an outline of lines and arcs,
// exported through the window and the real output dialog, then again
// after what an operator does between two exports: the Insulation tool
// dialog confirmed unchanged, with another diameter, with another feed; a
// save, quit and reopen; Setup's G-code units.  rs274's reading of the
// programs is the reference: holes, outline and copper stay where the
// first export put them, and the units are the ones chosen.

#include "app/importers/DrillLayerSource.h"  // before Qt: its records name a field "slots"
#include "app/importers/LayerImport.h"
// clang-format off
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
// clang-format on

#include "app/core/ProgramClosing.h"
#include "app/core/ToolKey.h"
#include "app/dialogs/TFormInsulation.h"
#include "app/dialogs/TFormOutput.h"
#include "app/dialogs/TFormSetup.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/SettingsDialogHook.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/writers/WriterGlobals.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/InsulationToolEdit.h"
#include "tests/mainwindow/JobPrograms.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ConfirmInsulationDialog;
using mivra::test::FirstDifference;
using mivra::test::InsulationEdit;
using mivra::test::OnceShown;

namespace fs = std::filesystem;
using Programs = std::map<std::string, std::string>;

// The board: KiCad 6 copper of both sides and its drill file, inside an
// outline with rounded corners and a half-round notch.
LayerImportRequest ArcsBoardRequest() {
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    request.bottomCopper = mivra::test::TestDataPath("excellon/board-B_Cu.gbr").string();
    request.mechanical1 = mivra::test::TestDataPath("mainwindow/arcs-outline/board-Edge_Cuts.gbr").string();
    request.drills[0] = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();
    return request;
}

// The output dialog as the operator meets it: `choose` may change it, then
// "Export" is pressed.  The units it showed are kept.
struct OutputDialogDriver {
    std::vector<std::string> unitsShown;
    std::function<void(QWidget&)> choose;
    bool cancel = false;

    void Install() {
        JobDialogs().gcodeExport = [this](QWidget* owner, GCodeExportRequest& request) {
            OnceShown("FormOutput", [this](QWidget& form) {
                unitsShown.push_back(form.findChild<QComboBox*>("TntComboBoxUnits")->currentText().toStdString());
                if (choose) choose(form);
                form.findChild<QPushButton*>(cancel ? "ButtonCancel" : "ButtonExport")->click();
            });
            return RunGCodeExportDialog(owner, request);
        };
    }
};

// A main window of a private program that may be closed and started again
// on the same program folder (a quit and a restart).
struct RestartableWindow {
    mivra::test::PrivateProgram program;
    std::unique_ptr<TFormCNC> window;
    std::vector<std::string> errors;

    explicit RestartableWindow(const std::string& settings) {
        mivra::test::WriteFileBytes(program.settingsFile(), "[SettingsVRKE]\r\nDNRT=1\r\n" + settings);
        ProjectDialogs().showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::No;
        };
        JobDialogs().exportError = [this](QWidget*, const std::string& text) { errors.push_back(text); };
        Start();
    }
    ~RestartableWindow() {
        Quit();
        JobDialogs() = JobDialogHooks{};
        ResetProjectDialogs();
        ResetWriterGlobals();
    }
    void Start() {
        SetProgramClosing(false);
        window = std::make_unique<TFormCNC>();
        window->resize(1280, 900);
        window->show();
        QCoreApplication::processEvents();
        mivra::test::ExportProgramsInto(folder());
    }
    void Quit() {
        if (!window) return;
        window->close();
        window.reset();
        SetProgramClosing(false);
    }
    fs::path folder() const { return program.folder / "export"; }

    // The programs written on pressing the CNC button, by file name; the
    // folder is emptied afterwards.
    Programs Export() {
        window->findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        Programs programs;
        if (!fs::is_directory(folder())) return programs;
        for (const auto& entry : fs::directory_iterator(folder())) {
            programs[entry.path().filename().string()] = mivra::test::ReadFileBytes(entry.path());
            fs::remove(entry.path());
        }
        return programs;
    }
};

// ---- rs274's reading -----------------------------------------------------------------

struct Reader {
    std::string rs274 = mivra::test::FindRs274();
    fs::path table;
    explicit Reader(const fs::path& folder) : table(folder / "tools.tbl") {
        std::ofstream out(table);
        for (int t = 0; t <= 99; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
    }
    // The moves of a program, in inches.
    std::vector<mivra::test::ReferenceMove> Moves(const std::string& text, const std::string& name) const {
        const fs::path file = table.parent_path() / "program.ngc";
        mivra::test::WriteFileBytes(file, text);
        mivra::test::ReferenceRun run;
        EXPECT_TRUE(mivra::test::RunRs274(rs274, file.string(), &run, table.string())) << name;
        EXPECT_FALSE(run.refused) << name << ": " << run.error;
        return run.moves;
    }
};

// The places a program works at: the XY of every feed and arc end, in
// inches.
std::vector<std::pair<double, double>> WorkPoints(const std::vector<mivra::test::ReferenceMove>& moves) {
    std::vector<std::pair<double, double>> points;
    for (const auto& move : moves)
        if (move.kind != 'T') points.emplace_back(move.x, move.y);
    return points;
}

struct Box {
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    void Add(double x, double y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
};

Box BoxOf(const std::vector<std::pair<double, double>>& points) {
    Box box;
    for (const auto& [x, y] : points) box.Add(x, y);
    return box;
}

bool Named(const std::string& file, const char* what) {
    return file.find(what) != std::string::npos;
}

void ExpectSamePoints(const std::vector<std::pair<double, double>>& a, const std::vector<std::pair<double, double>>& b,
                      const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    double worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = std::hypot(a[i].first - b[i].first, a[i].second - b[i].second);
        if (d > worst) worst = d, at = i;
    }
    EXPECT_LT(worst * 25.4, 0.002) << what << ": point " << at << " moved by " << worst * 25.4 << " mm, from ("
                                   << a[at].first * 25.4 << ", " << a[at].second * 25.4 << ") mm";
}

// Every edit in the Insulation tool dialog, and OK alone, leaves the holes
// and the outline where the first export put them and the copper where
// it was: the isolation of an unchanged tool is the same, that of a new
// diameter grows around the same copper.  The edits follow one another in
// one window, each export compared with the first.
TEST(ProgramsAcrossEdits, TheInsulationToolDialogNeverMovesTheBoard) {
    RestartableWindow w("Units[mm]=1\r\n");
    Reader reader(w.program.folder);
    if (reader.rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the programs cannot be read";
    InstallDrillLayerReaders();
    LayerImportRequest request = ArcsBoardRequest();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    joblayer::WaitUntilIdle();
    OutputDialogDriver dialog;
    dialog.Install();
    const Programs first = w.Export();
    ASSERT_GE(first.size(), 4u) << "drill, cut and both sides' isolation";
    std::map<std::string, std::vector<std::pair<double, double>>> firstPoints;
    for (const auto& [name, text] : first) firstPoints[name] = WorkPoints(reader.Moves(text, name));
    double diameterMm = GetToolStores().job.slots.tool[0].Diameter * 25.4;

    const InsulationEdit edits[] = {
        {"OK unchanged", 0, 0},
        {"a diameter 0.1 mm larger", 0.1, 0},
        {"a feed 1 mm/s faster", 0, 1},
        {"OK unchanged again", 0, 0},
    };
    for (const InsulationEdit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const ToolRecord before = GetToolStores().job.slots.tool[0];
        ConfirmInsulationDialog(*w.window, edit);
        const ToolRecord after = GetToolStores().job.slots.tool[0];
        if (edit.diameterStepMm != 0) {
            ASSERT_NEAR((after.Diameter - before.Diameter) * 25.4, edit.diameterStepMm, 0.001) << "the edit took";
        }
        if (edit.feedStep != 0) {
            ASSERT_NE(after.FeedRate, before.FeedRate) << "the edit took";
        }
        const double grownMm = after.Diameter * 25.4 - diameterMm;
        const Programs now = w.Export();
        ASSERT_EQ(now.size(), first.size());
        for (const auto& [name, text] : now) {
            ASSERT_TRUE(firstPoints.count(name)) << name;
            const auto points = WorkPoints(reader.Moves(text, name));
            if (!Named(name, "Insulation") || std::abs(grownMm) < 1e-9) {
                ExpectSamePoints(firstPoints[name], points, name);
                continue;
            }
            // The isolation goes round the same copper: its box keeps its
            // centre and grows by the change of the diameter.
            // The paths are traced on the layer's raster: one dot either way.
            const double dotMm = 25.4 / MainSettings::kRasterDpi;
            const Box a = BoxOf(firstPoints[name]), b = BoxOf(points);
            EXPECT_NEAR((a.minX + a.maxX) * 12.7, (b.minX + b.maxX) * 12.7, dotMm) << name;
            EXPECT_NEAR((a.minY + a.maxY) * 12.7, (b.minY + b.maxY) * 12.7, dotMm) << name;
            EXPECT_NEAR((b.maxX - b.minX - a.maxX + a.minX) * 25.4, grownMm, dotMm) << name;
            EXPECT_NEAR((b.maxY - b.minY - a.maxY + a.minY) * 25.4, grownMm, dotMm) << name;
        }
    }
    EXPECT_TRUE(w.errors.empty()) << w.errors.front();
}

// Twice the signed area of the polygon through a program's work points
// (inches squared): its sign is the cut's direction round the outline.
double SignedArea(const std::vector<std::pair<double, double>>& points) {
    double area = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& [x0, y0] = points[i];
        const auto& [x1, y1] = points[(i + 1) % points.size()];
        area += x0 * y1 - x1 * y0;
    }
    return area;
}

// Save, quit, start again, open, export: every program says what it said,
// but for the date; the outline cut runs the same way from the same start.
TEST(ProgramsAcrossEdits, SaveQuitAndReopenChangeNothingAProgramSays) {
    RestartableWindow w("Units[mm]=1\r\n");
    Reader reader(w.program.folder);
    InstallDrillLayerReaders();  // as the program does at its start
    LayerImportRequest request = ArcsBoardRequest();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    joblayer::WaitUntilIdle();
    // A tool given in millimetres: its inches are no short decimal.
    const double nowMm = GetToolStores().job.slots.tool[0].Diameter * 25.4;
    ConfirmInsulationDialog(*w.window, {"a 0.25 mm tool", std::abs(nowMm - 0.25) > 1e-9 ? 0.25 - nowMm : 0.05, 0});
    OutputDialogDriver dialog;
    dialog.Install();
    const Programs before = w.Export();
    ASSERT_GE(before.size(), 4u) << "drill, cut and both sides' isolation";
    const std::string project = (w.program.folder / "board.MVJ").string();
    ASSERT_TRUE(w.window->SaveProjectAs(project));
    w.Quit();
    w.Start();
    dialog.Install();
    ASSERT_TRUE(w.window->LoadProject(project, project, false, false));
    joblayer::WaitUntilIdle();
    const Programs after = w.Export();
    EXPECT_TRUE(w.errors.empty()) << w.errors.front();
    ASSERT_EQ(before.size(), after.size());
    int cuts = 0;
    for (const auto& [name, program] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(FirstDifference(mivra::test::WithoutCreationTime(program),
                                  mivra::test::WithoutCreationTime(after.at(name))),
                  "")
            << name;
        if (!Named(name, "Cut") || reader.rs274.empty()) continue;
        ++cuts;
        const auto a = WorkPoints(reader.Moves(program, name)), b = WorkPoints(reader.Moves(after.at(name), name));
        ASSERT_FALSE(a.empty() || b.empty()) << name;
        EXPECT_GT(SignedArea(a) * SignedArea(b), 0) << name << ": the cut runs the other way round";
        EXPECT_NEAR(a.front().first * 25.4, b.front().first * 25.4, 0.002) << name << ": another start";
        EXPECT_NEAR(a.front().second * 25.4, b.front().second * 25.4, 0.002) << name << ": another start";
    }
    if (reader.rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the cut's direction was not read";
    EXPECT_GT(cuts, 0);
}

// The units the program says it is in: "G20" or "G21", the first found.
std::string ProgramUnits(const std::string& program) {
    static const std::regex units(R"(\b(G2[01])\b)");
    std::smatch m;
    return std::regex_search(program, m, units) ? m[1].str() : std::string();
}

// The real Setup dialog over the window: `act` on it, then OK.
void WithSetupDialog(TFormCNC& window, const std::function<void(TFormSetup&)>& act) {
    SetSettingsDialogRunner([&act](QWidget* owner) {
        TFormSetup dialog(owner, ProgramMainSettings());
        act(dialog);
        dialog.done(QDialog::Accepted);
        return SettingsDialogOutcome{};
    });
    window.findChild<QToolButton*>("TntSpeedButtonSetup")->click();
    QCoreApplication::processEvents();
    SetSettingsDialogRunner(nullptr);
}

// Millimetres on the screen, inches chosen in Setup for the programs: the
// export dialog shows "G20 [in]", every program is written in G20 with
// inch values (rs274 reads them where the same job's G21 programs are),
// and Setup still shows inch afterwards.
TEST(ProgramsAcrossEdits, SetupsGCodeUnitsAreTheUnitsWrittenAndShown) {
    RestartableWindow w("Units[mm]=1\r\n");
    Reader reader(w.program.folder);
    LayerImportRequest request = ArcsBoardRequest();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    joblayer::WaitUntilIdle();
    WithSetupDialog(*w.window, [](TFormSetup& setup) {
        auto* units = setup.findChild<QComboBox*>("TntComboBoxGCodeUnits_VRKE");
        ASSERT_NE(units, nullptr);
        units->setCurrentIndex(units->findText("inch"));
    });
    OutputDialogDriver dialog;
    dialog.Install();
    const Programs inch = w.Export();
    ASSERT_EQ(dialog.unitsShown.size(), 1u);
    EXPECT_EQ(dialog.unitsShown[0], "G20 [in]");
    ASSERT_GE(inch.size(), 4u);
    for (const auto& [name, program] : inch) EXPECT_EQ(ProgramUnits(program), "G20") << name;
    std::string shown;
    WithSetupDialog(*w.window, [&shown](TFormSetup& setup) {
        shown = setup.findChild<QComboBox*>("TntComboBoxGCodeUnits_VRKE")->currentText().toStdString();
    });
    EXPECT_EQ(shown, "inch") << "Setup shows the units chosen";

    // The same job in millimetres, chosen in the dialog.
    dialog.choose = [](QWidget& form) {
        auto* units = form.findChild<QComboBox*>("TntComboBoxUnits");
        units->setCurrentIndex(units->findText("G21 [mm]"));
    };
    const Programs mm = w.Export();
    ASSERT_EQ(mm.size(), inch.size());
    for (const auto& [name, program] : mm) EXPECT_EQ(ProgramUnits(program), "G21") << name;
    EXPECT_TRUE(w.errors.empty()) << w.errors.front();
    if (reader.rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the coordinates were not read";
    for (const auto& [name, program] : inch) {
        ASSERT_TRUE(mm.count(name)) << name;
        const auto a = reader.Moves(program, name), b = reader.Moves(mm.at(name), name);
        ASSERT_EQ(a.size(), b.size()) << name;
        ASSERT_GT(a.size(), 3u) << name;
        double worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max({worst, std::abs(a[i].x - b[i].x), std::abs(a[i].y - b[i].y), std::abs(a[i].z - b[i].z)});
        EXPECT_LT(worst * 25.4, 0.003) << name << ": the inch program's values are not inches";
    }
}

// Cancel in the export dialog stays in the design view.
TEST(ProgramsAcrossEdits, CancelInTheExportDialogStaysInTheDesignView) {
    RestartableWindow w("");
    LayerImportRequest request = ArcsBoardRequest();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    joblayer::WaitUntilIdle();
    OutputDialogDriver dialog;
    dialog.cancel = true;
    dialog.Install();
    const Programs written = w.Export();
    EXPECT_EQ(dialog.unitsShown.size(), 1u) << "the dialog was shown";
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(w.window->CncMode());
    EXPECT_FALSE(w.window->findChild<QToolButton*>("TntSpeedButtonCNCMachine")->isChecked());
    EXPECT_TRUE(w.window->PanelTools_L->isVisible()) << "the design view's tools";
}

// A saved job, then New Project and another board: its programs take no
// name of the old job, and the window names no file.
TEST(ProgramsAcrossEdits, NewProjectStartsWithoutTheOldJobsName) {
    RestartableWindow w("");
    LayerImportRequest request = ArcsBoardRequest();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    joblayer::WaitUntilIdle();
    const std::string project = (w.program.folder / "old-board.MVJ").string();
    ProjectDialogs().chooseFile = [&project](QWidget*, const std::string&, bool, const std::string&,
                                             const std::string&) { return project; };
    ASSERT_TRUE(w.window->SaveProjectAsDialog());
    ASSERT_EQ(w.window->CurrentProjectPath(), project);
    w.window->findChild<QAction*>("NewProject1")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.window->CurrentProjectPath(), "");
    EXPECT_EQ(w.window->windowTitle().indexOf("old-board"), -1) << w.window->windowTitle().toStdString();
    request = ArcsBoardRequest();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    joblayer::WaitUntilIdle();
    OutputDialogDriver dialog;
    dialog.choose = [](QWidget& form) {
        auto* useName = form.findChild<QCheckBox*>("CheckBoxUseCurrentProjectName");
        if (!useName->isChecked()) useName->click();
    };
    dialog.Install();
    const Programs written = w.Export();
    ASSERT_FALSE(written.empty());
    for (const auto& [name, program] : written) EXPECT_EQ(name.find("old-board"), std::string::npos) << name;
}

// The layer tree's tip of every imported layer names the file the user
// chose, before and after a save and reopen, never the program's copy.
TEST(ProgramsAcrossEdits, TheLayerTreesTipNamesTheUsersFile) {
    RestartableWindow w("");
    InstallDrillLayerReaders();
    LayerImportRequest request = ArcsBoardRequest();
    const std::vector<std::string> chosen = {request.topCopper, request.bottomCopper, request.mechanical1,
                                             request.drills[0]};
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    joblayer::WaitUntilIdle();
    auto tips = [&w] {
        std::vector<std::string> found;
        auto* tree = w.window->findChild<QTreeWidget*>("TreeViewObjects");
        for (int side = 0; tree && side < tree->topLevelItemCount(); ++side)
            for (int i = 0; i < tree->topLevelItem(side)->childCount(); ++i)
                found.push_back(tree->topLevelItem(side)->child(i)->toolTip(0).toStdString());
        std::sort(found.begin(), found.end());
        return found;
    };
    std::vector<std::string> expected = chosen;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tips(), expected);
    const std::string project = (w.program.folder / "tips.MVJ").string();
    ASSERT_TRUE(w.window->SaveProjectAs(project));
    ASSERT_TRUE(w.window->ResetProject(false));
    ASSERT_TRUE(w.window->LoadProject(project, project, false, false));
    joblayer::WaitUntilIdle();
    EXPECT_EQ(tips(), expected) << "after a reopen";
    // Saved again from the reopened copies, and opened once more.
    const std::string again = (w.program.folder / "tips-again.MVJ").string();
    ASSERT_TRUE(w.window->SaveProjectAs(again));
    ASSERT_TRUE(w.window->ResetProject(false));
    ASSERT_TRUE(w.window->LoadProject(again, again, false, false));
    joblayer::WaitUntilIdle();
    EXPECT_EQ(tips(), expected) << "after a second save and reopen";
}

}  // namespace
