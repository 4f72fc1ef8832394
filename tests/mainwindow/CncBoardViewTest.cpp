// The board view's commands in CNC mode, offscreen on the simulated
// controller: the right-click menu and its states, thumbtacks and their XOR
// marks, the measuring line, the entry point of a cut contour (checked with
// rs274), homing, the status bar, the short main commands, the coordinate
// reset, the 45-degree turn, the run-time balloon against mvtool's estimate
// and the fiducial transformation of the job.
#include <gtest/gtest.h>

#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/importers/DrillLayerSource.h"  // before Qt: its records name a field "slots"
// clang-format off
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
// clang-format on

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ProjectToolHost.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/LanguageTables.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/DrillReaders.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/FiducialCarryOver.h"
#include "app/mainwindow/FiducialGrid.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/MainWindowToolHost.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TackList.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/DrillData.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/WindowClipping.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/BoardPictures.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/mainwindow/RunFixtures.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/GerbvFrames.h"

namespace {

struct PairOffset {
    double x, y, dx, dy;
};

// The pairs of a fresh transformation: each at (x, y), moved by (dx, dy).
void SetFiducialPairs(TSurfaceTrans& surface, std::initializer_list<PairOffset> pairs) {
    surface.Clear();
    for (const PairOffset& p : pairs) surface.AddPair(p.x, p.y, p.x + p.dx, p.y + p.dy);
}

// A shown main window with private settings ("DNRT" on: nothing asks).
struct Window {
    mivra::test::PrivateProgram program;
    std::unique_ptr<TFormCNC> window;

    explicit Window(const std::string& extra = "") {
        mivra::test::WriteFileBytes(program.settingsFile(), "[SettingsVRKE]\r\nDNRT=1\r\n" + extra);
        SetProgramClosing(false);
        Tacks().Clear();
        window = std::make_unique<TFormCNC>();
        window->resize(1280, 900);
        window->show();
        QCoreApplication::processEvents();
    }
    ~Window() {
        if (window->TntPopupMenuCNC2) window->TntPopupMenuCNC2->hide();
        window->close();
        window.reset();
        Tacks().Clear();
        SetProgramClosing(false);
    }
    TFormCNC& w() { return *window; }
    QToolButton* button(const char* name) const { return window->findChild<QToolButton*>(name); }
    QAction* entry(const char* name) const { return window->TntPopupMenuCNC2->findChild<QAction*>(name); }
    void toggleCnc() {
        button("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
    }
    QImage canvas() const { return window->FrameBuffer().copy(window->CanvasForm()->rect()); }
    QPoint centre() const { return window->CanvasForm()->rect().center(); }
};

// An Edge.Cuts outline as the mechanical layer, cut with a 2 mm router.
bool ImportOutline(TFormCNC& w) {
    LayerImportRequest request;
    request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    if (!w.ImportLayerFile(request) || ObjectCount != 1) return false;
    w.ZoomToFit();
    w.RepaintAll();
    return true;
}

using mivra::test::TopEdgeMidpoint;

// The moves of a program (text) as rs274 reads it from a file in `folder`.
bool Rs274Moves(const std::string& rs274, const std::filesystem::path& folder, const std::string& program,
                std::vector<mivra::test::ReferenceMove>& moves) {
    const std::filesystem::path file = folder / "rs274-input.ngc";
    mivra::test::WriteFileBytes(file, program);
    mivra::test::ReferenceRun run;
    if (!mivra::test::RunRs274(rs274, file.string(), &run) || run.refused) return false;
    moves = run.moves;
    return true;
}

// The first traverse in X and Y (one away from the origin).
bool FirstTraverse(const std::vector<mivra::test::ReferenceMove>& moves, double& x, double& y) {
    for (const auto& move : moves) {
        if (move.kind != 'T' || (std::fabs(move.x) < 1e-9 && std::fabs(move.y) < 1e-9)) continue;
        x = move.x, y = move.y;
        return true;
    }
    return false;
}

TEST(CncBoardView, RightClickOpensTheCncMenuWithTheStatesOfTheMachine) {
    Window s;
    ASSERT_TRUE(ImportOutline(s.w()));
    s.toggleCnc();
    ASSERT_TRUE(s.w().CncMode());
    const QPoint c = s.centre();
    s.w().FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, c.x(), c.y());
    QCoreApplication::processEvents();
    ASSERT_TRUE(s.w().TntPopupMenuCNC2->isVisible());
    EXPECT_FALSE(s.w().TntPopupMenuObjects->isVisible());
    EXPECT_EQ(s.w().ServiceLightState(), 0);
    EXPECT_TRUE(s.entry("AddTumbtackspindleposition1")->isEnabled());
    EXPECT_TRUE(s.entry("AddPointSpindle3")->isEnabled());
    EXPECT_TRUE(s.entry("SelectMachiningWindow2")->isVisible());
    EXPECT_TRUE(s.entry("SelectMachiningWindow2")->isEnabled());
    EXPECT_FALSE(s.entry("AddTumbtackcameraposition1")->isVisible());
    EXPECT_FALSE(s.entry("RegionsSelection1")->isVisible());
    EXPECT_FALSE(s.entry("Resetcoordinatesystem1")->isVisible());
    s.w().TntPopupMenuCNC2->hide();
    // Emergency stop latched: the light is 2 and the machine entries go.
    s.w().TntSpeedButtonEmStopClick();
    s.w().TntPopupMenuCNC2Popup();
    EXPECT_EQ(s.w().ServiceLightState(), 2);
    EXPECT_FALSE(s.entry("AddPointSpindle3")->isEnabled());
    EXPECT_FALSE(s.entry("SelectMachiningWindow2")->isEnabled());
    EXPECT_TRUE(s.w().ReleaseEmergencyStop());
    s.w().TntPopupMenuCNC2Popup();
    EXPECT_EQ(s.w().ServiceLightState(), 0);
    EXPECT_TRUE(s.entry("AddPointSpindle3")->isEnabled());
    // The mechanical layers as regions: off again turns the cut-outs off.
    s.entry("UseMechanicalLayers1")->trigger();
    s.w().TntPopupMenuCNC2Popup();
    EXPECT_TRUE(s.entry("UseMechanicalLayers1")->isChecked());
    EXPECT_TRUE(s.entry("UseMechanicalLayerCutouts1")->isEnabled());
    s.entry("UseMechanicalLayerCutouts1")->trigger();
    s.w().TntPopupMenuCNC2Popup();
    EXPECT_TRUE(s.entry("UseMechanicalLayerCutouts1")->isChecked());
    s.entry("UseMechanicalLayers1")->trigger();
    s.w().TntPopupMenuCNC2Popup();
    EXPECT_FALSE(s.entry("UseMechanicalLayerCutouts1")->isChecked());
    EXPECT_FALSE(s.entry("UseMechanicalLayerCutouts1")->isEnabled());
    s.toggleCnc();
}

TEST(CncBoardView, ThumbtacksAtTheMouseAndTheirXorMarks) {
    Window s;
    s.toggleCnc();
    s.w().RepaintAll();
    const QImage before = s.canvas();
    const QPoint c = s.centre();
    s.w().FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, c.x(), c.y());
    s.w().TntPopupMenuCNC2->hide();
    s.entry("AddTumbtackmouseposition1")->trigger();
    ASSERT_EQ(Tacks().Records().size(), 1u);
    EXPECT_TRUE(s.w().TackMarksDrawn());
    EXPECT_NE(s.canvas(), before);
    s.entry("AddTumbtackmouseposition1")->trigger();
    EXPECT_EQ(Tacks().Records().size(), 1u) << "the same place twice keeps one tack";
    // The tack lies where the click was.
    const TackRecord& t = Tacks().Records()[0];
    const QPoint mark = s.w().BoardToScreen(t.x * 0.0001, t.y * 0.0001);
    EXPECT_LE((mark - c).manhattanLength(), 2);
    // Hidden by the button, the picture is the one before; hidden tacks
    // come back with the object menu's add.
    s.button("TntSpeedButtonTacks")->click();
    EXPECT_TRUE(s.w().TacksHidden());
    EXPECT_EQ(s.canvas(), before);
    s.w().Addtackmouseposition1Click();
    EXPECT_FALSE(s.w().TacksHidden());
    EXPECT_TRUE(s.w().TackMarksDrawn());
    s.w().HideTackMarks();
    EXPECT_EQ(s.canvas(), before);
    s.toggleCnc();
}

