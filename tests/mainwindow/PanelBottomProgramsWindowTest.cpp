// The bottom side of a two-sided board is machined after the board is
// turned over about the desk's central line, where the registration pins
// are drilled: every bottom-side program (insulation, cut, its entry
// points, rub-out, the drill program when the holes are drilled from the
// bottom) must be the top side's turned over about that line, for every copy
// of a panel, and CNC mode draws the bottom side there.  The line is found
// from the pins as rs274 reads the top drill program; the copies' places
// from their holes; the single board's bottom programs, turned back, give
// each copy's bottom programs moved by its place.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include "app/importers/DrillReaders.h"
#include "app/importers/LayerImport.h"
// clang-format off
#include <QComboBox>
#include <QCoreApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>
// clang-format on

#include "app/core/RubOutToolList.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/dialogs/PanelizationSettings.h"
#include "app/dialogs/TFormCloning.h"
#include "app/geometry/DeskMargins.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/LoadedGCodeSource.h"
#include "app/joblayer/RubOutTools.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/CanonRecordList.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/OneRubOutTool.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/RunFixtures.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

using mivra::test::BoardHole;
using mivra::test::Plunge;

// Where the registration pins go: left of every panel the tests make.
constexpr double kPinX = 0.15;

struct Point {
    double x = 0, y = 0;
};

// The feed and arc end points below the surface of a program as rs274
// reads it.
std::vector<Point> CutPoints(const std::string& rs274, const std::string* text, const std::filesystem::path& folder) {
    std::vector<Point> points;
    if (!text) return points;
    const mivra::test::ReferenceRun run = mivra::test::ReadWithRs274(rs274, *text, folder);
    EXPECT_FALSE(run.refused) << run.error;
    for (const mivra::test::ReferenceMove& move : run.moves)
        if (move.kind != 'T' && move.z < -1e-4) points.push_back({move.x, move.y});
    return points;
}

std::vector<Point> PlungePoints(const std::string& rs274, const std::string* text,
                                const std::filesystem::path& folder) {
    std::vector<Point> points;
    if (!text) return points;
    for (const Plunge& p : mivra::test::Plunges(rs274, *text, folder)) points.push_back({p.x, p.y});
    return points;
}

// How many of `expected` have a point of `seen` of their own within `near`
// (each takes the nearest one left).
size_t Matched(const std::vector<Point>& expected, const std::vector<Point>& seen, double near) {
    std::multimap<long, size_t> byRow;
    for (size_t k = 0; k < seen.size(); ++k) byRow.insert({std::lround(seen[k].y / near), k});
    std::vector<bool> used(seen.size());
    size_t matched = 0;
    for (const Point& e : expected) {
        const long row = std::lround(e.y / near);
        size_t best = seen.size();
        double bestDistance = near;
        for (long r = row - 1; r <= row + 1; ++r) {
            auto [from, to] = byRow.equal_range(r);
            for (auto it = from; it != to; ++it) {
                const double d = std::hypot(seen[it->second].x - e.x, seen[it->second].y - e.y);
                if (!used[it->second] && d < bestDistance) best = it->second, bestDistance = d;
            }
        }
        if (best == seen.size()) continue;
        used[best] = true;
        ++matched;
    }
    return matched;
}

// A shown window with the panel fixture on a desk of its own.
struct FixtureWindow {
    mivra::test::ShownWindow shown;
    TFormCNC& w = *shown.window;
    // `drillSide` 1: the holes are drilled from the bottom side;
    // `extendedHeight`: the extended desk's height (inches, above the travel).
    FixtureWindow(double deskWidth, double deskHeight, int drillSide = 0, double extendedHeight = 0)
        : shown([&] {
              char text[300];
              std::snprintf(text, sizeof text,
                            "[SettingsVRKE]\r\nDNRT=1\r\nDeskWidth[in]=%.4f\r\nDeskHeight[in]=%.4f\r\n"
                            "DefDrillLayer=%d\r\nExtendedDeskHeight[in]=%.4f\r\n",
                            deskWidth, deskHeight, drillSide, extendedHeight);
              return std::string(text);
          }()) {
        InstallDrillLayerReaders();
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
        GetToolStores().job.cut.drillEnabled = true;  // the cut's entry points are drilled
        ProjectDialogs().showError = [](QWidget*, const std::string& title, const std::string& text) {
            ADD_FAILURE() << title << ": " << text;
        };
    }
    ~FixtureWindow() {
        ProgramMainSettings().defDrillLayer = 0;
        ResetProjectDialogs();
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
        ExtendedDeskHeight = 0;
    }
    const std::string* Program(int32_t code) { return w.Programs().Text(code); }
    // One rub-out tool, and every bottom copper item rubbed out whole; the
    // programs are built again.
    void RubOutTheBottomCopper() {
        rubOut.emplace();
        for (int i = 0; i < ObjectCount; ++i) {
            CNCObj* item = ObjectTable[i];
            if (item && item->kind == LayerKind::kCopper && item->Layer() && item->Layer()->LayerGroup == 1) {
                EXPECT_TRUE(item->AddRuboutRegion(item->Layer()->WholeLayerRegion()));
            }
        }
        ComputeAllRubOuts(1, false);
        w.BuildProgramsForCncMode();
    }
    std::optional<mivra::test::OneRubOutTool> rubOut;
};

