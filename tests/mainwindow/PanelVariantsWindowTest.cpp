// Panels of other shapes than the dialog's 2 x 2: one row or column,
// different gaps across and along, "Center panel" on and off, the board
// turned by quarter turns before it is panelised, programs in inches; then
// an edit of the insulation tool and a save and reopen of the panel.  The
// single board's programs as rs274 reads them are the reference: every
// copy's holes are the single board's at its grid place with the tool the
// single board calls there mapped one to one, no tool visited twice, every
// copy's outline cut runs the single board's way round, every copy's
// isolation paths are the single board's moved to its cell (mirrored on
// the bottom side); the tool edit moves no hole, cut or copper, the reopen
// changes no program.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include "app/importers/DrillReaders.h"
#include "app/importers/LayerImport.h"
// clang-format off
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
// clang-format on

#include "app/dialogs/PanelizationSettings.h"
#include "app/dialogs/TFormCloning.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/WriterGlobals.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/InsulationToolEdit.h"
#include "tests/mainwindow/JobPrograms.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::BoardHole;
using mivra::test::PanelBoxInch;
using mivra::test::Plunge;
using Points = std::vector<std::pair<double, double>>;

struct VariantCase {
    const char* what;
    int countA, countB;
    double gapA, gapB;  // inches
    bool centre;
    int quarterTurns;  // counter-clockwise, before panelising
    bool inch;         // the programs' units
};

double SignedArea(const Points& points) {
    double area = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& [x0, y0] = points[i];
        const auto& [x1, y1] = points[(i + 1) % points.size()];
        area += x0 * y1 - x1 * y0;
    }
    return area / 2;
}

// The cutting moves of a program (below the surface), by contour: a
// contour ends where the tool leaves the work.
std::vector<Points> CutContours(const std::string& rs274, const std::string& text, const fs::path& folder) {
    std::vector<Points> contours;
    bool open = false;
    for (const auto& move : mivra::test::ReadWithRs274(rs274, text, folder).moves) {
        if (move.kind == 'T' || move.z > -1e-4) {
            open = false;
            continue;
        }
        if (!open) contours.emplace_back(), open = true;
        contours.back().emplace_back(move.x, move.y);
    }
    return contours;
}

Points CutPoints(const std::string& rs274, const std::string& text, const fs::path& folder) {
    Points points;
    for (const Points& contour : CutContours(rs274, text, folder))
        points.insert(points.end(), contour.begin(), contour.end());
    return points;
}

PanelBoxInch BoxOf(const Points& points) {
    PanelBoxInch b{1e9, 1e9, -1e9, -1e9};
    for (const auto& [x, y] : points) b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    return b;
}

// Every program of the job by process code, without its creation time.
std::map<int, std::string> AllPrograms(TFormCNC& w) {
    w.BuildProgramsForCncMode();
    std::map<int, std::string> texts;
    for (int bit = 0; bit < 24; ++bit)
        if (const std::string* text = w.Programs().Text(1 << bit))
            texts[1 << bit] = mivra::test::WithoutCreationTime(*text);
    return texts;
}

// How many of the single board's points, moved to each cell (i, j) by
// (tx + i pitchA, ty + j pitchB) with the signs given, the panel's points
// miss by more than a dot.
int MissingInCells(const Points& single, const Points& panel, const mivra::test::GridMatch& grid, const VariantCase& c,
                   double pitchA, double pitchB, int signA, int signB) {
    std::set<std::pair<long, long>> near;
    for (const auto& [x, y] : panel)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) near.insert({std::lround(x * 1000) + dx, std::lround(y * 1000) + dy});
    int missing = 0;
    for (int i = 0; i < c.countA; ++i)
        for (int j = 0; j < c.countB; ++j)
            for (const auto& [x, y] : single)
                if (!near.count({std::lround((x + signA * (grid.tx + i * pitchA)) * 1000),
                                 std::lround((y + signB * (grid.ty + j * pitchB)) * 1000)}))
                    ++missing;
    return missing;
}