// The object menu's entry outside CNC mode: the tack at the pointer, and
// hidden tacks shown again.
TEST(CncBoardView, TheObjectMenuAddsAThumbtackAtThePointerAndShowsHiddenTacks) {
    Window s;
    s.w().RepaintAll();
    s.button("TntSpeedButtonTacks")->click();
    ASSERT_TRUE(s.w().TacksHidden());
    const QPoint c = s.centre() + QPoint(37, -21);
    s.w().FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, c.x(), c.y());
    s.w().TntPopupMenuObjects->hide();
    QAction* add = s.w().TntPopupMenuObjects->findChild<QAction*>("Addtackmouseposition1");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "Add Thumbtack (mouse position)");
    add->trigger();
    ASSERT_EQ(Tacks().Records().size(), 1u);
    EXPECT_FALSE(s.w().TacksHidden());
    EXPECT_TRUE(s.w().TackMarksDrawn());
    const TackRecord& t = Tacks().Records()[0];
    const double resolution = ProgramMainSettings().machineResolutionDpi;
    const QPoint mark = s.w().BoardToScreen(t.x / resolution, t.y / resolution);
    EXPECT_LE((mark - c).manhattanLength(), 2) << mark.x() << "," << mark.y();
}

TEST(CncBoardView, XorOverlaysLeaveTheCanvasAsItWas) {
    Window s;
    s.w().RepaintAll();
    const QImage before = s.canvas();
    // Crosses of 63 and 64 pixels (dashed) and a registration pin.
    const double ppi = s.w().View().dotsPerInch * s.w().View().inverseScale;
    TackRecord small, large, pin;
    small.colour = large.colour = 0xFFFF;
    small.x = 10000, small.y = 10000, small.size = static_cast<int32_t>(31.5 / ppi * 10000);
    large.x = 15000, large.y = 12000, large.size = static_cast<int32_t>(32.0 / ppi * 10000) + 1;
    pin = large, pin.kind = MarkerKind::kRegistrationPin, pin.x = 20000, pin.colour = 0xFF;
    for (const TackRecord& t : {small, large, pin}) Tacks().Add(t);
    s.w().ShowTackMarks();
    EXPECT_NE(s.canvas(), before);
    s.w().HideTackMarks();
    EXPECT_EQ(s.canvas(), before);
    // The measuring line with its label.
    s.w().FormPaintMouseMove(Qt::NoModifier, 300, 200);
    s.w().MouseMeasure1Click();
    EXPECT_EQ(s.w().MeasureState(), 2);
    s.w().FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, 300, 200);
    s.w().FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, 300, 200);
    s.w().FormPaintMouseMove(Qt::NoModifier, 420, 260);
    s.w().HideMeasureLine();
    s.w().ShowMeasureLine();
    EXPECT_TRUE(s.w().MeasureLineShown());
    EXPECT_NE(s.canvas(), before);
    EXPECT_NE(s.w().MeasureLabelText().find("\x01X"), std::string::npos);
    // "Measure" twice: the mode ends with no line on the board.
    s.w().MouseMeasure1Click();
    EXPECT_EQ(s.w().MeasureState(), 0);
    EXPECT_FALSE(s.w().MeasureLineShown());
    EXPECT_EQ(s.canvas(), before);
    // The selection frame, from wherever it stands.
    s.w().HideSelectionFrame();
    const QImage withoutFrame = s.canvas();
    s.w().ShowSelectionFrame();
    EXPECT_NE(s.canvas(), withoutFrame);
    s.w().HideSelectionFrame();
    EXPECT_EQ(s.canvas(), withoutFrame);
}

// Ctrl+E on the middle of an edge: the cut starts there.
TEST(CncBoardView, CtrlEMovesTheEntryPointOfTheCutProgram) {
    const std::string rs274 = mivra::test::FindRs274();
    Window s;
    JobLayerSettings saved = CurrentJobLayerSettings();
    SetToolDiameter(GetToolStores().job.tools.cutTool, Length::FromMil(78.74));
    ASSERT_TRUE(ImportOutline(s.w()));
    s.toggleCnc();
    ASSERT_TRUE(s.w().CncMode());
    const std::string before = SelectedProgramText(s.w().Programs(), kProcessCutTop);
    ASSERT_FALSE(before.empty());
    s.toggleCnc();
    s.w().HideSelectionFrame();  // the outline is the top line drawn
    s.w().RepaintAll();
    // Only the canvas's part of the frame buffer: CNC mode's larger canvas
    // left its picture beyond it.
    const QPoint edge = TopEdgeMidpoint(s.canvas());
    ASSERT_GE(edge.x(), 0);
    EXPECT_TRUE(s.w().FindObjectAtPopupPoint(edge.x(), edge.y()));
    EXPECT_FALSE(s.w().FindObjectAtPopupPoint(2, 2));
    // The objects pop-up offers "Set Entry Point" on the outline only.
    QAction* entry = s.w().TntPopupMenuObjects->findChild<QAction*>("SetEntryPoint1");
    ASSERT_NE(entry, nullptr);
    for (const auto& [at, enabled] : {std::pair{QPoint(2, 2), false}, std::pair{edge, true}}) {
        s.w().FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, at.x(), at.y());
        QCoreApplication::processEvents();
        EXPECT_EQ(entry->isEnabled(), enabled) << at.x() << "," << at.y();
        s.w().TntPopupMenuObjects->hide();
    }
    s.w().FormPaintMouseMove(Qt::NoModifier, edge.x(), edge.y());
    EXPECT_TRUE(s.w().CanvasKeyDown(Qt::Key_E, Qt::ControlModifier));
    s.toggleCnc();
    const std::string after = SelectedProgramText(s.w().Programs(), kProcessCutTop);
    EXPECT_NE(after, before) << "the cut starts elsewhere";
    if (rs274.empty()) {
        GTEST_SKIP() << "rs274 is not installed";
    } else {
        std::vector<mivra::test::ReferenceMove> first, second;
        ASSERT_TRUE(Rs274Moves(rs274, s.program.env.root(), before, first));
        ASSERT_TRUE(Rs274Moves(rs274, s.program.env.root(), after, second));
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_TRUE(FirstTraverse(first, x0, y0));
        ASSERT_TRUE(FirstTraverse(second, x1, y1));
        // The click was the middle of the outline's top edge: the cut now
        // starts on the top line of the router's path, half way along it.
        double left = 1e9, right = -1e9, top = -1e9;
        for (const auto& move : first)
            if (move.kind == 'F')
                left = std::min(left, move.x), right = std::max(right, move.x), top = std::max(top, move.y);
        EXPECT_NEAR(y1, top, 1e-3) << "start " << x1 << "," << y1;
        EXPECT_NEAR(x1, (left + right) / 2, 0.1) << "start " << x1 << "," << y1;
        EXPECT_GT(std::hypot(x1 - x0, y1 - y0), 0.05);
        // Every feed of the first program is still cut.
        EXPECT_EQ(std::count_if(second.begin(), second.end(), [](const auto& m) { return m.kind == 'F'; }),
                  std::count_if(first.begin(), first.end(), [](const auto& m) { return m.kind == 'F'; }) + 1)
            << "one line split at the entry";
    }
    s.toggleCnc();
    SetJobLayerSettings(saved);
}