// The three pins symmetric to the central line, 0.5 inch from it; the
// line's Y as the top drill program drills the pins (the middle one), and
// the plunges that are not pins.  False when the pins are not three, or
// not symmetric.
bool ReadPins(const std::vector<Point>& drill, double& lineY, std::vector<Point>& rest) {
    std::vector<double> pins;
    rest.clear();
    for (const Point& p : drill) {
        if (std::abs(p.x - kPinX) < 1e-3)
            pins.push_back(p.y);
        else
            rest.push_back(p);
    }
    if (pins.size() != 3) return false;
    std::sort(pins.begin(), pins.end());
    lineY = pins[1];
    return std::abs(pins[0] + pins[2] - 2 * pins[1]) < 1e-3;
}

// A program's points turned over about the line Y = lineY.
std::vector<Point> TurnedOver(std::vector<Point> points, double lineY) {
    for (Point& p : points) p.y = 2 * lineY - p.y;
    return points;
}

std::vector<Point> Moved(const std::vector<Point>& points, double dx, double dy) {
    std::vector<Point> out = points;
    for (Point& p : out) p.x += dx, p.y += dy;
    return out;
}

// The bottom programs of one board in the fixture files' frame (turned
// back about the line, less the place of its holes).
struct BottomInFileFrame {
    std::vector<Point> insulation, cut, entries, rubout;
};

struct PanelCase {
    int countA = 1, countB = 1;
    double gap = 0;
    bool centre = true;
    double lineOffset = 0;  // the central line's offset (inches)
    double deskWidth = 20, deskHeight = 16;
    double extendedHeight = 0;  // the extended desk's height (inches)
};

// The fixture imported and panelised through the dialog as the case says;
// the dialog's pitch (inches).
void MakePanel(FixtureWindow& f, const PanelCase& c, double& pitchA, double& pitchB) {
    ASSERT_TRUE(mivra::test::ImportPanelBoard(f.w));
    f.w.SelectAll2Click();
    const double unit = ProgramMainSettings().unitsMm == 1 ? 25.4 : 1;  // the dialog's lengths
    TFormCloning dialog(&f.w);
    dialog.show();
    dialog.TntPageControlMode->setCurrentIndex(1);
    dialog.EditNx->setText(QString::number(c.countA));
    dialog.EditNy->setText(QString::number(c.countB));
    dialog.EditDistanceX->setText(QString::number(c.gap * unit, 'f', 4));
    dialog.EditDistanceY->setText(QString::number(c.gap * unit, 'f', 4));
    dialog.TntCheckBoxCenterPanel->setChecked(c.centre);
    pitchA = dialog.EditOffsetX->text().toDouble() / unit;
    pitchB = dialog.EditOffsetY->text().toDouble() / unit;
    if (c.countA * c.countB > 1) {
        dialog.TntSpeedButtonApply->click();
        ASSERT_EQ(dialog.applications, 1);
    }
    dialog.TntSpeedButtonCancel->click();
    f.w.SetCentralLineOffset(c.lineOffset);
    ASSERT_EQ(f.w.InsertCentralLinePins(kPinX, f.w.CentralLineY() - 0.5), 3);
    f.w.BuildProgramsForCncMode();
}

