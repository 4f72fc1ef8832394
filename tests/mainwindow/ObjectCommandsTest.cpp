// The board-object commands through the window's menus: rub-out regions
// deleted under the pop-up point, the cut size's range, a move with nothing
// selected, holes and round through-hole pads at the command point, and a
// run through the pop-up and CAM menus as the operator uses them.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <string>

#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/core/WorkFolder.h"
#include "app/mainwindow/InsertCommands.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/MainWindowSelection.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormRotate.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/LayerSetFiles.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

// Tolerance for positions that went through a file or through whole-item extents, where exact
// equality can't be expected.
constexpr double kDotInch = 0.001;  // inches

// A shown window with one imported board, zoomed to fit, so that the middle of the canvas is a
// useful point for commands. The imported item is ObjectTable[0] in the tests below.
struct SmallBoardWindow {
    ShownWindow shown;
    // Bound to the window that "shown" owns, so it has to be declared after it: members are
    // initialised in the order of their declaration.
    TFormCNC& w = *shown.window;
    SmallBoardWindow() {
        // EXPECT and not ASSERT, because a constructor can't use the fatal kind. The import comes
        // before the zoom, which needs the board's size.
        EXPECT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        w.ZoomToFit();
        w.RepaintAll();
    }
    QMenu* popup() const { return w.TntPopupMenuObjects; }
    QAction* popupAction(const char* name) const { return popup()->findChild<QAction*>(name); }
    // A right click at the canvas point; the pop-up's states as it opens.
    void RightClick(int x, int y) {
        // The press sets the point that the pop-up commands work at. The menu is then hidden and
        // its opening signal sent by hand, so the actions are up to date without a menu waiting
        // for input.
        w.FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, x, y);
        popup()->hide();
        Q_EMIT popup()->aboutToShow();
    }
    // The canvas point in board inches, and Y down from the desk top.
    void BoardPoint(int x, int y, double& bx, double& by, double& deskY) const {
        w.ScreenToBoard(x, y, bx, by);
        // Regions and item extents count Y from the top of the desk, board points from the bottom.
        // On a desk 10 inches high, a board Y of 3 becomes 7.
        deskY = w.View().deskHeightIn - by;
    }
};

TEST(RuboutRegionCommands, DeleteTakesEveryRegionUnderThePopupPointAndDeleteAllTheRest) {
    SmallBoardWindow board;
    const int x = board.shown.canvas()->width() / 2, y = board.shown.canvas()->height() / 2;
    board.RightClick(x, y);
    EXPECT_FALSE(board.popupAction("Deleteruboutregion1")->isEnabled()) << "no region yet";
    double bx, by, dy;
    board.BoardPoint(x, y, bx, by, dy);
    CNCObj& item = *ObjectTable[0];
    // Two overlapping regions hold the point (the second with its corners
    // swapped), a third lies beside it.
    ASSERT_TRUE(item.AddRuboutRegion({bx - 0.1, dy - 0.1, bx + 0.1, dy + 0.1}));
    // Here the first corner is right of and below the second. The region still spans bx - 0.2 to
    // bx + 0.05 and holds the point, so the search has to cope with either corner order.
    ASSERT_TRUE(item.AddRuboutRegion({bx + 0.05, dy + 0.05, bx - 0.2, dy - 0.2}));
    // Starts 0.3 inch to the right of the point, so the delete command must leave it alone.
    ASSERT_TRUE(item.AddRuboutRegion({bx + 0.3, dy, bx + 0.5, dy + 0.2}));
    board.RightClick(x, y);
    ASSERT_TRUE(board.popupAction("Deleteruboutregion1")->isEnabled());
    board.popupAction("Deleteruboutregion1")->trigger();
    ASSERT_EQ(item.GetRuboutRegionCount(), 1);
    CNCObject::RubOutRegion left{};
    // The survivor is now at index 0. Its left edge tells which one it is: only the third region
    // was added with bx + 0.3.
    ASSERT_TRUE(item.GetRuboutRegion(0, left));
    EXPECT_EQ(left.left, bx + 0.3);
    EXPECT_TRUE(board.w.RuboutRegionsChanged());
    // One region still exists, yet the command is disabled: its state depends on the clicked
    // point, not on the number of regions.
    board.RightClick(x, y);
    EXPECT_FALSE(board.popupAction("Deleteruboutregion1")->isEnabled());

    // The CAM menu's "Delete all rubout regions", then again with none.
    QAction* all = board.w.findChild<QAction*>("DeleteAllRuboutRegions1");
    ASSERT_NE(all, nullptr);
    // The first run removes the remaining region, the second finds nothing to do. Both must end
    // with the changed mark off, which the single delete above had switched on.
    for (int run = 0; run < 2; ++run) {
        all->trigger();
        EXPECT_EQ(item.GetRuboutRegionCount(), 0);
        EXPECT_FALSE(board.w.RuboutRegionsChanged());
    }
    EXPECT_FALSE(board.w.FindRuboutRegionsAt(true, bx, dy));
}

