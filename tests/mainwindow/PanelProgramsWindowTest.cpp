// A two-copper, drilled 80 x 60 mm board with arcs in its outline,
// panelised 2 x 2 through the menu and the Panelization dialog with its
// defaults, exported as CNC mode writes it, the programs read by rs274:
// the drill program holds every hole of every copy at its grid place plus
// the six fiducial holes on the frame round the copies, each drill size
// its own tool number, no tool visited twice, the line numbers without
// gaps; the cut contours of the copies do not meet; the main Undo names
// the step.  A panel the desk cannot hold is refused before it is made.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include "app/importers/DrillReaders.h"
#include "app/importers/LayerImport.h"
// clang-format off
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>
// clang-format on

#include "app/core/ToolKey.h"
#include "app/dialogs/PanelizationSettings.h"
#include "app/dialogs/TFormCloning.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/JobDump.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::BoardHole;
using mivra::test::Plunge;
using mivra::test::ReadShownLength;
using mivra::test::ShownLength;

// The dialog's default fiducial hole, and the generated target mark's size.
constexpr double kFiducialHoleInch = 0.0394;
constexpr double kPanelMarkInch = 0.1;

// A started window whose CNC-mode export goes to its own folder; error
// boxes are collected.
struct PanelExportWindow {
    mivra::test::ShownWindow shown;
    TFormCNC& w = *shown.window;
    fs::path folder = shown.program.folder / "export";
    std::vector<std::string> errors;
    explicit PanelExportWindow(const std::string& settings = "")
        : shown("[SettingsVRKE]\r\nDNRT=1\r\nSDE=1\r\n" + settings) {
        InstallDrillLayerReaders();
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
        ProgramMainSettings().centerPanel = true;
        // The marking-drill and entry-point programs are written too.
        GetToolStores().job.cut.drillEnabled = true;
        mivra::test::ExportProgramsInto(folder);
        JobDialogs().gcodeExport = [](QWidget*, GCodeExportRequest&) { return true; };
        ProjectDialogs().showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        SetPanelizationDialogRunner(&RunPanelizationDialog);
    }
    ~PanelExportWindow() {
        SetPanelizationDialogRunner({});
        JobDialogs() = JobDialogHooks{};
        ResetProjectDialogs();
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
    }
    // The drill tool table confirmed after an edit: the project's hole
    // sizes get machine numbers 1, 2, ... in the order of size.
    void NumberTheDrillTools() { mivra::test::NumberTheDrillTools(w); }
    // The programs written on entering CNC mode, by file name.
    std::map<std::string, std::string> Export() { return mivra::test::ExportOnEnteringCncMode(w, folder); }
};

// What the dialog showed and did, driven through its controls while the
// menu's modal run is open.
struct DialogRun {
    double pitchX = 0, pitchY = 0;  // "Offset X", "Offset Y" (inches)
    bool applied = false;
    std::string label;
};

DialogRun PanelThroughTheMenu(TFormCNC& w) {
    DialogRun run;
    QTimer::singleShot(0, [&run] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<TFormCloning*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            dialog->findChild<QTabWidget*>("TntPageControlMode")->setCurrentIndex(1);  // "Number of copies"
            run.label = dialog->TntLabelInfo1->text().toStdString();
            run.pitchX = ReadShownLength(dialog->EditOffsetX->text());
            run.pitchY = ReadShownLength(dialog->EditOffsetY->text());
            dialog->findChild<QToolButton*>("TntSpeedButtonApply")->click();
            run.applied = dialog->applications == 1;
            dialog->findChild<QToolButton*>("TntSpeedButtonCancel")->click();
        }
    });
    w.findChild<QAction*>("Panelization1")->trigger();
    return run;
}

std::string ProgramNamed(const std::map<std::string, std::string>& programs, const std::string& name) {
    auto found = programs.find("Board1 - " + name + ".GNC");
    return found == programs.end() ? std::string() : found->second;
}

// The N numbers of a program, in order.
std::vector<long> LineNumbers(const std::string& program) {
    std::vector<long> numbers;
    static const std::regex number(R"((?:^|\n)N([0-9]+))");
    for (std::sregex_iterator m(program.begin(), program.end(), number), end; m != end; ++m)
        numbers.push_back(std::stol((*m)[1]));
    return numbers;
}