TEST(PanelBottomPrograms, EveryCopysBottomProgramsAreItsTopTurnedOverAboutTheRegistrationPins) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs cannot be read";
    const std::vector<BoardHole> fixture = mivra::test::PanelBoardHoles();
    constexpr double kNear = 5e-4;

    // The single board, with the pins: its bottom programs in the files' frame.
    BottomInFileFrame single;
    {
        FixtureWindow f(12, 11.4);
        ASSERT_TRUE(mivra::test::ImportPanelBoard(f.w));
        ASSERT_EQ(f.w.InsertCentralLinePins(kPinX, f.w.CentralLineY() - 0.5), 3);
        f.w.BuildProgramsForCncMode();
        const auto folder = f.shown.program.folder;
        double lineY = 0, sx = 0, sy = 0;
        std::vector<Point> holes;
        ASSERT_TRUE(ReadPins(PlungePoints(rs274, f.Program(kProcessDrillTop), folder), lineY, holes));
        std::vector<Plunge> plunges;
        for (const Point& p : holes) plunges.push_back({p.x, p.y, 0});
        ASSERT_TRUE(mivra::test::ShiftOfHoles(fixture, plunges, sx, sy));
        auto back = [&](const std::vector<Point>& bottom) { return Moved(TurnedOver(bottom, lineY), -sx, -sy); };
        single.insulation = back(CutPoints(rs274, f.Program(kProcessInsulationBottom), folder));
        single.cut = back(CutPoints(rs274, f.Program(kProcessCutBottom), folder));
        single.entries = back(PlungePoints(rs274, f.Program(kProcessDrillEpBottom), folder));
        f.RubOutTheBottomCopper();
        single.rubout = back(CutPoints(rs274, f.Program(kProcessRuboutBottom), folder));
        ASSERT_GT(single.insulation.size(), 100u);
        ASSERT_GT(single.rubout.size(), 100u);
        ASSERT_GT(single.cut.size(), 4u);
        ASSERT_FALSE(single.entries.empty());
        // The turned-back outline cut surrounds the outline the files draw.
        const mivra::test::PanelBoxInch o = mivra::test::PanelBoardOutline();
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const Point& p : single.cut)
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        EXPECT_NEAR((x0 + x1) / 2, (o.x0 + o.x1) / 2, kNear) << "the single board's bottom cut, turned back";
        EXPECT_NEAR((y0 + y1) / 2, (o.y0 + o.y1) / 2, kNear) << "the single board's bottom cut, turned back";
        EXPECT_NEAR(x1 - x0, y1 - y0 + (o.x1 - o.x0) - (o.y1 - o.y0), kNear);
    }

    std::vector<PanelCase> cases = {{2, 2, 0.15, true, 0}, {2, 1, 0.1, true, 0.5, 20, 16, 3}};
    std::mt19937 random(20261219);
    std::mt19937 heights(120204);  // the extended heights, apart from the cases' other draws
    auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
    for (int n = 0; n < 5; ++n) {
        PanelCase c;
        c.countA = std::uniform_int_distribution<int>(1, 3)(random);
        c.countB = std::uniform_int_distribution<int>(1, 3)(random);
        c.gap = uniform(0, 0.4);
        c.centre = random() % 2 == 0;
        c.lineOffset = std::uniform_int_distribution<int>(-2, 2)(random) * 0.25;
        c.deskWidth = uniform(16, 20);
        c.deskHeight = uniform(14, 18);
        c.extendedHeight = std::uniform_int_distribution<int>(0, 4)(heights) * 1.25;
        cases.push_back(c);
    }
    for (const PanelCase& c : cases) {
        char what[160];
        std::snprintf(what, sizeof what,
                      "%d x %d, gap %.3f in, centre %d, line offset %.2f in, desk %.2f x %.2f in, extended height "
                      "%.2f in",
                      c.countA, c.countB, c.gap, c.centre ? 1 : 0, c.lineOffset, c.deskWidth, c.deskHeight,
                      c.extendedHeight);
        SCOPED_TRACE(what);
        FixtureWindow f(c.deskWidth, c.deskHeight, 0, c.extendedHeight);
        const auto folder = f.shown.program.folder;
        double pitchA = 0, pitchB = 0;
        ASSERT_NO_FATAL_FAILURE(MakePanel(f, c, pitchA, pitchB));
        const std::vector<Point> topDrill = PlungePoints(rs274, f.Program(kProcessDrillTop), folder);
        double lineY = 0;
        std::vector<Point> holes;
        ASSERT_TRUE(ReadPins(topDrill, lineY, holes)) << "the pins are not three, symmetric to one line";
        // The central line: the middle of the travel, less its offset,
        // however tall the extended desk above the travel.
        EXPECT_NEAR(lineY, c.deskHeight / 2 - c.lineOffset, 5e-4) << "the pins off the travel's central line";
        std::vector<Plunge> plunges;
        for (const Point& p : holes) plunges.push_back({p.x, p.y, 0});
        const mivra::test::GridMatch grid =
            mivra::test::MatchGrid(fixture, plunges, c.countA, c.countB, pitchA, pitchB);
        ASSERT_TRUE(grid.found) << "the copies' holes are not on the grid";

        // Each copy's bottom programs: the single board's, at the copy's place, turned over.
        BottomInFileFrame expected;
        for (int i = 0; i < c.countA; ++i)
            for (int j = 0; j < c.countB; ++j) {
                const double dx = grid.tx + i * pitchA, dy = grid.ty + j * pitchB;
                auto place = [&](const std::vector<Point>& in, std::vector<Point>& out) {
                    for (const Point& p : TurnedOver(Moved(in, dx, dy), lineY)) out.push_back(p);
                };
                place(single.insulation, expected.insulation);
                place(single.cut, expected.cut);
                place(single.entries, expected.entries);
                place(single.rubout, expected.rubout);
            }
        f.RubOutTheBottomCopper();
        const struct {
            const char* name;
            int32_t code;
            bool plunges;
            const std::vector<Point>& expected;
        } programs[] = {{"Insulation (Bottom)", kProcessInsulationBottom, false, expected.insulation},
                        {"Cut (Bottom)", kProcessCutBottom, false, expected.cut},
                        {"Drill EP (Bottom)", kProcessDrillEpBottom, true, expected.entries},
                        {"Rubout (Bottom)", kProcessRuboutBottom, false, expected.rubout}};
        for (const auto& program : programs) {
            SCOPED_TRACE(program.name);
            const std::string* text = f.Program(program.code);
            ASSERT_NE(text, nullptr);
            const std::vector<Point> seen =
                program.plunges ? PlungePoints(rs274, text, folder) : CutPoints(rs274, text, folder);
            EXPECT_EQ(seen.size(), program.expected.size());
            EXPECT_EQ(Matched(program.expected, seen, kNear), program.expected.size())
                << "points of the copies' bottom program off the top turned over about the pins' line";
        }
    }
}