// The extent {min X, min Y, max X, max Y} of a program's feed moves (G1, G2,
// G3 end points; the motion word is modal), in the program's units.
std::array<double, 4> FeedExtent(const std::string& program) {
    std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
    int motion = 0;
    double x = 0, y = 0;
    size_t start = 0;
    while (start < program.size()) {
        size_t end = program.find('\n', start);
        if (end == std::string::npos) end = program.size();
        const std::string line = program.substr(start, end - start);
        start = end + 1;
        bool moved = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const char word = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
            if (word == '(') {
                i = line.find(')', i);
                if (i == std::string::npos) break;
                continue;
            }
            if (word != 'G' && word != 'X' && word != 'Y') continue;
            char* after = nullptr;
            const double value = std::strtod(line.c_str() + i + 1, &after);
            if (after == line.c_str() + i + 1) continue;
            i = static_cast<size_t>(after - line.c_str()) - 1;
            if (word == 'G' && value >= 0 && value <= 3 && value == std::floor(value)) motion = static_cast<int>(value);
            if (word == 'X') x = value, moved = true;
            if (word == 'Y') y = value, moved = true;
        }
        if (moved && motion != 0)
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
    return box;
}

// A fresh window takes the job's tools from its settings: a file without a
// cut tool entry gives the cut tool the size of "CutTool[mil]", and the cut
// program runs outside the board's edge by half of it; the insulation
// tools are their tables' ("RouteTool[mil]" moves none of them); the
// stencil offset is that of the file.
TEST(CncBoardView, AFreshWindowCutsTheOutlineWithTheCutToolOfItsSettings) {
    Window s("CutTool[mil]=78.74\r\nRouteTool[mil]=10\r\n[Stencil]\r\nOffset[mil]=3\r\n");
    EXPECT_DOUBLE_EQ(JobCutWidth().Mil(), 78.74);
    EXPECT_EQ(JobInsulationWidth(), ToolDiameter(InitialJobToolSettings().slots.tool[0]));
    EXPECT_DOUBLE_EQ(CurrentJobLayerSettings().stencilOffsetMil, 3);
    ASSERT_TRUE(ImportOutline(s.w()));
    s.toggleCnc();
    ASSERT_TRUE(s.w().CncMode());
    const std::string program = SelectedProgramText(s.w().Programs(), kProcessCutTop);
    s.toggleCnc();
    const std::array<double, 4> box = FeedExtent(program);
    ASSERT_LT(box[0], box[2]) << program;
    // The outline's lines are 0.1 mm wide about an 80 x 60 mm board: their
    // outer edge, grown by the tool's 2 mm (78.74 mil) in each direction.
    constexpr double kMm = 1 / 25.4;
    EXPECT_NEAR(box[2] - box[0], 82.1 * kMm, 0.002) << program;
    EXPECT_NEAR(box[3] - box[1], 62.1 * kMm, 0.002) << program;
}

TEST(CncBoardView, HomingEndsHomedAndIsRefusedWhileAJobRuns) {
    Window s;
    s.toggleCnc();
    MachineFlags().homed = false;
    s.button("TntSpeedButtonHomeXY")->click();
    EXPECT_TRUE(MachineFlags().homed);
    EXPECT_FALSE(s.w().HomingFromMainWindow());
    s.w().ComputeServiceLightState();
    EXPECT_EQ(s.w().ServiceLightState(), 0);
    s.w().MemoG->setPlainText("G4 P3\nM2\n");
    ASSERT_TRUE(s.w().RunProgram());
    EXPECT_FALSE(s.w().HomeAxesXY());
    EXPECT_FALSE(s.w().HomeAxisX());
    EXPECT_TRUE(s.w().ComputeServiceLightState()) << "a running program lights 1";
    EXPECT_EQ(s.w().ServiceLightState(), 1);
    s.w().RequestRunStop();
    mivra::test::WaitFor([&] { return !s.w().ProgramRunning(); });
    s.toggleCnc();
}

TEST(CncBoardView, StatusBarWarningsRepaintOnlyForANewCount) {
    Window s;
    s.w().ClearWarnings();
    const int repaints = s.w().StatusBarRepaints();
    const int tips = RegisteredTipCount();
    s.w().StatusBarMouseDown(10);
    EXPECT_EQ(RegisteredTipCount(), tips) << "count 0 shows nothing";
    s.w().SetWarnings("clearance 0.1 mm", 2);
    EXPECT_EQ(s.w().StatusBarRepaints(), repaints + 1);
    s.w().SetWarnings("clearance 0.2 mm", 2);
    EXPECT_EQ(s.w().StatusBarRepaints(), repaints + 1) << "same count: the text only";
    auto* panel = s.w().findChild<QLabel*>("StatusBarWarnings");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), "2 warnings");
    s.w().StatusBarMouseDown(panel->width() + 5);
    EXPECT_EQ(RegisteredTipCount(), tips) << "outside panel 0";
    s.w().StatusBarMouseDown(5);
    EXPECT_EQ(RegisteredTipCount(), tips + 1);
    auto* title = s.w().findChild<QLabel*>("StatusBarTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().left(7), " Mivra ");
    s.w().ClearInfoPanel();
    EXPECT_TRUE(s.w().findChild<QLabel*>("StatusBarInfo")->text().isEmpty());
    // In CNC mode the design-rule and full rub-out switches do nothing.
    s.toggleCnc();
    s.w().TntSpeedButtonProblemDetectorClick();
    s.w().TntSpeedButtonFullRuboutClick();
    EXPECT_FALSE(s.button("TntSpeedButtonProblemDetector")->isChecked());
    EXPECT_FALSE(s.button("TntSpeedButtonFullRubout")->isChecked());
    s.toggleCnc();
    SendToMainWindow(UM_SET_SERVICE_LIGHTS, 2, 0);
    EXPECT_EQ(s.w().ServiceLightState(), 2);
}