TEST(ObjectCommands, MoveWithNothingSelectedAndTheCutSizeRange) {
    SmallBoardWindow board;
    const double x = ObjectTable[0]->x, y = ObjectTable[0]->y;
    // The return value tells that nothing moved, and the coordinates are compared exactly because
    // they must not be touched at all.
    EXPECT_FALSE(MoveSelectedObjects({1.0, 1.0}));
    EXPECT_EQ(ObjectTable[0]->x, x);
    EXPECT_EQ(ObjectTable[0]->y, y);

    MainSettings& settings = ProgramMainSettings();
    // The lower limit comes from the settings and is itself allowed: mtdc passes, mtdc - 0.001 is
    // refused. At the top 250.000001 passes and 250.000002 does not.
    const double mtdc = settings.mtdcMil;
    // The cases run in order on one window, each starting from the size the one before left. That
    // is why 40 appears three times: setting the same size again is accepted with and without
    // force.
    struct Case {
        bool force;
        double size;
        bool accepted;
        double stored;  // the cut size afterwards; -1: unchanged
    } cases[] = {
        {false, mtdc - 0.001, false, -1},
        {false, 250.000002, false, -1},
        {false, 40, true, 40},
        {false, 40, true, 40},
        {true, 40, true, 40},
        {false, 250.000001, true, 250.000001},
        {false, mtdc, true, mtdc},
    };
    for (const Case& c : cases) {
        // Read before each call, because a refused size must leave the width that was in force
        // just then, whatever the earlier cases stored.
        const double before = JobCutWidth().Mil();
        EXPECT_EQ(board.w.ComputeMechanicalCut(c.force, false, Length::FromMil(c.size)), c.accepted) << c.size;
        EXPECT_DOUBLE_EQ(JobCutWidth().Mil(), c.stored < 0 ? before : c.stored) << c.size;
    }
}

TEST(InsertCommands, RoundThroughHolePadFilesAndPlaceInTheLayerSet) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    const MainSettings& settings = ProgramMainSettings();
    // The hole is passed as a radius and the pad as a diameter: half of 0.0394 goes in, and the
    // drill file below shows T01 with 0.039400.
    ASSERT_TRUE(w.InsertThroughHolePad(settings.fiducialThroughHoleIn / 2, settings.fiducialPadIn, 2.25, 1.5));
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kInsertPad);
    EXPECT_EQ(ObjectCount, 3) << "the hole and the pad on both sides";
    char path[4096];
    // File names carry three decimals, so the 0.0394 hole appears as 0.039, while the text inside
    // keeps the finer value.
    ASSERT_TRUE(MakeTempFilePath(path, sizeof path, "C-0.039-0.060"));
    EXPECT_NE(mivra::test::ReadFileBytes(path).find("%ADD10C,0.0600*%\n"), std::string::npos);
    ASSERT_TRUE(MakeTempFilePath(path, sizeof path, "Hole C-0.039"));
    EXPECT_NE(mivra::test::ReadFileBytes(path).find("T01C0.039400\n"), std::string::npos);
    // A plain hole without a pad, placed elsewhere, so that the export can show drill hits and
    // copper flashes apart.
    ASSERT_TRUE(w.InsertHole(0.025, 0.75, 2.5));

    const fs::path out = shown.program.env.root() / "out";
    fs::create_directories(out);
    ASSERT_TRUE(w.ExportLayerSet(out.string(), "pad", nullptr, 0));
    const auto holes = mivra::test::ReadSetHits(out / "pad.DRL");
    // One hit for the pad's hole and one for the plain hole. The pad covers both copper sides but
    // must be drilled once.
    EXPECT_EQ(holes.size(), 2u);
    EXPECT_EQ(mivra::test::CountNearPoint(holes, {2.25, 1.5, 0}, kDotInch), 1u);
    EXPECT_EQ(mivra::test::CountNearPoint(holes, {0.75, 2.5, 0}, kDotInch), 1u);
    for (const char* member : {"pad.GTL", "pad.GBL"}) {
        // Each copper side holds a single flash, at the pad's centre; the plain hole must leave no
        // copper.
        const auto flashes = mivra::test::ReadSetGerberPoints(out / member, true);
        ASSERT_EQ(flashes.size(), 1u) << member;
        EXPECT_TRUE(mivra::test::NearPoint(flashes[0], {2.25, 1.5, 0}, kDotInch))
            << member << " " << flashes[0].x << "," << flashes[0].y;
    }

    // A full table refuses the pad and writes no step.
    const int real = ObjectCount;
    const int steps = UndoStepCount();
    // Just the count is raised; the entries behind the real items stay unfilled. It has to go back
    // to the real number before anything walks the table again.
    ObjectCount = 8176;
    EXPECT_FALSE(w.InsertThroughHolePad(0.02, 0.06, 1, 1));
    EXPECT_EQ(UndoStepCount(), steps);
    ObjectCount = real;
}