TEST(PanelPrograms, ATwoByTwoPanelWithTheDialogsDefaultsDrillsEveryCopyOnItsGridPlace) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs cannot be read";
    const std::vector<BoardHole> fixture = mivra::test::PanelBoardHoles();
    ASSERT_EQ(fixture.size(), 33u);

    // The single board: its drill program places the fixture's holes by one
    // shift, file to machine.
    double shiftX = 0, shiftY = 0;
    std::vector<Plunge> single, singleMarking, singleEntries;
    std::string singleNames;
    {
        PanelExportWindow p;
        ASSERT_TRUE(mivra::test::ImportPanelBoard(p.w));
        p.NumberTheDrillTools();
        const auto programs = p.Export();
        const std::string drill = ProgramNamed(programs, "Drill (Top)");
        ASSERT_FALSE(drill.empty()) << programs.size();
        single = mivra::test::Plunges(rs274, drill, p.shown.program.folder);
        ASSERT_EQ(single.size(), fixture.size());
        for (const auto& [name, program] : programs) singleNames += name + "; ";
        singleMarking =
            mivra::test::Plunges(rs274, ProgramNamed(programs, "Marking Drill (Top)"), p.shown.program.folder);
        singleEntries =
            mivra::test::Plunges(rs274, ProgramNamed(programs, "Drill EP (Bottom)"), p.shown.program.folder);
        ASSERT_TRUE(mivra::test::ShiftOfHoles(fixture, single, shiftX, shiftY));
    }

    PanelExportWindow p;
    ASSERT_TRUE(mivra::test::ImportPanelBoard(p.w));
    p.NumberTheDrillTools();
    p.w.SelectAll2Click();
    const int before = ObjectCount;
    const DialogRun run = PanelThroughTheMenu(p.w);
    ASSERT_EQ(run.label, "2 x 2 = 4 (" + std::to_string(4 * before) + ")");
    ASSERT_TRUE(run.applied) << (p.errors.empty() ? std::string("no box") : p.errors.front());
    EXPECT_TRUE(p.errors.empty()) << p.errors.front();
    const double pitchX = run.pitchX, pitchY = run.pitchY;
    // The outline as drawn (its 0.1 mm line) and the default gap of 0.15 inch.
    EXPECT_NEAR(pitchX, (80.1 / 25.4) + 0.15, 0.004);
    EXPECT_NEAR(pitchY, (60.1 / 25.4) + 0.15, 0.004);
    const std::string undo = p.w.findChild<QAction*>("Undo1")->text().toStdString();
    EXPECT_NE(undo.find("Clone"), std::string::npos) << "the main Undo names the step: " << undo;
    EXPECT_NE(undo.find("[1]"), std::string::npos) << undo;

    const auto programs = p.Export();
    const std::string drill = ProgramNamed(programs, "Drill (Top)");
    ASSERT_FALSE(drill.empty());
    const std::vector<Plunge> panel = mivra::test::Plunges(rs274, drill, p.shown.program.folder);
    EXPECT_EQ(panel.size(), 4 * fixture.size() + 6) << "every copy's holes and the six fiducial holes";

    // The grid: the copies' holes are the fixture's moved by one shift and
    // the dialog's pitch, right or left and up or down.
    const mivra::test::GridMatch grid = mivra::test::MatchGrid(fixture, panel, 2, 2, pitchX, pitchY);
    EXPECT_TRUE(grid.found) << "no placement of the 2 x 2 grid at the shown pitch holds the holes";
    EXPECT_EQ(grid.matched, 4 * fixture.size());

    // "Center panel" (on by default) puts the panel on the middle of the
    // machine's travel (the desk without its margins): the box of every
    // plunge, whose corners are fiducial holes round the copies.
    {
        const MainSettings& desk = ProgramMainSettings();
        const double travelX = desk.deskWidthIn - desk.deskMarginLeftIn - desk.deskMarginRightIn;
        const double travelY = desk.deskHeightIn - desk.deskMarginBottomIn - desk.deskMarginTopIn;
        mivra::test::PanelBoxInch box{1e9, 1e9, -1e9, -1e9};
        for (const Plunge& h : panel)
            box = {std::min(box.x0, h.x), std::min(box.y0, h.y), std::max(box.x1, h.x), std::max(box.y1, h.y)};
        EXPECT_NEAR((box.x0 + box.x1) / 2, travelX / 2, 0.002);
        EXPECT_NEAR((box.y0 + box.y1) / 2, travelY / 2, 0.002);
    }

    // One tool number per drill size, each tool visited once (a plunge no
    // copy holds is a fiducial hole).
    std::map<int, std::set<long>> sizesOfTool;
    std::map<long, std::set<int>> toolsOfSize;
    std::vector<int> visits;
    for (const Plunge& h : panel) {
        const double d = grid.diameters[static_cast<size_t>(&h - panel.data())];
        const long size = std::lround((d > 0 ? d : kFiducialHoleInch) * 1e4);
        sizesOfTool[h.tool].insert(size);
        toolsOfSize[size].insert(h.tool);
        if (visits.empty() || visits.back() != h.tool) visits.push_back(h.tool);
    }
    for (const auto& [tool, sizes] : sizesOfTool) EXPECT_EQ(sizes.size(), 1u) << "T" << tool << " drills two sizes";
    for (const auto& [size, tools] : toolsOfSize) EXPECT_EQ(tools.size(), 1u) << size * 1e-4 << " in";
    EXPECT_EQ(toolsOfSize.size(), 7u) << "the board's six sizes and the fiducial holes' own";
    EXPECT_EQ(std::set<int>(visits.begin(), visits.end()).size(), visits.size()) << "a tool visited twice";

    // The marking-drill program spots every hole the drill program drills;
    // the entry-point program drills every copy's cut entries.
    ASSERT_EQ(singleMarking.size(), fixture.size()) << singleNames;
    EXPECT_EQ(mivra::test::Plunges(rs274, ProgramNamed(programs, "Marking Drill (Top)"), p.shown.program.folder).size(),
              panel.size());
    ASSERT_FALSE(singleEntries.empty()) << singleNames;
    EXPECT_EQ(mivra::test::Plunges(rs274, ProgramNamed(programs, "Drill EP (Bottom)"), p.shown.program.folder).size(),
              4 * singleEntries.size());

    // Every program of the set: the N numbers run on without gaps.
    for (const auto& [name, program] : programs) {
        const std::vector<long> numbers = LineNumbers(program);
        for (size_t i = 1; i < numbers.size(); ++i)
            if (numbers[i] - numbers[i - 1] != numbers[1] - numbers[0]) {
                ADD_FAILURE() << name << ": N" << numbers[i] << " after N" << numbers[i - 1];
                break;
            }
    }

    // The copies' outline cuts: four contours, none meeting another.
    const std::string cut = ProgramNamed(programs, "Cut (Bottom)");
    ASSERT_FALSE(cut.empty()) << [&] {
        std::string names;
        for (const auto& [name, program] : programs) names += name + "; ";
        return names;
    }();
    const std::vector<mivra::test::PanelBoxInch> contours =
        mivra::test::CutContourBoxes(rs274, cut, p.shown.program.folder);
    EXPECT_EQ(contours.size(), 4u);
    for (size_t i = 0; i < contours.size(); ++i)
        for (size_t j = i + 1; j < contours.size(); ++j)
            EXPECT_FALSE(mivra::test::BoxesMeet(contours[i], contours[j])) << "contours " << i << " and " << j;
    // They lie on the grid: their corners a pitch apart, one in each cell
    // (the bottom side's program is mirrored, so only their places among
    // themselves are compared).
    mivra::test::PanelBoxInch all{1e9, 1e9, -1e9, -1e9};
    for (const mivra::test::PanelBoxInch& c : contours)
        all = {std::min(all.x0, c.x0), std::min(all.y0, c.y0), std::max(all.x1, c.x1), std::max(all.y1, c.y1)};
    std::set<std::pair<long, long>> occupied;
    for (const mivra::test::PanelBoxInch& c : contours) {
        const double i = (c.x0 - all.x0) / pitchX, j = (c.y0 - all.y0) / pitchY;
        EXPECT_NEAR(i, std::round(i), 0.002 / pitchX) << "a contour off the grid";
        EXPECT_NEAR(j, std::round(j), 0.002 / pitchY) << "a contour off the grid";
        occupied.insert({std::lround(i), std::lround(j)});
    }
    EXPECT_EQ(occupied, (std::set<std::pair<long, long>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));

    // Where the copies and the frame lie (a grid not found failed above).
    if (!grid.found) return;
    // "Center panel" (on by default) puts the cells' middle on the middle of
    // the machine's travel (the desk without its margins).
    const MainSettings& settings = ProgramMainSettings();
    const double travelX = settings.deskWidthIn - settings.deskMarginLeftIn - settings.deskMarginRightIn;
    const double travelY = settings.deskHeightIn - settings.deskMarginBottomIn - settings.deskMarginTopIn;
    const mivra::test::PanelBoxInch cells = mivra::test::CellsBox(grid, 2, 2, pitchX, pitchY);
    EXPECT_NEAR((cells.x0 + cells.x1) / 2, travelX / 2, 0.002);
    EXPECT_NEAR((cells.y0 + cells.y1) / 2, travelY / 2, 0.002);

    // The six fiducial holes: 0.1 inch outside the cells' box, at its
    // corners and the middles of its left and right edges.
    std::vector<Plunge> rest = grid.unmatched;
    EXPECT_EQ(rest.size(), 6u);
    const double m = 0.1;
    const double l = cells.x0 - m, r = cells.x1 + m, b = cells.y0 - m, t = cells.y1 + m;
    for (const std::pair<double, double>& at :
         {std::pair{l, (b + t) / 2}, {r, (b + t) / 2}, {l, b}, {l, t}, {r, b}, {r, t}})
        EXPECT_EQ(std::count_if(rest.begin(), rest.end(),
                                [&](const Plunge& h) { return std::hypot(h.x - at.first, h.y - at.second) < 0.01; }),
                  1)
            << "fiducial hole at " << at.first * 25.4 << ", " << at.second * 25.4 << " mm";
}