TEST(CncBoardView, MainCommandCodes) {
    Window s;
    // 4: the zoom clamped to the table.
    SendToMainWindow(UM_MAIN_COMMAND, 4, 100000000);
    const double largest = GetZoomPercent(s.w().View());
    EXPECT_GT(largest, 1000);
    SendToMainWindow(UM_MAIN_COMMAND, 4, 200000000);
    EXPECT_EQ(GetZoomPercent(s.w().View()), largest);
    // 5: the calibration balloon.
    const int tips = RegisteredTipCount();
    SendToMainWindow(UM_MAIN_COMMAND, 5, 0);
    EXPECT_EQ(RegisteredTipCount(), tips + 1);
    // 27: "B" the bottom side, anything else the top.
    SendToMainWindow(UM_MAIN_COMMAND, 27, 66);
    EXPECT_EQ(s.w().PickAndPlaceSide(), 1);
    EXPECT_EQ(s.w().ComboBoxView2->currentIndex(), 3);
    SendToMainWindow(UM_MAIN_COMMAND, 27, 84);
    EXPECT_EQ(s.w().PickAndPlaceSide(), 0);
    EXPECT_EQ(s.w().ComboBoxView2->currentIndex(), 2);
    // 24 presses the emergency stop once; while latched it does nothing.
    s.toggleCnc();
    SendToMainWindow(UM_MAIN_COMMAND, 24, 0);
    EXPECT_TRUE(MachineLayer().CNCMachineIsEmStop());
    EXPECT_TRUE(s.button("TntSpeedButtonEmStop")->isChecked());
    SendToMainWindow(UM_MAIN_COMMAND, 24, 0);
    EXPECT_TRUE(MachineLayer().CNCMachineIsEmStop()) << "not pressed a second time";
    SendToMainWindow(UM_MAIN_COMMAND, 9, 0);
    EXPECT_FALSE(MachineLayer().CNCMachineIsEmStop());
    s.toggleCnc();
    // 20: a grid without small holes finds no fiducial.
    SendToMainWindow(UM_MAIN_COMMAND, 20, (3 << 16) | 3);
    EXPECT_EQ(s.w().FiducialPointCount(), 0);
}

TEST(CncBoardView, ResetWithoutTransformationDoesNotRepaintAndEightTurnsComeBack) {
    Window s;
    ASSERT_NO_FATAL_FAILURE(mivra::test::AddDrillItem("excellon/board-in-decimal.drl"));
    s.w().RepaintAll();
    const int32_t generation = s.w().PaintGeneration();
    s.w().ResetCoordinates();
    s.w().PaintPending();
    EXPECT_EQ(s.w().PaintGeneration(), generation);
    CNCObj* item = ObjectTable[0];
    s.w().SelectItem(item);
    const double x = item->x, y = item->y;
    for (int i = 0; i < 8; ++i) s.button("TntSpeedButton98")->click();
    const double dpi = s.w().View().dotsPerInch;
    EXPECT_NEAR(item->x / dpi, x / dpi, 1e-6);
    EXPECT_NEAR(item->y / dpi, y / dpi, 1e-6);
    EXPECT_EQ(s.w().SortObjectTableByPosition(), true);
}

TEST(CncBoardView, RunTimeBalloonEqualsTheEstimateOfMvtool) {
    Window s;
    const std::string text =
        "G20 G90\nF10\nG0 X0 Y0 Z0.1\nG1 Z-0.01\nG1 X1 Y0\nG1 X1 Y1\nG0 Z0.1\nG0 X2 Y2\nG1 Z-0.01\n"
        "G2 X3 Y2 I0.5 J0\nG0 Z0.1\nM2\n";
    s.w().MemoG->setPlainText(QString::fromLatin1(text.c_str()));
    GCodeLoadSettings() = TGCodeSettings{};
    GCodeLoadSettings().runTimeInfo = false;
    QAction* runTime = s.w().findChild<QAction*>("Runtimeinfo1");
    ASSERT_NE(runTime, nullptr) << "the editor menu's entry";
    runTime->trigger();
    ASSERT_FALSE(s.w().LastRunTimeInfo().empty());
    // mvtool's estimate of the same program.
    const std::filesystem::path file = s.program.env.root() / "estimate.ngc";
    mivra::test::WriteFileBytes(file, text);
    const std::string command = std::string(MIVRA_MVTOOL_PATH) + " gcode-estimate '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ASSERT_EQ(pclose(pipe), 0) << out;
    auto value = [&out](const char* key) {
        const size_t at = out.find(std::string(key) + " ");
        return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + std::strlen(key) + 1);
    };
    const double seconds = value("seconds"), feed = value("feed-in");
    ASSERT_GE(seconds, 0) << out;
    char expected[256];
    std::snprintf(expected, sizeof expected, "(%lis)\nTool paths: %.3f\" (#%i)", std::lround(seconds), feed,
                  static_cast<int>(value("plunges")));
    EXPECT_NE(s.w().LastRunTimeInfo().find(expected), std::string::npos)
        << s.w().LastRunTimeInfo() << " / " << expected;
}

// A job of a copper layer and its drill file.
bool ImportCopperAndDrill(TFormCNC& w) {
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    request.drills[0] = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();
    return w.ImportLayerFile(request) && ObjectCount == 2;
}

std::vector<std::pair<double, double>> SortedHits(TFormCNC& w) {
    std::vector<std::pair<double, double>> out;
    for (const FiducialHit& h : w.CollectSelectedDrillHits(0)) out.emplace_back(h.x, h.y);
    std::sort(out.begin(), out.end());
    return out;
}

void ExpectMovedBy(const std::vector<std::pair<double, double>>& before,
                   const std::vector<std::pair<double, double>>& after, double dx, double dy) {
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(after[i].first, before[i].first + dx, 1e-4) << i;
        EXPECT_NEAR(after[i].second, before[i].second + dy, 1e-4) << i;
    }
}

TEST(FiducialTransformation, ZeroDeltasGiveTheHolesBackAndOffsetsMoveThem) {
    Window s;
    ASSERT_TRUE(ImportCopperAndDrill(s.w()));
    const auto original = SortedHits(s.w());
    ASSERT_FALSE(original.empty());
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0, 0}, {2.0, 1.5, 0, 0}});
    ASSERT_TRUE(s.w().ApplyFiducialTransformation());
    EXPECT_EQ(ObjectCount, 2);
    ExpectMovedBy(original, SortedHits(s.w()), 0, 0);
    EXPECT_FALSE(s.w().FiducialHistoryCopy().empty());
    // Every pair moved by (0.1, -0.05): the whole job follows.
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0.1, -0.05}, {2.0, 1.5, 0.1, -0.05}});
    ASSERT_TRUE(s.w().ApplyFiducialTransformation());
    ExpectMovedBy(original, SortedHits(s.w()), 0.1, -0.05);
    // The transformation is neutral afterwards for its own points.
    ASSERT_EQ(s.w().SurfaceTransform().Count(), 2);
    for (const auto& pair : s.w().SurfaceTransform().Pairs()) {
        EXPECT_EQ(pair.dX, 0);
        EXPECT_EQ(pair.dY, 0);
    }
    EXPECT_FALSE(HasSurfaceTransformChanges());
}