// Holes drilled from the bottom side: the bottom drill program of a panel
// is the top drill program of the same panel turned over about the pins'
// line, the pins onto themselves.
TEST(PanelBottomPrograms, HolesDrilledFromTheBottomAreTheTopHolesTurnedOverAboutThePins) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs cannot be read";
    const PanelCase c{2, 2, 0.15, true, 0.25};
    double pitchA = 0, pitchB = 0, lineY = 0;
    std::vector<Point> topDrill, holes;
    {
        FixtureWindow f(c.deskWidth, c.deskHeight);
        ASSERT_NO_FATAL_FAILURE(MakePanel(f, c, pitchA, pitchB));
        topDrill = PlungePoints(rs274, f.Program(kProcessDrillTop), f.shown.program.folder);
        ASSERT_TRUE(ReadPins(topDrill, lineY, holes));
        ASSERT_EQ(holes.size(), 4 * mivra::test::PanelBoardHoles().size() + 6);
    }
    FixtureWindow f(c.deskWidth, c.deskHeight, 1);
    ASSERT_NO_FATAL_FAILURE(MakePanel(f, c, pitchA, pitchB));
    EXPECT_EQ(f.Program(kProcessDrillTop), nullptr);
    const std::vector<Point> bottomDrill = PlungePoints(rs274, f.Program(kProcessDrillBottom), f.shown.program.folder);
    EXPECT_EQ(bottomDrill.size(), topDrill.size());
    EXPECT_EQ(Matched(TurnedOver(topDrill, lineY), bottomDrill, 5e-4), topDrill.size())
        << "the bottom drill program is not the top one turned over about the pins' line";
}