// The desk and the panel of one generated case.
struct GeneratedPanelCase {
    int countA = 1, countB = 1;
    double gap = 0;                        // inches, both directions
    double deskWidth = 0, deskHeight = 0;  // the machine's travel, inches
    bool centre = false;
};

std::string CaseText(const GeneratedPanelCase& c) {
    char text[200];
    std::snprintf(text, sizeof text, "%d x %d, gap %.3f in, desk %.2f x %.2f in, centre %d", c.countA, c.countB, c.gap,
                  c.deskWidth, c.deskHeight, c.centre ? 1 : 0);
    return text;
}

// The panel as the test lays it out: cell (0, 0) the source's outline box
// (board inches), the cells a pitch apart right and down unless only the
// other way stays on the desk, or centred; the frame's holes 0.1 inch
// outside the cells, its 0.1-inch marks as far out.  `fits` and the
// placement of cell (0, 0)'s holes (tx, ty from the files' frame) and the
// step signs.
struct ModelPanel {
    bool fits = false;
    double margin = 0;  // the least room to a desk edge (inches, negative beyond)
    double tx = 0, ty = 0;
    double stepA = 0, stepB = 0;
};

ModelPanel ModelOf(const GeneratedPanelCase& c, double pitchA, double pitchB, double shiftX, double shiftY) {
    const mivra::test::PanelBoxInch o = mivra::test::PanelBoardOutline();
    const double w = o.x1 - o.x0, h = o.y1 - o.y0;
    const double frame = 0.1 + kPanelMarkInch / 2;  // the marks reach farthest
    const double spanA = (c.countA - 1) * pitchA + w + 2 * frame, spanB = (c.countB - 1) * pitchB + h + 2 * frame;
    ModelPanel m;
    m.stepA = pitchA, m.stepB = -pitchB;
    double left, bottom;  // of the frame
    if (c.centre) {
        left = (c.deskWidth - spanA) / 2, bottom = (c.deskHeight - spanB) / 2;
    } else {
        const double sx = o.x0 + shiftX, sy = o.y0 + shiftY;  // the source's outline corner on the machine
        auto fitsAlong = [](double from, double span, double limit) { return from >= 0 && from + span <= limit; };
        left = sx - frame;
        if (!fitsAlong(left, spanA, c.deskWidth) && fitsAlong(sx + w + frame - spanA, spanA, c.deskWidth))
            left = sx + w + frame - spanA, m.stepA = -pitchA;
        bottom = sy + h + frame - spanB;
        if (!fitsAlong(bottom, spanB, c.deskHeight) && fitsAlong(sy - frame, spanB, c.deskHeight))
            bottom = sy - frame, m.stepB = pitchB;
    }
    m.margin = std::min({left, bottom, c.deskWidth - left - spanA, c.deskHeight - bottom - spanB});
    m.fits = m.margin >= 0;
    // Cell (0, 0), the source, within the grid.
    const double cellX = left + frame + (m.stepA < 0 ? (c.countA - 1) * pitchA : 0);
    const double cellY = bottom + frame + (m.stepB < 0 ? (c.countB - 1) * pitchB : 0);
    m.tx = cellX - o.x0, m.ty = cellY - o.y0;
    return m;
}