// The tool settings of the project drill list: hole sizes and the comment
// of each one's tool.
std::vector<std::pair<double, std::string>> DrillChoices(Tarray& list) {
    std::vector<std::pair<double, std::string>> out;
    char entry[kDrillToolEntrySize];
    for (int i = 0; i < list.Count(); ++i) {
        if (!list.GetAt(i, entry)) continue;
        double hole = 0;
        ToolRecord tool{};
        std::memcpy(&hole, entry + kDrillEntryHoleOffset, sizeof hole);
        std::memcpy(&tool, entry + kDrillEntryToolOffset, sizeof tool);
        out.emplace_back(hole, tool.Comment);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The job's drill tool choices (one tool per hole size) outlive the
// emptied and re-imported job, which would otherwise get the default tools.
TEST(FiducialTransformation, TheDrillToolChoicesStay) {
    Window s;
    ASSERT_TRUE(ImportCopperAndDrill(s.w()));
    Tarray& list = *s.w().ProjectTools().DrillToolList();
    for (double hole : {0.0315, 0.0394}) {
        char entry[kDrillToolEntrySize] = {};
        ToolRecord tool{};
        tool.Diameter = hole + 0.0004;
        std::snprintf(tool.Comment, sizeof tool.Comment, "chosen %.4f", hole);
        std::memcpy(entry + kDrillEntryHoleOffset, &hole, sizeof hole);
        std::memcpy(entry + kDrillEntryToolOffset, &tool, sizeof tool);
        list.Put(entry, static_cast<uint64_t>(std::lround(hole * 10000)));
    }
    const auto chosen = DrillChoices(list);
    ASSERT_EQ(
        std::count_if(chosen.begin(), chosen.end(), [](const auto& c) { return c.second.rfind("chosen", 0) == 0; }), 2);
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0, 0}});
    ASSERT_TRUE(s.w().ApplyFiducialTransformation());
    EXPECT_EQ(DrillChoices(list), chosen);
}

// An export frame left by the Gerber export (origin and scales) neither
// moves nor scales the re-imported job, and stays for the next export.
TEST(FiducialTransformation, TheExportFrameNeitherMovesNorScalesTheJob) {
    Window s;
    ASSERT_TRUE(ImportCopperAndDrill(s.w()));
    const auto original = SortedHits(s.w());
    const GerberExportPlacement saved = LayerSetSettings().frame;
    LayerSetSettings().frame = {1.0, 0.5, 110, 90};
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0, 0}});
    const bool applied = s.w().ApplyFiducialTransformation();
    const GerberExportPlacement after = LayerSetSettings().frame;
    LayerSetSettings().frame = saved;
    ASSERT_TRUE(applied);
    ExpectMovedBy(original, SortedHits(s.w()), 0, 0);
    EXPECT_EQ(after.OriginXInch, 1.0);
    EXPECT_EQ(after.OriginYInch, 0.5);
    EXPECT_EQ(after.ScaleXPercent, 110);
    EXPECT_EQ(after.ScaleYPercent, 90);
}

// The history copy is named after the project: a job opened from a history
// copy (or saved under such a name) is copied under its project's name with
// one new time tag, never with the old tag kept in front of the new one.
TEST(FiducialTransformation, TheHistoryCopyCarriesTheProjectsNameAndOneTimeTag) {
    struct Case {
        const char* savedAs;  // file name of the project, empty for none
        const char* copyStem;
    };
    const Case cases[] = {
        {"", "Mivra"},
        {"board.MVJ", "board"},
        {"board {13-12-2026 04.55.00}.MVJ", "board"},
        {"my board {01-01-2027 00.00.00} {02-01-2027 10.11.12}.MVJ", "my board"},
        {"a {b.MVJ", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savedAs);
        Window s;
        ASSERT_TRUE(ImportCopperAndDrill(s.w()));
        if (*c.savedAs) {
            const std::string project = (s.program.folder / c.savedAs).string();
            ProjectDialogs().chooseFile = [&project](QWidget*, const std::string&, bool, const std::string&,
                                                     const std::string&) { return project; };
            ASSERT_TRUE(s.w().SaveProjectAsDialog());
            ProjectDialogs().chooseFile = nullptr;
            ASSERT_EQ(s.w().CurrentProjectPath(), project);
        }
        SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0, 0}, {2.0, 1.5, 0, 0}});
        ASSERT_TRUE(s.w().ApplyFiducialTransformation());
        const std::filesystem::path copy = s.w().FiducialHistoryCopy();
        ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
        const std::regex expected(std::regex_replace(std::string(c.copyStem), std::regex(R"([{}.])"), R"(\$&)") +
                                  R"( \{\d\d-\d\d-\d{4} \d\d\.\d\d\.\d\d\}\.MVJ)");
        EXPECT_TRUE(std::regex_match(copy.filename().string(), expected)) << copy.filename();
    }
}

// The history copy brings the job back after a failed re-import, its holes
// where they were (the copy holds the drill items through the drill records
// the program installs at start).
TEST(FiducialTransformation, AFailedImportLoadsTheJobBack) {
    InstallDrillLayerReaders();
    Window s;
    ASSERT_TRUE(ImportCopperAndDrill(s.w()));
    const auto original = SortedHits(s.w());
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0.1, -0.05}});
    TFormCNC::SetFiducialImportForTesting([](TFormCNC&, LayerImportRequest&) { return false; });
    EXPECT_FALSE(s.w().ApplyFiducialTransformation());
    TFormCNC::SetFiducialImportForTesting(nullptr);
    EXPECT_EQ(ObjectCount, 2) << "the job is never left empty";
    ExpectMovedBy(original, SortedHits(s.w()), 0, 0);
}

// The board point (inches, Y up) of a layer point, placed as the item lies.
std::pair<double, double> TabOnBoard(CNCVector& outline, const BreakoutTab& tab, double deskHeightIn) {
    PlaceLayerOnBoard(outline, deskHeightIn);
    const BoardPoint p = LayerPointOnBoard(outline, tab.tabX * outline.Resolution, tab.tabY * outline.Resolution);
    return {p.x, p.y};
}

CNCObj* FirstOfKind(int kind) {
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && LayerKindNumber(ObjectTable[i]->kind) == kind) return ObjectTable[i];
    return nullptr;
}

// A job of copper, drill and outline with a rub-out region about the first
// hole and a breakout tab half way along the outline's first line.
struct CarryOverJob {
    Window s;
    JobLayerSettings saved = CurrentJobLayerSettings();
    std::vector<std::pair<double, double>> holes;
    double desk = 0, hx = 0, hy = 0;
    std::pair<double, double> tab;