// A loaded G-code program on the bottom side is written as every bottom
// program is: its top-side program turned over about the central line
// where the registration pins are drilled, whatever the line's offset and
// the extended desk's height.
TEST(PanelBottomPrograms, ALoadedProgramOnTheBottomIsItsTopProgramTurnedOverAboutThePins) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs cannot be read";
    const struct {
        double lineOffset, extendedHeight, deskWidth, deskHeight;
    } cases[] = {{0, 0, 12, 11.4}, {0.5, 0, 12, 11.4}, {-0.75, 0, 14, 9}, {0.25, 2.5, 16, 12}, {-1.5, 4, 10, 8}};
    for (const auto& c : cases) {
        char what[160];
        std::snprintf(what, sizeof what, "line offset %.2f in, extended height %.2f in, desk %.2f x %.2f in",
                      c.lineOffset, c.extendedHeight, c.deskWidth, c.deskHeight);
        SCOPED_TRACE(what);
        FixtureWindow f(c.deskWidth, c.deskHeight, 0, c.extendedHeight);
        const auto folder = f.shown.program.folder;
        const std::string source = (folder / "loaded.nc").string();
        std::ofstream(source, std::ios::binary) << "G20 G90\nG0 Z0.1\nG0 X0.2 Y0.3\nG1 Z-0.01 F5\nG1 X1.2 Y0.3\n"
                                                   "G1 X1.2 Y0.9\nG2 X0.6 Y0.9 I-0.3 J0\nG1 X0.2 Y0.3\nG0 Z0.1\nM2\n";
        std::string error;
        std::unique_ptr<TGCode> program = ReadGCodeProgram(source, &error);
        ASSERT_NE(program, nullptr) << error;
        auto* item = new CNCObj;
        item->UpdateView(&CurrentViewRecord);
        ASSERT_TRUE(item->ImportGCode(std::move(program), true, 0, 0));
        item->SetPosition(false, 3000, 2500);
        ASSERT_TRUE(AddObjectToTable(item));
        f.w.SetCentralLineOffset(c.lineOffset);
        ASSERT_EQ(f.w.InsertCentralLinePins(kPinX, f.w.CentralLineY() - 0.5), 3);

        item->SetLayer(0);
        f.w.BuildProgramsForCncMode();
        double lineY = 0;
        std::vector<Point> rest;
        ASSERT_TRUE(ReadPins(PlungePoints(rs274, f.Program(kProcessDrillTop), folder), lineY, rest));
        EXPECT_NEAR(lineY, c.deskHeight / 2 - c.lineOffset, 5e-4) << "the pins off the travel's central line";
        const std::vector<Point> top = CutPoints(rs274, f.Program(kProcessInsulationTop), folder);
        ASSERT_GE(top.size(), 5u) << "the loaded program's cut on the top side";

        item->SetLayer(1);
        f.w.BuildProgramsForCncMode();
        const std::vector<Point> bottom = CutPoints(rs274, f.Program(kProcessInsulationBottom), folder);
        EXPECT_EQ(bottom.size(), top.size());
        EXPECT_EQ(Matched(TurnedOver(top, lineY), bottom, 5e-4), top.size())
            << "the bottom program off the top one turned over about the pins' line";
    }
}

}  // namespace