TEST(PanelPrograms, GeneratedPanelsDrillEveryCopyOrAreRefusedBeforeTheyAreMade) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs cannot be read";
    const std::vector<BoardHole> fixture = mivra::test::PanelBoardHoles();
    std::mt19937 random(20261219);
    auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
    int made = 0, refused = 0;
    for (int n = 0; n < 32; ++n) {
        GeneratedPanelCase c;
        c.countA = std::uniform_int_distribution<int>(1, 6)(random);
        c.countB = std::uniform_int_distribution<int>(1, 6)(random);
        c.gap = uniform(0, 0.5);
        c.deskWidth = uniform(6, 36);
        c.deskHeight = uniform(4, 28);
        c.centre = random() % 2 == 0;
        SCOPED_TRACE(CaseText(c));
        char desk[128];
        std::snprintf(desk, sizeof desk, "DeskWidth[in]=%.4f\r\nDeskHeight[in]=%.4f\r\n", c.deskWidth, c.deskHeight);
        PanelExportWindow p(desk);
        ASSERT_TRUE(mivra::test::ImportPanelBoard(p.w));
        // The single board where the import put it: the shift from the files.
        p.w.BuildProgramsForCncMode();
        const std::string* drill = p.w.Programs().Text(kProcessDrillTop);
        ASSERT_NE(drill, nullptr);
        double shiftX = 0, shiftY = 0;
        ASSERT_TRUE(mivra::test::ShiftOfHoles(fixture, mivra::test::Plunges(rs274, *drill, p.shown.program.folder),
                                              shiftX, shiftY));

        p.w.SelectAll2Click();
        const int items = ObjectCount, steps = UndoStepCount();
        double pitchA = 0, pitchB = 0;
        {
            TFormCloning dialog(&p.w);
            dialog.show();
            dialog.TntPageControlMode->setCurrentIndex(1);
            dialog.EditNx->setText(QString::number(c.countA));
            dialog.EditNy->setText(QString::number(c.countB));
            dialog.EditDistanceX->setText(ShownLength(c.gap));
            dialog.EditDistanceY->setText(ShownLength(c.gap));
            dialog.TntCheckBoxCenterPanel->setChecked(c.centre);
            pitchA = ReadShownLength(dialog.EditOffsetX->text());
            pitchB = ReadShownLength(dialog.EditOffsetY->text());
            dialog.TntSpeedButtonApply->click();
            const ModelPanel m = ModelOf(c, pitchA, pitchB, shiftX, shiftY);
            if (std::abs(m.margin) < 0.01) continue;  // too near a desk edge to say
            if (!m.fits) {
                ++refused;
                EXPECT_EQ(dialog.applications, 0);
                EXPECT_EQ(p.errors.size(), 1u) << "the user is told";
                EXPECT_EQ(ObjectCount, items) << "nothing was made";
                EXPECT_EQ(UndoStepCount(), steps) << "no step was recorded";
                continue;
            }
            ++made;
            ASSERT_EQ(dialog.applications, 1) << (p.errors.empty() ? "" : p.errors.front());
            dialog.TntSpeedButtonCancel->click();
            p.w.BuildProgramsForCncMode();
            drill = p.w.Programs().Text(kProcessDrillTop);
            ASSERT_NE(drill, nullptr);
            const std::vector<Plunge> panel = mivra::test::Plunges(rs274, *drill, p.shown.program.folder);
            EXPECT_EQ(panel.size(), c.countA * c.countB * fixture.size() + 6);
            // Cell (i, j) at the model's place: the grid from its lowest, leftmost cell.
            const double lowA = m.tx + std::min(0.0, (c.countA - 1) * m.stepA);
            const double lowB = m.ty + std::min(0.0, (c.countB - 1) * m.stepB);
            const mivra::test::GridMatch grid =
                mivra::test::MatchGridAt(fixture, panel, c.countA, c.countB, pitchA, pitchB, lowA, lowB, 0.004);
            EXPECT_TRUE(grid.found) << "copies off the model's grid, " << grid.matched << " of "
                                    << c.countA * c.countB * fixture.size() << " holes there";
            EXPECT_EQ(grid.unmatched.size(), 6u) << "the fiducial holes";
            // No two copies overlap: neighbours a pitch apart, at least a board and the gap.
            const mivra::test::PanelBoxInch o = mivra::test::PanelBoardOutline();
            EXPECT_GE(pitchA, o.x1 - o.x0 + c.gap - 0.002);
            EXPECT_GE(pitchB, o.y1 - o.y0 + c.gap - 0.002);
        }
    }
    RecordProperty("made", made);
    RecordProperty("refused", refused);
    EXPECT_GT(made, 8);
    EXPECT_GT(refused, 4);
}