    CarryOverJob() {
        SetToolDiameter(GetToolStores().job.tools.cutTool, Length::FromMil(78.74));
        LayerImportRequest request;
        request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
        request.drills[0] = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();
        request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
        if (!s.w().ImportLayerFile(request) || ObjectCount != 3) return;
        s.w().UpdateAllObjectViews();
        desk = s.w().View().deskHeightIn;
        holes = SortedHits(s.w());
        if (holes.empty()) return;
        // Items keep their regions Y down from the desk top.
        hx = holes[0].first, hy = desk - holes[0].second;
        if (!FirstOfKind(2)->AddRuboutRegion({hx - 0.05, hy - 0.05, hx + 0.05, hy + 0.05})) return;
        CNCVector* outline = FirstOfKind(5)->Layer()->GetToolLayer(0);
        if (!outline || !outline->ContourList) return;
        ContourRecord contour{};
        for (int i = 0; i < outline->ContourList->Count(); ++i)
            if (outline->ContourList->GetAt(i, &contour) && contour.state.on) break;
        const LineRecord line = ReadLineElement(contour.elements + kElementHeaderBytes);
        BreakoutTabRef ref;
        if (!outline->InsertBreakoutTab((line.x1 + line.x2) / 2, (line.y1 + line.y2) / 2, -1, false, &ref)) return;
        tab = TabOnBoard(*outline, outline->BreakoutTabs[0], desk);
        ready = true;
    }
    ~CarryOverJob() { SetJobLayerSettings(saved); }
    bool ready = false;
    bool moveByOffset() {
        SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0.1, -0.05}, {2.0, 1.5, 0.1, -0.05}});
        return s.w().ApplyFiducialTransformation() && ObjectCount == 3;
    }
};

// The board extent (inches, Y up) of the contours of the first item of a
// kind, its layer placed as the item lies.
std::array<double, 4> ContourExtent(int kind, double deskHeightIn) {
    CNCVector* layer = FirstOfKind(kind)->Layer()->GetToolLayer(0);
    PlaceLayerOnBoard(*layer, deskHeightIn);
    std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
    for (int i = 0; i < layer->ContourList->Count(); ++i) {
        ContourRecord r{};
        layer->ContourList->GetAt(i, &r);
        for (auto [x, y] : {std::pair{r.minX, r.minY}, std::pair{r.maxX, r.maxY}}) {
            const BoardPoint p = LayerPointOnBoard(*layer, x, y);
            box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
        }
    }
    return box;
}

// The board box (inches, Y up) of the Gerber file an item's layer was made
// from: the file's extent from the layer's point 0, where the file's origin
// lies.
std::array<double, 4> FileBoxOnBoard(int kind, double deskHeightIn) {
    CNCVector* layer = FirstOfKind(kind)->Layer()->CopperLayer();
    FirstOfKind(kind)->UpdateView(nullptr);
    PlaceLayerOnBoard(*layer, deskHeightIn);
    const BoardPoint origin = LayerPointOnBoard(*layer, 0, 0);
    const double* e = layer->Extents;  // inches, file Y negated
    return {origin.x + e[0], origin.y - e[3], origin.x + e[1], origin.y - e[2]};
}

void ExpectBoxMovedBy(const std::array<double, 4>& before, const std::array<double, 4>& after, double dx, double dy,
                      double bound, const char* what) {
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(after[i], before[i] + (i % 2 ? dy : dx), bound) << what << " side " << i;
}

constexpr double kDot = 0.001;  // inch: the layers' raster step

// With zero deltas the copper and the outline come back where they were,
// beside the holes: their files' boxes within one dot (the copper is
// written from its raster), the re-traced tool-path contours within two
// (each file gets its own raster grid).
TEST(FiducialTransformation, ZeroDeltasGiveTheCopperAndTheOutlineBack) {
    CarryOverJob job;
    ASSERT_TRUE(job.ready);
    const auto copper = ContourExtent(2, job.desk), outline = ContourExtent(5, job.desk);
    const auto copperFile = FileBoxOnBoard(2, job.desk), outlineFile = FileBoxOnBoard(5, job.desk);
    SetFiducialPairs(job.s.w().SurfaceTransform(), {{0.5, 0.5, 0, 0}, {2.0, 1.5, 0, 0}});
    ASSERT_TRUE(job.s.w().ApplyFiducialTransformation());
    ASSERT_EQ(ObjectCount, 3);
    ExpectMovedBy(job.holes, SortedHits(job.s.w()), 0, 0);
    ExpectBoxMovedBy(copperFile, FileBoxOnBoard(2, job.desk), 0, 0, kDot + 1e-9, "copper file");
    ExpectBoxMovedBy(outlineFile, FileBoxOnBoard(5, job.desk), 0, 0, kDot + 1e-9, "outline file");
    ExpectBoxMovedBy(copper, ContourExtent(2, job.desk), 0, 0, 2 * kDot + 1e-9, "copper contours");
    ExpectBoxMovedBy(outline, ContourExtent(5, job.desk), 0, 0, 2 * kDot + 1e-9, "outline contours");
}

// A layer hidden before the transformation is written all the same and
// comes back hidden; the shown layers and the drill stay shown.
TEST(FiducialTransformation, HiddenLayersStayHidden) {
    for (int hiddenKind : {2, 5}) {
        SCOPED_TRACE(hiddenKind);
        CarryOverJob job;
        ASSERT_TRUE(job.ready);
        FirstOfKind(hiddenKind)->enabled = 0;
        SetFiducialPairs(job.s.w().SurfaceTransform(), {{0.5, 0.5, 0, 0}});
        ASSERT_TRUE(job.s.w().ApplyFiducialTransformation());
        ASSERT_EQ(ObjectCount, 3) << "the hidden layer is imported again";
        for (int kind : {2, 3, 5}) EXPECT_EQ(FirstOfKind(kind)->enabled != 0, kind != hiddenKind) << kind;
    }
}

// The fiducial transformation writes copper and raster-image items into
// the copper files of their side and reads them back as copper: the rub-out
// regions of both kinds, the kinds that take regions, go over to the side's
// new copper.  Items of every other kind carry none.  Each item here holds
// one region whose left edge is its stored kind number.
TEST(FiducialCarryOver, TheRegionsOfEveryIsolatedItemGoOverToItsSide) {
    constexpr double kDesk = 10;
    const struct {
        int32_t kind;
        int side;
        bool carried;
    } items[] = {
        {2, 0, true},  {6, 0, true},  {2, 1, true},   {6, 1, true},  {5, 0, false},
        {8, 0, false}, {9, 0, false}, {21, 1, false}, {3, 1, false}, {14, 0, false},
    };
    ClearObjectTable();
    for (const auto& c : items) {
        auto* item = new CNCObj;
        ASSERT_TRUE(AddObjectToTable(item));
        item->SetKind(LayerKindOf(c.kind));
        item->SetLayer(c.side);
        ASSERT_TRUE(item->AddRuboutRegion({double(c.kind), 1.0 + c.side, c.kind + 0.5, 2.0 + c.side})) << c.kind;
    }
    const FiducialCarryOver carried = CollectFiducialCarryOver([](double&, double&) {}, kDesk);
    for (int side = 0; side < 2; ++side) {
        std::vector<double> expected, got;
        for (const auto& c : items)
            if (c.carried && c.side == side) expected.push_back(c.kind);
        for (const CNCObject::RubOutRegion& r : carried.regions[static_cast<size_t>(side)]) {
            got.push_back(r.left);
            EXPECT_NEAR(r.right, r.left + 0.5, 1e-9);
            EXPECT_NEAR(r.top, 1.0 + side, 1e-9);
            EXPECT_NEAR(r.bottom, 2.0 + side, 1e-9);
        }
        EXPECT_EQ(got, expected) << "side " << side;
    }
    FreeObjectTable();
    ClearObjectTable();
}