namespace {

QImage Frame(TFormCNC& w) {
    w.InvalidateBoardView();
    w.RepaintAll();
    return w.FrameBuffer().copy();
}

// The box of the pixels that differ between two frames (empty when none).
QRect Changed(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// In CNC mode the bottom side is drawn turned over, where its programs cut.
// A 2 x 2 panel centred on the desk is symmetric to the central line, so its
// bottom side (copper and outline) lies on the copies as the top drill
// program places them: nothing of it in the band above the panel's rows,
// where it was drawn when it turned over about the desk's half height.  The
// shown bottom cut program runs on the drawn bottom outlines.
TEST(PanelBottomPrograms, TheCncViewDrawsTheBottomSideOnTheCopiesAndItsCutOnTheOutlines) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written programs cannot be read";
    const PanelCase c{2, 2, 0.15, true, 0};
    FixtureWindow f(c.deskWidth, c.deskHeight);
    TFormCNC& w = f.w;
    double pitchA = 0, pitchB = 0, lineY = 0;
    ASSERT_NO_FATAL_FAILURE(MakePanel(f, c, pitchA, pitchB));
    std::vector<Point> holes;
    ASSERT_TRUE(ReadPins(PlungePoints(rs274, f.Program(kProcessDrillTop), f.shown.program.folder), lineY, holes));
    std::vector<Plunge> plunges;
    for (const Point& p : holes) plunges.push_back({p.x, p.y, 0});
    const mivra::test::GridMatch grid =
        mivra::test::MatchGrid(mivra::test::PanelBoardHoles(), plunges, 2, 2, pitchA, pitchB);
    ASSERT_TRUE(grid.found);
    const mivra::test::PanelBoxInch cells = mivra::test::CellsBox(grid, 2, 2, pitchA, pitchB);

    // The job, for a person to open in the program.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        EXPECT_TRUE(w.SaveProjectAs(std::string(folder) + "/cnc-panel-bottom-side.MVJ"));
    }
    w.resize(1280, 900);
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.CncMode());
    const int index = w.ComboBoxCNCProcess->findData(kProcessCutBottom);
    ASSERT_GE(index, 0);
    w.ComboBoxCNCProcess->setCurrentIndex(index);
    w.ComboBoxCNCProcessChange();
    CanonRecordList* cut = w.Aids().shownProgram;
    ASSERT_NE(cut, nullptr);
    // The whole panel in view, a pixel about 6 mil.
    w.SetZoom(false, 100);
    QTest::qWait(100);
    const QSize canvas = w.CanvasForm()->size();
    const QPoint middle = mivra::test::PathPixel(w.View(), (cells.x0 + cells.x1) / 2, (cells.y0 + cells.y1) / 2);
    w.SetScrollOffsetX(static_cast<int>(w.View().offsetX) - (middle.x() - canvas.width() / 2));
    w.SetScrollOffsetY(static_cast<int>(w.View().offsetY) - (middle.y() - canvas.height() / 2));
    QTest::qWait(100);

    // The bottom side's pixels: the frame with its items against without them.
    w.SetShownProgram(nullptr, nullptr);
    const QImage all = Frame(w);
    std::vector<CNCObj*> bottom;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && ObjectTable[i]->Layer() && ObjectTable[i]->Layer()->LayerGroup == 1)
            bottom.push_back(ObjectTable[i]);
    ASSERT_EQ(bottom.size(), 8u) << "each copy's bottom copper and outline";
    for (CNCObj* item : bottom) item->enabled = 0;
    const QImage top = Frame(w);
    for (CNCObj* item : bottom) item->enabled = 1;
    const QRect drawn = Changed(all, top);
    ASSERT_FALSE(drawn.isEmpty());
    // The copies' outlines as the top holes place them, widened by the
    // outline's cut (the cutter's radius and the drawn line) and a pixel.
    const double reach = 0.08;
    const QPoint topLeft = mivra::test::PathPixel(w.View(), cells.x0 - reach, cells.y1 + reach);
    const QPoint bottomRight = mivra::test::PathPixel(w.View(), cells.x1 + reach, cells.y0 - reach);
    const QRect copies(topLeft, bottomRight);
    auto text = [](const QRect& r) {
        return std::to_string(r.left()) + ".." + std::to_string(r.right()) + " x " + std::to_string(r.top()) + ".." +
               std::to_string(r.bottom());
    };
    ASSERT_TRUE(QRect(QPoint(0, 0), canvas).contains(copies)) << text(copies);
    EXPECT_TRUE(copies.contains(drawn)) << "the bottom side drawn at " << text(drawn) << ", the copies at "
                                        << text(copies);
    // The band above the panel's rows: nothing of the bottom side.
    const int band = static_cast<int>(std::lround(1.4 * w.View().dotsPerInch * w.View().inverseScale));
    int inBand = 0;
    for (int y = std::max(0, copies.top() - band); y < copies.top(); ++y)
        for (int x = copies.left(); x <= copies.right(); ++x) inBand += all.pixel(x, y) != top.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(inBand, 0) << "bottom-side pixels above the panel's rows";

    // The shown bottom cut runs on the bottom outlines drawn.
    w.SetShownProgram(cut, nullptr);
    const QImage shown = Frame(w);
    w.SetShownProgram(nullptr, nullptr);
    const QRect path = Changed(shown, all);
    EXPECT_FALSE(path.isEmpty()) << "the program's path is drawn";
    int feeds = 0, off = 0;
    cut->Lock();
    for (int i = 0; i < cut->Count(); ++i) {
        CanonRecord r;
        if (!cut->GetAt(i, &r) || r.Code != CANON_STRAIGHT_FEED) continue;
        const QPoint p = mivra::test::PathPixel(w.View(), r.D0, r.D1);
        if (!copies.contains(p)) {
            ++off;
            continue;
        }
        ++feeds;
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy)
            for (int dx = -2; dx <= 2 && !near; ++dx)
                near = all.pixel(p.x() + dx, p.y() + dy) != top.pixel(p.x() + dx, p.y() + dy);
        off += near ? 0 : 1;
    }
    cut->Unlock();
    EXPECT_GT(feeds, 8);
    EXPECT_EQ(off, 0) << "feeds of the bottom cut away from the bottom outlines drawn";

    // The window as a person sees it, with the bottom cut shown.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        w.SetShownProgram(cut, nullptr);
        w.InvalidateBoardView();
        QTest::qWait(300);
        w.grab().save(QString::fromStdString(std::string(folder) + "/cnc-panel-bottom-side.png"));
        w.SetShownProgram(nullptr, nullptr);
    }
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
}

}  // namespace