TEST(PanelVariants, EveryShapeTurnAndUnitHoldsEveryCopyAndSurvivesAToolEditAndAReopen) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs cannot be read";
    const VariantCase cases[] = {
        {"1 x 3, gap 0.2 in, centred", 1, 3, 0.2, 0.2, true, 0, false},
        {"3 x 2, gaps 0.1 and 0.3 in, not centred", 3, 2, 0.1, 0.3, false, 0, false},
        {"2 x 2 turned 90 degrees, centred, inch programs", 2, 2, 0.15, 0.15, true, 1, true},
        {"3 x 1 turned 270 degrees, not centred", 3, 1, 0.25, 0.1, false, 3, false},
        {"2 x 3 turned 180 degrees, centred, inch programs", 2, 3, 0.15, 0.15, true, 2, true},
    };
    const std::vector<BoardHole> fixture = mivra::test::PanelBoardHoles();
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ini =
            "[SettingsVRKE]\r\nDNRT=1\r\nSDE=1\r\nUnits[mm]=1\r\nDeskWidth[in]=30\r\nDeskHeight[in]=24\r\n";
        ini += c.inch ? "GCodeUnits[mm]=0\r\n" : "GCodeUnits[mm]=1\r\n";
        mivra::test::ShownWindow shown(ini);
        TFormCNC& w = *shown.window;
        const fs::path& folder = shown.program.folder;
        InstallDrillLayerReaders();
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
        std::vector<std::string> errors;
        ProjectDialogs().showError = [&errors](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        ASSERT_TRUE(mivra::test::ImportPanelBoard(w));
        mivra::test::NumberTheDrillTools(w);
        w.SelectAll2Click();
        for (int q = 0; q < c.quarterTurns; ++q) ASSERT_TRUE(w.RotateSelection(M_PI / 2));

        // The single board: its holes are the fixture's turned.
        const std::map<int, std::string> single = AllPrograms(w);
        for (const int code : {kProcessDrillTop, kProcessCutBottom, kProcessInsulationTop, kProcessInsulationBottom})
            ASSERT_TRUE(single.count(code)) << code;
        const std::vector<Plunge> singleHoles = mivra::test::Plunges(rs274, single.at(kProcessDrillTop), folder);
        ASSERT_EQ(singleHoles.size(), fixture.size());
        {
            std::vector<BoardHole> turned;
            for (const BoardHole& h : fixture) {
                double x = h.x, y = h.y;
                for (int q = 0; q < c.quarterTurns; ++q) std::tie(x, y) = std::pair{-y, x};
                turned.push_back({x, y, h.d});
            }
            double dx = 0, dy = 0;
            EXPECT_TRUE(mivra::test::ShiftOfHoles(turned, singleHoles, dx, dy)) << "the turned board's holes";
        }
        const std::vector<Points> singleCut = CutContours(rs274, single.at(kProcessCutBottom), folder);
        ASSERT_EQ(singleCut.size(), 1u);
        const double singleArea = SignedArea(singleCut[0]);
        // The holes of the single board, each with the tool it is drilled with.
        std::vector<BoardHole> source;
        for (const Plunge& p : singleHoles) source.push_back({p.x, p.y, double(p.tool)});

        w.SelectAll2Click();
        double pitchA = 0, pitchB = 0;
        {
            TFormCloning dialog(&w);
            dialog.show();
            dialog.TntPageControlMode->setCurrentIndex(1);  // "Number of copies"
            dialog.EditNx->setText(QString::number(c.countA));
            dialog.EditNy->setText(QString::number(c.countB));
            dialog.EditDistanceX->setText(mivra::test::ShownLength(c.gapA));
            dialog.EditDistanceY->setText(mivra::test::ShownLength(c.gapB));
            dialog.TntCheckBoxCenterPanel->setChecked(c.centre);
            pitchA = mivra::test::ReadShownLength(dialog.EditOffsetX->text());
            pitchB = mivra::test::ReadShownLength(dialog.EditOffsetY->text());
            dialog.TntSpeedButtonApply->click();
            ASSERT_EQ(dialog.applications, 1) << (errors.empty() ? "" : errors.front());
            dialog.TntSpeedButtonCancel->click();
        }
        const std::map<int, std::string> panel = AllPrograms(w);
        const std::string& drill = panel.at(kProcessDrillTop);
        EXPECT_NE(drill.find(c.inch ? "G20" : "G21"), std::string::npos);
        const std::vector<Plunge> holes = mivra::test::Plunges(rs274, drill, folder);
        const size_t copies = static_cast<size_t>(c.countA * c.countB);
        EXPECT_EQ(holes.size(), copies * singleHoles.size() + 6) << "every copy's holes and the six fiducial holes";
        // Inch programs give holes to 0.0001 in, each rounded by up to half
        // of that: a hole against the single board's, with the cell's place
        // taken from another such pair, differs by up to four roundings.
        const mivra::test::GridMatch grid =
            mivra::test::MatchGrid(source, holes, c.countA, c.countB, pitchA, pitchB, 2.5e-4);
        ASSERT_TRUE(grid.found) << grid.matched << " of " << copies * singleHoles.size() << " holes on the grid";

        // One panel tool for each single-board tool and the other way round;
        // each tool visited once.
        std::map<int, std::set<int>> panelOfSingle, singleOfPanel;
        for (size_t k = 0; k < holes.size(); ++k) {
            if (grid.diameters[k] == 0) continue;  // a fiducial hole
            panelOfSingle[int(grid.diameters[k])].insert(holes[k].tool);
            singleOfPanel[holes[k].tool].insert(int(grid.diameters[k]));
        }
        for (const auto& [tool, tools] : panelOfSingle) EXPECT_EQ(tools.size(), 1u) << "single board's T" << tool;
        for (const auto& [tool, tools] : singleOfPanel) EXPECT_EQ(tools.size(), 1u) << "panel's T" << tool;
        std::vector<int> visits;
        for (const Plunge& h : holes)
            if (visits.empty() || visits.back() != h.tool) visits.push_back(h.tool);
        EXPECT_EQ(std::set<int>(visits.begin(), visits.end()).size(), visits.size()) << "a tool visited twice";

        // Centred: the fiducial holes' box on the middle of the travel; else
        // the source stays one of the cells.
        if (c.centre) {
            const MainSettings& desk = ProgramMainSettings();
            Points at;
            for (const Plunge& h : holes) at.emplace_back(h.x, h.y);
            const PanelBoxInch box = BoxOf(at);
            EXPECT_NEAR((box.x0 + box.x1) / 2, (desk.deskWidthIn - desk.deskMarginLeftIn - desk.deskMarginRightIn) / 2,
                        0.002);
            EXPECT_NEAR((box.y0 + box.y1) / 2, (desk.deskHeightIn - desk.deskMarginBottomIn - desk.deskMarginTopIn) / 2,
                        0.002);
        } else {
            int sourceCells = 0;
            for (int i = 0; i < c.countA; ++i)
                for (int j = 0; j < c.countB; ++j)
                    sourceCells += std::hypot(grid.tx + i * pitchA, grid.ty + j * pitchB) < 1e-3 ? 1 : 0;
            EXPECT_EQ(sourceCells, 1) << "the source moved: " << grid.tx << ", " << grid.ty << " in";
        }

        // Every copy's outline cut, the single board's way round.
        const std::vector<Points> cuts = CutContours(rs274, panel.at(kProcessCutBottom), folder);
        EXPECT_EQ(cuts.size(), copies);
        for (const Points& contour : cuts)
            EXPECT_NEAR(SignedArea(contour), singleArea, std::abs(singleArea) * 1e-3) << "a copy cut the other way";

        // Every copy's isolation paths: the single board's in its cell; the
        // bottom side is turned over, its cells mirrored in X or in Y.
        for (const int side : {kProcessInsulationTop, kProcessInsulationBottom}) {
            const Points a = CutPoints(rs274, single.at(side), folder), b = CutPoints(rs274, panel.at(side), folder);
            ASSERT_FALSE(a.empty()) << side;
            const int missing = side == kProcessInsulationTop
                                    ? MissingInCells(a, b, grid, c, pitchA, pitchB, 1, 1)
                                    : std::min(MissingInCells(a, b, grid, c, pitchA, pitchB, -1, 1),
                                               MissingInCells(a, b, grid, c, pitchA, pitchB, 1, -1));
            EXPECT_EQ(missing, 0) << "process " << side << ": of " << copies * a.size() << " points";
        }

        // A 0.1 mm larger insulation tool with another feed: holes, cuts
        // and copper stay; the isolation goes round the same copper.
        mivra::test::ConfirmInsulationDialog(w, {"0.1 mm larger, faster", 0.1, 1});
        const std::map<int, std::string> edited = AllPrograms(w);
        ASSERT_EQ(edited.size(), panel.size());
        for (const auto& [code, text] : panel) {
            if (code != kProcessInsulationTop && code != kProcessInsulationBottom) {
                EXPECT_EQ(mivra::test::FirstDifference(text, edited.at(code)), "") << "process " << code;
                continue;
            }
            const PanelBoxInch a = BoxOf(CutPoints(rs274, text, folder)),
                               b = BoxOf(CutPoints(rs274, edited.at(code), folder));
            EXPECT_NEAR(a.x0 + a.x1, b.x0 + b.x1, 0.002) << "process " << code << " moved";
            EXPECT_NEAR(a.y0 + a.y1, b.y0 + b.y1, 0.002) << "process " << code << " moved";
            EXPECT_NEAR((b.x1 - b.x0) - (a.x1 - a.x0), 0.1 / 25.4, 0.002) << "process " << code;
        }

        // Saved, emptied and opened again: every program as it was.
        const std::string project = (folder / "panel.MVJ").string();
        ASSERT_TRUE(w.SaveProjectAs(project));
        ASSERT_TRUE(w.ResetProject(false));
        ASSERT_TRUE(w.LoadProject(project, project, false, false));
        joblayer::WaitUntilIdle();
        const std::map<int, std::string> reopened = AllPrograms(w);
        ASSERT_EQ(reopened.size(), edited.size());
        for (const auto& [code, text] : edited)
            EXPECT_EQ(mivra::test::FirstDifference(text, reopened.at(code)), "") << "process " << code;
        EXPECT_TRUE(errors.empty()) << errors.front();
        ResetProjectDialogs();
        PanelizationValues() = PanelizationSettings();
        ResetWriterGlobals();
    }
}

}  // namespace