TEST(FiducialTransformation, RuboutRegionsMoveWithTheJob) {
    CarryOverJob job;
    ASSERT_TRUE(job.ready);
    ASSERT_TRUE(job.moveByOffset());
    ExpectMovedBy(job.holes, SortedHits(job.s.w()), 0.1, -0.05);
    CNCObj* copper = FirstOfKind(2);
    ASSERT_EQ(copper->GetRuboutRegionCount(), 1);
    CNCObject::RubOutRegion region{};
    ASSERT_TRUE(copper->GetRuboutRegion(0, region));
    EXPECT_NEAR(region.left, job.hx - 0.05 + 0.1, 1e-4);
    EXPECT_NEAR(region.right, job.hx + 0.05 + 0.1, 1e-4);
    EXPECT_NEAR(region.top, job.hy - 0.05 + 0.05, 1e-4) << "Y down: the region moves down the desk";
    EXPECT_NEAR(region.bottom, job.hy + 0.05 + 0.05, 1e-4);
}

TEST(FiducialTransformation, BreakoutTabsMoveWithTheJob) {
    CarryOverJob job;
    ASSERT_TRUE(job.ready);
    ASSERT_TRUE(job.moveByOffset());
    CNCVector* moved = FirstOfKind(5)->Layer()->GetToolLayer(0);
    ASSERT_EQ(moved->BreakoutTabs.size(), 1u);
    const auto after = TabOnBoard(*moved, moved->BreakoutTabs[0], job.desk);
    EXPECT_NEAR(after.first, job.tab.first + 0.1, 1e-4);
    EXPECT_NEAR(after.second, job.tab.second - 0.05, 1e-4);
}

// With every pair moved by (0.1, -0.05) in, the copper and outline files
// written by the transformation are the originals moved by the offset:
// gerbv's picture of each written file equals our picture of its original,
// framed where the job had put it plus the offset, but within a dot of an
// edge (the copper is written from its traced raster; the outline's
// elements are written as they are and come back dot for dot).  The re-imported items lie on the written files' frames,
// so their file boxes and contours follow the offset too.
TEST(FiducialTransformation, CopperAndOutlineFollowTheOffset) {
    if (!mivra::test::GerbvPresent()) GTEST_SKIP() << "gerbv is not installed";
    CarryOverJob job;
    ASSERT_TRUE(job.ready);
    struct Layer {
        int kind;
        std::string original;
        BoardPoint origin;  // where the job put the original file's origin
        std::array<double, 4> file, contours;
    };
    std::vector<Layer> layers;
    for (int kind : {2, 5}) {
        CNCVector& copper = *FirstOfKind(kind)->Layer()->CopperLayer();
        PlaceLayerOnBoard(copper, job.desk);
        layers.push_back({kind, FirstOfKind(kind)->Layer()->SourceName, LayerPointOnBoard(copper, 0, 0),
                          FileBoxOnBoard(kind, job.desk), ContourExtent(kind, job.desk)});
    }
    const double dx = 0.1, dy = -0.05;
    ASSERT_TRUE(job.moveByOffset());
    ExpectMovedBy(job.holes, SortedHits(job.s.w()), dx, dy);
    const std::filesystem::path work = job.s.program.env.root();
    for (const Layer& layer : layers) {
        const char* what = layer.kind == 2 ? "copper" : "outline";
        ExpectBoxMovedBy(layer.file, FileBoxOnBoard(layer.kind, job.desk), dx, dy, kDot + 1e-9, what);
        ExpectBoxMovedBy(layer.contours, ContourExtent(layer.kind, job.desk), dx, dy, 2 * kDot + 1e-9, what);
        const std::string written = FirstOfKind(layer.kind)->Layer()->SourceName;
        ASSERT_NE(written, layer.original);
        // A frame about the moved layer on the board, and the same frame
        // in the original file's coordinates.
        const mivra::test::Frame board{layer.file[0] + dx - 0.05, layer.file[1] + dy - 0.05,
                                       layer.file[2] - layer.file[0] + 0.1, layer.file[3] - layer.file[1] + 0.1};
        const mivra::test::Frame source{board.originX - layer.origin.x - dx, board.originY - layer.origin.y - dy,
                                        board.width, board.height};
        std::string messages;
        const auto theirs =
            mivra::test::GerbvGrid(written, board, 1000, work / (std::string(what) + ".png"), &messages);
        auto ours = mivra::test::RenderOwn(layer.original, source, 1000);
        for (uint8_t& cell : ours.cells) cell = !cell;  // the drawing sets the copper dots
        ASSERT_GT(theirs.Count(), 0) << messages;
        ASSERT_GT(ours.Count(), 0);
        // gerbv's pixel x covers the dot that ends x + 1 dots from the
        // frame's origin: its dot (x - 1, y - 1) is our (x, y).
        const mivra::test::Comparison d = mivra::test::CompareCopperShifted(ours, theirs, 1, -1, -1);
        EXPECT_EQ(d.farFromEdges, 0) << what << ": first at " << d.firstFarX << ", " << d.firstFarY << " of "
                                     << d.differing << " differing dots, " << d.oursCopper << " copper";
        EXPECT_LT(d.differing, d.oursBoundary) << what << ": only the edge band differs";
    }
}

// A real job: protel-pnp's top copper and its drill file.
TEST(FiducialTransformation, ACorpusJobComesBackAndFollowsTheOffset) {
    const auto copper = mivra::test::CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GTL");
    const auto drill = mivra::test::CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.TXT");
    if (!copper || !drill) GTEST_SKIP() << "the corpus is absent";
    Window s;
    LayerImportRequest request;
    request.topCopper = copper->string();
    request.drills[0] = drill->string();
    ASSERT_TRUE(s.w().ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 2);
    const double desk = s.w().View().deskHeightIn;
    const auto original = SortedHits(s.w());
    const auto copperBox = FileBoxOnBoard(2, desk);
    ASSERT_GT(original.size(), 10u);
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0, 0}, {2.0, 1.5, 0, 0}});
    ASSERT_TRUE(s.w().ApplyFiducialTransformation());
    ASSERT_EQ(ObjectCount, 2);
    ExpectMovedBy(original, SortedHits(s.w()), 0, 0);
    ExpectBoxMovedBy(copperBox, FileBoxOnBoard(2, desk), 0, 0, kDot + 1e-9, "copper");
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0.1, -0.05}, {2.0, 1.5, 0.1, -0.05}});
    ASSERT_TRUE(s.w().ApplyFiducialTransformation());
    ExpectMovedBy(original, SortedHits(s.w()), 0.1, -0.05);
    ExpectBoxMovedBy(copperBox, FileBoxOnBoard(2, desk), 0.1, -0.05, kDot + 1e-9, "copper");
}