// The object table in order: each item's file, kind, depth and place (in
// hundredths of a dot).
std::vector<std::string> TableOrder() {
    std::vector<std::string> rows;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        char place[96];
        std::snprintf(place, sizeof place, " kind %d depth %d at (%.0f, %.0f)", LayerKindNumber(item->kind),
                      item->depth, std::round(item->x * 100), std::round(item->y * 100));
        rows.push_back(fs::path(item->userFileName).filename().string() + place);
    }
    return rows;
}

// A 2 x 2 panel made with the dialog's defaults (its copies a new group,
// the fiducials another), saved, opened again and exported: the table has
// its order again, every group its members (as places in the table) and
// every program says what it said but for its date.
TEST(PanelPrograms, SaveAndReopenOfAGroupedPanelChangeNeitherTheTableNorAProgram) {
    PanelExportWindow p;
    ASSERT_TRUE(mivra::test::ImportPanelBoard(p.w));
    p.w.SelectAll2Click();
    ASSERT_TRUE(PanelThroughTheMenu(p.w).applied) << (p.errors.empty() ? std::string("no box") : p.errors.front());
    ASSERT_FALSE(RegisteredGroups().empty()) << "the dialog's defaults make a group";
    const std::vector<std::string> order = TableOrder();
    const mivra::test::JobDumpOptions asLoaded{false, false, false, false};
    const std::string groups = mivra::test::DumpGroups(asLoaded);
    auto exportAndEmpty = [&p] {
        auto programs = p.Export();
        for (const auto& entry : fs::directory_iterator(p.folder)) fs::remove(entry.path());
        return programs;
    };
    const auto before = exportAndEmpty();
    ASSERT_FALSE(ProgramNamed(before, "Insulation (Top)").empty()) << before.size();
    ASSERT_FALSE(ProgramNamed(before, "Drill (Top)").empty()) << before.size();

    const std::string project = (p.shown.program.folder / "panel.MVJ").string();
    ASSERT_TRUE(p.w.SaveProjectAs(project));
    ASSERT_TRUE(p.w.ResetProject(false));
    ASSERT_EQ(ObjectCount, 0);
    ASSERT_TRUE(p.w.LoadProject(project, project, false, false));
    joblayer::WaitUntilIdle();
    EXPECT_EQ(TableOrder(), order);
    EXPECT_EQ(mivra::test::DumpGroups(asLoaded), groups);
    const auto after = exportAndEmpty();
    EXPECT_TRUE(p.errors.empty()) << p.errors.front();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, program] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_TRUE(mivra::test::WithoutCreationTime(program) == mivra::test::WithoutCreationTime(after.at(name)))
            << name << " differs";
    }
}

}  // namespace