TEST(InsertCommands, CustomDialogsStoreTheSizesTheyConfirm) {
    SmallBoardWindow board;
    MainSettings& settings = ProgramMainSettings();
    const double hole = settings.fiducialHoleIn;
    const int before = ObjectCount;
    // Without installed dialogs: nothing.
    board.popupAction("Customhole1")->trigger();
    EXPECT_EQ(ObjectCount, before);
    // The hooks hold this by reference, so changing it later turns the same two dialogs from
    // cancelled to confirmed.
    bool confirm = false;
    // The sizes are written even when the dialog is cancelled. The command must therefore go by
    // the return value before it inserts or stores anything.
    SetInsertDialogHooks({[&](QWidget*, double& d) {
                              d = 0.0625;
                              return confirm;
                          },
                          [&](QWidget*, double& h, double& p) {
                              h = 0.03, p = 0.08;
                              return confirm;
                          }});
    board.popupAction("Customhole1")->trigger();
    board.popupAction("CustomRoundThroughHolePad1")->trigger();
    EXPECT_EQ(ObjectCount, before);
    EXPECT_EQ(settings.fiducialHoleIn, hole);
    confirm = true;
    board.popupAction("Customhole1")->trigger();
    EXPECT_EQ(ObjectCount, before + 1);
    EXPECT_EQ(settings.fiducialHoleIn, 0.0625);
    board.popupAction("CustomRoundThroughHolePad1")->trigger();
    // One item from the custom hole and three from the pad: its hole and the copper on both sides.
    EXPECT_EQ(ObjectCount, before + 4);
    EXPECT_EQ(settings.fiducialThroughHoleIn, 0.03);
    EXPECT_EQ(settings.fiducialPadIn, 0.08);
    // The hooks refer to local variables of this test, so they must be gone before it returns.
    SetInsertDialogHooks({});
    char path[4096];
    // The file is named after the confirmed sizes, 0.03 and 0.08, again with three decimals.
    ASSERT_TRUE(MakeTempFilePath(path, sizeof path, "C-0.030-0.080"));
    EXPECT_TRUE(fs::exists(path));
}