// The bounding box (pixels) of what differs between two canvas pictures.
QRect ChangedPixels(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// A job of copper and outline without holes follows the offset: the items'
// board extents and their drawn pixels on the canvas move by it.
TEST(FiducialTransformation, AJobWithoutHolesMovesOnTheBoardAndOnTheCanvas) {
    // A desk without extended strips: Fit draws 0.1 in over more than 3 pixels.
    Window s("ExtendedDesk[in]=0\r\n");
    const JobLayerSettings saved = CurrentJobLayerSettings();
    auto picture = [&s] {
        s.w().ZoomToFit();
        s.w().RepaintAll();
        return s.canvas();
    };
    const QImage empty = picture();
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    ASSERT_TRUE(s.w().ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 2);
    auto extents = [] {
        std::vector<std::array<double, 4>> out;
        for (int kind : {2, 5}) {
            std::array<double, 4> e{};
            FirstOfKind(kind)->UpdateView(nullptr);
            EXPECT_TRUE(FirstOfKind(kind)->ComputeExtent(e[0], e[1], e[2], e[3], false));
            out.push_back(e);
        }
        return out;
    };
    const auto before = extents();
    const QRect drawn = ChangedPixels(empty, picture());
    ASSERT_FALSE(drawn.isEmpty());
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0.1, -0.05}, {2.0, 1.5, 0.1, -0.05}});
    ASSERT_TRUE(s.w().ApplyFiducialTransformation());
    ASSERT_EQ(ObjectCount, 2);
    const auto after = extents();
    const double dpi = s.w().View().dotsPerInch;
    for (size_t k = 0; k < 2; ++k)  // item dots, Y down the desk
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(after[k][i], before[k][i] + (i % 2 ? 0.05 : 0.1) * dpi, 2) << k << " side " << i;
    const QRect moved = ChangedPixels(empty, picture());
    const double px = 0.1 * dpi / s.w().View().scale, py = 0.05 * dpi / s.w().View().scale;
    ASSERT_GT(px, 3) << "the canvas shows the offset";
    EXPECT_NEAR(moved.left(), drawn.left() + px, 1.5);
    EXPECT_NEAR(moved.right(), drawn.right() + px, 1.5);
    EXPECT_NEAR(moved.top(), drawn.top() + py, 1.5);
    EXPECT_NEAR(moved.bottom(), drawn.bottom() + py, 1.5);
    SetJobLayerSettings(saved);
}

TEST(FiducialTransformation, CncModeComesBackWithTheSameProgram) {
    Window s;
    ASSERT_TRUE(ImportCopperAndDrill(s.w()));
    s.toggleCnc();
    ASSERT_TRUE(s.w().CncMode());
    QComboBox* list = s.w().ComboBoxCNCProcess;
    const int drill = list->findData(kProcessDrillTop);
    ASSERT_GE(drill, 0);
    list->setCurrentIndex(drill);
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0, 0}});
    ASSERT_TRUE(s.w().ApplyFiducialTransformation());
    EXPECT_TRUE(s.w().CncMode());
    EXPECT_EQ(list->currentData().toInt(), kProcessDrillTop);
    s.toggleCnc();
}

TEST(CncBoardView, JapaneseSwitchesOnlyWithItsTable) {
    Window s;
    QAction* measure = s.w().findChild<QAction*>("Measure1");
    ASSERT_NE(measure, nullptr);
    EXPECT_FALSE(s.w().SelectLanguage("JP")) << "no Japanese table is shipped";
    EXPECT_EQ(CurrentLanguage(), "EN");
    EXPECT_EQ(measure->text(), "Measure");
    SetLanguageTableSourceForTesting([](const char* name, QStringList* list) {
        if (std::string(name) == "COMPId.LANG")
            *list = {"TFormCNC.Measure1.Txt=[99.001T]", "TFormCNC.Japanese1.Txt=[99.002T]"};
        else if (std::string(name) == "LANG_JP.TXT")
            *list = {"[99.001T]=Sokutei", "[99.002T]=Nihongo"};
        return !list->isEmpty();
    });
    s.w().findChild<QAction*>("Japanese1")->trigger();
    EXPECT_EQ(CurrentLanguage(), "JP");
    EXPECT_EQ(measure->text(), "Sokutei");
    EXPECT_EQ(s.w().findChild<QAction*>("Japanese1")->text(), "Nihongo");
    SetLanguageTableSourceForTesting(nullptr);
    ResetLanguageForTesting();
}

// A picture for a person to look at, written only when MIVRA_SCREENSHOT_DIR
// names a folder: CNC mode with the right-click menu open, two thumbtacks
// and a measuring line.
TEST(CncBoardView, Screenshot) {
    const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR");
    if (!folder) GTEST_SKIP() << "MIVRA_SCREENSHOT_DIR is not set";
    Window s;
    ASSERT_TRUE(ImportOutline(s.w()));
    s.toggleCnc();
    const QPoint c = s.centre();
    for (const QPoint& at : {c - QPoint(120, 60), c + QPoint(100, 40)}) {
        s.w().FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, at.x(), at.y());
        s.w().TntPopupMenuCNC2->hide();
        s.entry("AddTumbtackmouseposition1")->trigger();
    }
    s.w().FormPaintMouseMove(Qt::NoModifier, c.x() - 200, c.y() + 100);
    s.w().MouseMeasure1Click();
    s.w().FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, c.x() - 200, c.y() + 100);
    s.w().FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, c.x() - 200, c.y() + 100);
    s.w().FormPaintMouseMove(Qt::NoModifier, c.x() + 60, c.y() - 120);
    s.w().HideMeasureLine();
    s.w().ShowMeasureLine();
    s.w().FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, c.x() + 160, c.y() - 160);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(), QThread::msleep(20);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap picture = screen ? screen->grabWindow(0) : s.w().grab();
    picture.save(QString::fromStdString((std::filesystem::path(folder) / "cnc-board-menu.png").string()));
    s.w().TntPopupMenuCNC2->hide();
    s.w().EndMeasure();
    s.toggleCnc();
}

// The job before and after a correction of (0.5, -0.3) in, for a person to
// look at: copper, holes and outline move together.
TEST(FiducialTransformation, Screenshot) {
    const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR");
    if (!folder) GTEST_SKIP() << "MIVRA_SCREENSHOT_DIR is not set";
    Window s;
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    request.drills[0] = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();
    request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    ASSERT_TRUE(s.w().ImportLayerFile(request));
    s.w().ZoomToFit();
    const auto shoot = [&](const char* name) {
        s.w().RepaintAll();
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(), QThread::msleep(20);
        s.w().grab().save(QString::fromStdString((std::filesystem::path(folder) / name).string()));
    };
    shoot("fiducial-before.png");
    SetFiducialPairs(s.w().SurfaceTransform(), {{0.5, 0.5, 0.5, -0.3}});
    ASSERT_TRUE(s.w().ApplyFiducialTransformation());
    shoot("fiducial-after.png");
}

}  // namespace