// The operator's way through the menus on one board.
TEST(ObjectMenus, PopupAndCamMenusChangeTheItemsWithTheirUndoSteps) {
    SmallBoardWindow board;
    TFormCNC& w = board.w;
    const int x = board.shown.canvas()->width() / 2, y = board.shown.canvas()->height() / 2;
    double bx, by, dy;
    board.BoardPoint(x, y, bx, by, dy);

    // "Hole 0.050 mil" at the pop-up's point.
    board.RightClick(x, y);
    QAction* hole = board.popupAction("Hole0050mil1");
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->text(), "Hole 0.050 mil");
    hole->trigger();
    ASSERT_EQ(ObjectCount, 2);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kInsertHole);
    double x0, y0, x1, y1;
    // New items go to the end of the table, so the hole is entry 1 behind the board. The extent
    // comes in dots and is divided by the dots per inch below.
    ASSERT_TRUE(ObjectTable[1]->ComputeExtent(x0, y0, x1, y1, false));
    const double dpi = w.View().dotsPerInch;
    // The middle of the extent is the hole's centre, so the check does not depend on its size. X
    // compares with bx, Y with dy, since the extent counts down from the desk top.
    EXPECT_NEAR((x0 + x1) / 2 / dpi, bx, kDotInch);
    EXPECT_NEAR((y0 + y1) / 2 / dpi, dy, kDotInch);

    // "Delete rubout region" with a region around the point.
    ASSERT_TRUE(ObjectTable[0]->AddRuboutRegion({bx - 0.05, dy - 0.05, bx + 0.05, dy + 0.05}));
    // The region was added after the last click, so a new one is needed to bring the command's
    // state up to date.
    board.RightClick(x, y);
    board.popupAction("Deleteruboutregion1")->trigger();
    EXPECT_EQ(ObjectTable[0]->GetRuboutRegionCount(), 0);

    // "Rotate && Move Selected Objects ...": one turn, one undo step.
    w.SelectAll(false);
    QAction* rotate = w.findChild<QAction*>("RotateMoveSelected1");
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->text(), "Rotate && Move Selected Objects ...");
    const double angle = ObjectTable[0]->angle;
    bool answered = false;
    // Queued before the trigger, because the command does not return while its dialog is open. The
    // dialog's own event loop runs this lambda, which finds the dialog, turns the items once and
    // closes it.
    QTimer::singleShot(0, &w, [&] {
        if (auto* dialog = w.findChild<TFormRotate*>()) {
            QTest::mouseClick(dialog->TntSpeedButtonCCW, Qt::LeftButton);
            // The turn is applied by the button itself, so it stays although the dialog is left by
            // rejecting it.
            dialog->reject();
            answered = true;
        }
    });
    rotate->trigger();
    // Shows that the lambda really found the dialog; without that the angle check below would mean
    // little.
    EXPECT_TRUE(answered);
    EXPECT_NE(ObjectTable[0]->angle, angle);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kRotate);

    // "Center Objects": one move step, the items moved together.
    const double before0 = ObjectTable[0]->x, before1 = ObjectTable[1]->x;
    w.findChild<QAction*>("CenterObjects1")->trigger();
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kMove);
    // Both items must shift by the same amount, so that the hole keeps its place on the board. How
    // far they move is left open.
    EXPECT_NEAR(ObjectTable[0]->x - before0, ObjectTable[1]->x - before1, 1e-9);

    // "Panelization" through the installed dialog: a 1 x 2 panel.
    w.SelectAll(false);
    // Takes the place of the dialog and runs inside the command. Both items are selected, so two
    // copies one way and one the other give 2 x 2 x 1 = 4 items, counting the originals.
    SetPanelizationDialogRunner([](QWidget*) {
        PanelSetup s;
        s.countA = 2, s.countB = 1, s.pitchA = 1.5, s.pitchB = 1.0;
        return ApplyCloning(s);
    });
    w.findChild<QAction*>("Panelization1")->trigger();
    SetPanelizationDialogRunner({});
    EXPECT_EQ(ObjectCount, 4);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kClone);
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(ObjectCount, 2) << "Undo of \"Clone\" gives the table back";

    // Keys in the G-code view change neither its text nor the items.
    w.MemoG->setPlainText("G00 X0 Y0");
    w.MemoG->setFocus();
    QTest::keyClicks(w.MemoG, "G01");
    QTest::keyClick(w.MemoG, Qt::Key_Backspace);
    // Select all followed by cut would empty an editable text, and as window commands the same
    // keys could reach the board's items. Neither may happen while the G-code view has the focus.
    QTest::keyClick(w.MemoG, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.MemoG, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(w.MemoG->toPlainText(), "G00 X0 Y0");
    EXPECT_EQ(ObjectCount, 2);
}

}  // namespace
