// The panelization dialog over a main window, offscreen: the count of
// copies and its check (a table of the edge cases, counts in 64 bits), the
// label and buttons as values are typed, the pitch following the gap, the
// hole diameter's limits, Apply and Undo giving the object table back
// exactly, and Close gathering the panel into one group.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include "app/dialogs/PanelizationSettings.h"
#include "app/dialogs/TFormCloning.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "tests/geometry/GerbvRaster.h"
#include "tests/mainwindow/CorpusBoardSet.h"
#include "tests/mainwindow/LayerSetFiles.h"
#include "tests/mainwindow/ObjectTableRows.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/ProgramCuts.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::SetPoint;
using mivra::test::ShownWindow;

// In the first case nine copies take 8 x 1.15 + 1 = 10.2 of the 10.8 inches and a tenth would need
// 11.35; six rows take 6.75 of 7.8 and a seventh would need 7.9. The text ends with the copies
// times the selected items. 3 x 1,431,655,766 is 4,294,967,298, which would wrap to a harmless 2
// in 32 bits, and -2 x -3 gives a positive 6, so the product alone cannot show a bad count.
TEST(PanelizationCount, EdgeCases) {
    struct Case {
        const char* what;
        PanelCountInput in;
        const char* text;
    } cases[] = {
        {"1 x 1 inch on 10.8 x 7.8",
         {1, 10.8, 7.8, 0.25, 0.25, 0.15, 0.15, 1.15, 1.15, 0, 0, false, 1, 1},
         "9 x 6 = 54 (54)"},
        {"pitch 0", {1, 10.8, 7.8, 0.25, 0.25, 0.15, 0.15, 0, 1.15, 0, 0, false, 1, 1}, "Invalid settings!"},
        {"a pitch so small the count passes 4,096",
         {1, 10.8, 7.8, 0.25, 0.25, 0, 0, 1e-12, 1e-12, 0, 0, false, 1, 1},
         "Invalid settings!"},
        {"1 x 1 copies", {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, false, 1, 1}, "Invalid settings!"},
        {"1 x 1 copies framed by marks", {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, true, 1, 1}, "1 x 1 = 1 (1)"},
        {"3 x 3 of 10 with 4,000 in the table",
         {0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 3, false, 10, 4000},
         "Invalid settings!"},
        {"3 x 3 of 1 with 4,000 in the table", {0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 3, false, 1, 4000}, "3 x 3 = 9 (9)"},
        {"3 x 1,431,655,766 (wraps in 32 bits)",
         {0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 1431655766, false, 1, 1},
         "Invalid settings!"},
        {"4,097 x 1", {0, 0, 0, 0, 0, 0, 0, 1, 1, 4097, 1, false, 0, 0}, "Invalid settings!"},
        {"negative count", {0, 0, 0, 0, 0, 0, 0, 1, 1, -2, -3, false, 1, 1}, "Invalid settings!"},
    };
    for (const Case& c : cases) EXPECT_EQ(PanelCountText(CountPanelCopies(c.in)), c.text) << c.what;
    EXPECT_EQ(ReadCopyCount("1431655766"), 1431655766);
    EXPECT_EQ(ReadCopyCount("99999999999999999999"), 0) << "beyond 64 bits";
    // Text that is not a number reads as 0, the same as a number too large to hold.
    EXPECT_EQ(ReadCopyCount("x"), 0);
}

// The panelization settings are shared by the whole process, so they are reset on both sides of a
// test. Otherwise values typed in one test would become the starting values of the next.
struct PanelWindow {
    ShownWindow shown;
    // Refers into the window owned by shown, so it has to be declared after it.
    TFormCNC& w = *shown.window;
    PanelWindow() {
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
        // An EXPECT, since gtest's ASSERT macros return and cannot be used in a constructor. A
        // failed import therefore shows up but does not stop the test.
        EXPECT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        w.SelectAll(false);
    }
    ~PanelWindow() {
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
    }
};

TEST(PanelizationDialog, TypedValuesShowTheCountAndThePitchFollowsTheGap) {
    PanelWindow p;
    SelectionExtent extent;
    int selected = 0;
    ASSERT_TRUE(GetSelectionExtent(extent, selected));
    const double width = extent.maxA - extent.minA;
    TFormCloning dialog(&p.w);
    EXPECT_EQ(dialog.TntPageControlMode->currentIndex(), 0) << "panel-size mode by default";
    // The pitch is the selection's width plus the gap, 0.15 by default, shown with four decimals.
    EXPECT_EQ(dialog.EditOffsetX->text(), QString::asprintf("%.4f", width + 0.15));
    dialog.EditDistanceX->setText("0.2");
    EXPECT_EQ(dialog.EditOffsetX->text(), QString::asprintf("%.4f", width + 0.2)) << "the pitch follows the gap";

    // The 1-inch selection of the edge case, through typed pitches.
    dialog.EditDistanceX->setText("0.15");
    dialog.EditDistanceY->setText("0.15");
    // The pitches are typed after the gaps because typing a gap rewrites the pitch from the real
    // board's width. In the other order 1.15 would be lost.
    dialog.EditOffsetX->setText("1.15");
    dialog.EditOffsetY->setText("1.15");
    // The count takes no board width, only pitch and gap, so 1.15 with a gap of 0.15 stands for a
    // board 1 inch wide whatever is selected.
    dialog.EditSizeX->setText("10.8");
    dialog.EditSizeY->setText("7.8");
    EXPECT_EQ(dialog.TntLabelInfo1->text(), "9 x 6 = 54 (54)");
    EXPECT_TRUE(dialog.TntSpeedButtonApply->isEnabled());
    EXPECT_FALSE(dialog.TntSpeedButtonUndo->isEnabled());
    dialog.EditOffsetX->setText("0");
    EXPECT_EQ(dialog.TntLabelInfo1->text(), "Invalid settings!");
    EXPECT_FALSE(dialog.TntSpeedButtonApply->isEnabled());

    dialog.TntPageControlMode->setCurrentIndex(1);
    // The stored mode runs opposite to the tab's index: the second tab, number of copies, is mode
    // 0.
    EXPECT_EQ(PanelizationValues().mode, 0);
    // Marks and holes both have to be off for 1 x 1 to be refused. With marks, a single copy is a
    // panel worth making, as the next lines show.
    dialog.TntCheckBoxPanelFiducials->setChecked(false);
    dialog.TntCheckBoxPanelFiducialHoles->setChecked(false);
    dialog.EditNx->setText("1");
    dialog.EditNy->setText("1");
    EXPECT_EQ(dialog.TntLabelInfo1->text(), "Invalid settings!");
    dialog.TntCheckBoxPanelFiducials->setChecked(true);
    EXPECT_EQ(dialog.TntLabelInfo1->text(), "1 x 1 = 1 (1)");
    dialog.EditNy->setText("1431655766");
    dialog.EditNx->setText("3");
    EXPECT_EQ(dialog.TntLabelInfo1->text(), "Invalid settings!");
    EXPECT_FALSE(dialog.TntSpeedButtonApply->isEnabled());

    // The diameter is held between 0.004 and 0.5 inches: 0.001 is raised to the lower limit, 0.8
    // cut to the upper one, and 0.05 kept. The stored value is checked right after the text is
    // set, with no need to leave the field.
    for (auto [typed, kept] : {std::pair{"0.001", 0.004}, {"0.8", 0.5}, {"0.05", 0.05}}) {
        dialog.EditHoleDiameter->setText(typed);
        EXPECT_DOUBLE_EQ(PanelizationValues().holeSize, kept) << typed;
    }
}

TEST(PanelizationDialog, ApplyUndoAndCloseWithANewGroup) {
    PanelWindow p;
    const std::vector<mivra::test::ItemPlacement> before = mivra::test::ItemPlacements(false);
    {
        TFormCloning dialog(&p.w);
        dialog.show();
        dialog.TntPageControlMode->setCurrentIndex(1);
        // Without marks and holes the table holds just the boards, so 3 x 2 gives exactly 6 items,
        // the source among them.
        dialog.TntCheckBoxPanelFiducials->setChecked(false);
        dialog.TntCheckBoxPanelFiducialHoles->setChecked(false);
        dialog.EditNx->setText("3");
        dialog.EditNy->setText("2");
        ASSERT_EQ(dialog.TntLabelInfo1->text(), "3 x 2 = 6 (6)");
        dialog.TntSpeedButtonApply->click();
        EXPECT_EQ(ObjectCount, 6);
        EXPECT_FALSE(dialog.TntSpeedButtonApply->isEnabled()) << "one application at a time";
        ASSERT_TRUE(dialog.TntSpeedButtonUndo->isEnabled());
        dialog.TntSpeedButtonUndo->click();
        EXPECT_EQ(mivra::test::ItemPlacements(false), before) << "Undo gives the object table back exactly";
        EXPECT_TRUE(dialog.TntSpeedButtonApply->isEnabled());
        // Applied again after the undo, so that closing has a panel to group and the undo is shown
        // to leave the dialog usable.
        dialog.TntSpeedButtonApply->click();
        EXPECT_EQ(ObjectCount, 6);
        dialog.TntCheckBoxGroup->setChecked(true);
        // This button closes the dialog and keeps the applied panel; it takes nothing back.
        dialog.TntSpeedButtonCancel->click();
        EXPECT_TRUE(dialog.dialogResult);
        // Apply, Undo and Apply make three: an undo counts as a further change and does not cancel
        // the earlier one.
        EXPECT_EQ(dialog.changes, 3);
    }
    EXPECT_EQ(mivra::test::TopLevelGroups(), 1) << "the panel is one group";
    // The typed values outlive the dialog, ready for the next one opened in the same run.
    EXPECT_EQ(PanelizationValues().nx, 3);
    EXPECT_EQ(PanelizationValues().ny, 2);
    EXPECT_EQ(PanelizationValues().mode, 0);
}

TEST(PanelizationDialog, SettingsAreWrittenOnlyAfterTheDialogOpened) {
    PanelWindow p;
    LoadPanelizationSettings();
    // Loading alone does not count as opening, so nothing is written yet.
    EXPECT_FALSE(SavePanelizationSettings());
    {
        // Constructing the dialog is enough to count as opened; it is never shown here.
        TFormCloning dialog(&p.w);
        dialog.EditDistanceX->setText("0.3");
    }
    EXPECT_TRUE(SavePanelizationSettings());
    // Clears the values in memory, so that the 0.3 read back can only come from what was saved.
    PanelizationValues() = PanelizationSettings();
    LoadPanelizationSettings();
    EXPECT_DOUBLE_EQ(PanelizationValues().objDistanceX, 0.3);
}

// A corpus copper layer with its drill, grouped and panelised 3 x 2 through
// the dialog with marks and holes: gerbv's flashes of the exported layer
// set put the six marks and the six holes on the frame points computed
// from the selection's extent (one dot), and every source hole in every
// cell at the typed pitch.  Undo gives the table back; Close with "Create
// new group" makes the panel one group.
TEST(PanelizationDialog, CorpusPanelFramedByMarksAndHoles) {
    const auto corpus = mivra::test::CorpusPath("gerbv/example/protel-pnp");
    if (!corpus) GTEST_SKIP() << "the corpus is absent";
    if (!mivra::test::GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    // A desk that holds the panel of this large board.
    ShownWindow shown("[SettingsVRKE]\r\nDeskWidth[in]=24\r\nDeskHeight[in]=24\r\n");
    TFormCNC& w = *shown.window;
    // A shipped target as the marks' file.
    fs::create_directories(shown.program.folder / "Fiducial");
    fs::copy_file(mivra::test::TestDataPath("../../data/Fiducial/Target 2.MVF"),
                  shown.program.folder / "Fiducial" / "Target 2.MVF");
    const fs::path out = shown.program.env.root() / "out";
    const std::vector<SetPoint> source = mivra::test::ImportGroupedBoardAsSource(w, *corpus, out);
    // Needed because the cell check below uses all_of, which is true for an empty list: without
    // source holes every cell would pass.
    ASSERT_FALSE(source.empty());
    w.SelectAll(false);
    SelectionExtent extent;
    int selected = 0;
    ASSERT_TRUE(GetSelectionExtent(extent, selected));

    PanelizationValues() = PanelizationSettings();
    const std::vector<mivra::test::ItemPlacement> before = mivra::test::ItemPlacements(false);
    // The width is rounded up to a multiple of 0.002 before the gap is added, so the four decimals
    // typed into the field lose nothing: 3.1234 becomes 3.124 and the pitch 3.324.
    const double pitchX = std::ceil((extent.maxA - extent.minA) * 500) / 500 + 0.2;
    const double pitchY = std::ceil((extent.maxB - extent.minB) * 500) / 500 + 0.2;
    TFormCloning dialog(&w);
    dialog.show();
    dialog.TntPageControlMode->setCurrentIndex(1);
    dialog.EditNx->setText("3");
    dialog.EditNy->setText("2");
    dialog.EditDistanceX->setText("0.2");
    dialog.EditDistanceY->setText("0.2");
    // Typed after the gaps, which would otherwise overwrite these pitches.
    dialog.EditOffsetX->setText(QString::asprintf("%.4f", pitchX));
    dialog.EditOffsetY->setText(QString::asprintf("%.4f", pitchY));
    dialog.TntCheckBoxPanelFiducials->setChecked(true);
    dialog.TntCheckBoxPanelFiducialHoles->setChecked(true);
    dialog.EditlPanelFiducialOffsetX->setText("0.3");
    dialog.EditlPanelFiducialOffsetY->setText("0.25");
    dialog.EditlPanelFiducialHoleOffsetX->setText("0.6");
    dialog.EditlPanelFiducialHoleOffsetY->setText("0.5");
    dialog.EditHoleDiameter->setText("0.125");
    // Centring would move the source as well, and the source holes and the extent taken above are
    // the reference for everything measured below.
    dialog.TntCheckBoxCenterPanel->setChecked(false);
    dialog.picker.ComboBoxTargets->setCurrentIndex(dialog.picker.ComboBoxTargets->findText("Target 2"));
    // The number in brackets counts items: six copies times the items selected.
    ASSERT_EQ(dialog.TntLabelInfo1->text(), QString::asprintf("3 x 2 = 6 (%i)", 6 * selected));
    const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) dialog.grab().save(QString::fromLocal8Bit(shots) + "/panelization.png");

    dialog.TntSpeedButtonApply->click();
    ASSERT_EQ(dialog.applications, 1);
    dialog.TntSpeedButtonUndo->click();
    EXPECT_EQ(mivra::test::ItemPlacements(false), before) << "Undo gives the object table back exactly";
    dialog.TntSpeedButtonApply->click();
    // Still 1 after the second Apply, so an undone application no longer counts here.
    ASSERT_EQ(dialog.applications, 1);
    ASSERT_TRUE(w.ExportLayerSet(out.string(), "panel", nullptr, 0));

    const std::vector<mivra::test::Flash> holes =
        mivra::test::GerbvFlashes((out / "panel.DRL").string(), out / "panel-drl.gbr");
    // The marks are looked for in the top copper, the frame holes in the drill file, so each set
    // is measured in its own layer.
    const std::vector<mivra::test::Flash> copper =
        mivra::test::GerbvFlashes((out / "panel.GTL").string(), out / "panel-gtl.gbr");
    // Counts the flashes within 0.001 inch of a point in both axes and, unless d is negative,
    // within 0.0005 of that diameter.
    auto near = [](const std::vector<mivra::test::Flash>& flashes, double x, double y, double d) {
        return std::count_if(flashes.begin(), flashes.end(), [&](const mivra::test::Flash& f) {
            return std::fabs(f.x - x) <= 0.001 && std::fabs(f.y - y) <= 0.001 &&
                   (d < 0 || std::fabs(f.w - d) <= 0.0005);
        });
    };

    // Every source hole in every cell, the cells a pitch apart, right and
    // down, or the other way where the panel would leave the desk.
    auto cellHolds = [&](double dx, double dy) {
        // One missing hole is enough to reject the shift.
        return std::all_of(source.begin(), source.end(),
                           [&](const SetPoint& h) { return near(holes, h.x + dx, h.y + dy, h.d) > 0; });
    };
    // Finds the direction the panel grew in by trying one cell to the right and one down, which is
    // negative as Y points up in the export. If neither way holds, the opposite sign is taken and
    // the loop below reports the cells.
    const double stepX = cellHolds(pitchX, 0) ? pitchX : -pitchX;
    const double stepY = cellHolds(0, -pitchY) ? -pitchY : pitchY;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 2; ++b) EXPECT_TRUE(cellHolds(a * stepX, b * stepY)) << "cell " << a << "," << b;
    // Together with the cell check this rules out surplus holes: six copies of the source and the
    // six frame holes, nothing more.
    EXPECT_EQ(holes.size(), 6 * source.size() + 6);

    // The frame of the number-of-copies mode round the cells, in the
    // export's board inches (Y up from the desk's bottom edge).
    const double left = extent.minA + std::min(0.0, 2 * stepX);
    // The selection's extent is measured down from the desk's top, so its largest B is the lower
    // edge. When the second row lies below the source, the frame's bottom drops by one pitch.
    const double bottom = w.View().deskHeightIn - extent.maxB + std::min(0.0, stepY);
    // Three pitches hold three boards and three gaps, and the last gap is taken off: a board 2
    // wide at pitch 2.2 gives 6.6 - 0.2 = 6.4, that is 3 x 2 + 2 x 0.2.
    const double right = left + 3 * pitchX - 0.2, top = bottom + 2 * pitchY - 0.2;
    auto framePoints = [&](double dx, double dy) {
        // The six points are the four corners of the widened frame and the middles of its left and
        // right sides.
        const double l = left - dx, r = right + dx, b = bottom - dy, t = top + dy, m = (b + t) / 2;
        return std::array<std::pair<double, double>, 6>{{{l, m}, {r, m}, {l, b}, {l, t}, {r, b}, {r, t}}};
    };
    // Exactly one hole of 0.125 at each point; two on top of each other would fail too.
    for (auto [x, y] : framePoints(0.6, 0.5)) EXPECT_EQ(near(holes, x, y, 0.125), 1) << "hole " << x << "," << y;
    // The flash nearest to a point, for the message.
    auto nearest = [&](double x, double y) {
        std::string text = "none";
        double best = 1e9;
        for (const mivra::test::Flash& f : copper)
            if (std::hypot(f.x - x, f.y - y) < best) {
                best = std::hypot(f.x - x, f.y - y);
                text = std::to_string(f.x) + "," + std::to_string(f.y);
            }
        return text;
    };
    // For marks the size is left open by the -1 and more than one flash at a point is accepted.
    for (auto [x, y] : framePoints(0.3, 0.25))
        EXPECT_GE(near(copper, x, y, -1), 1) << "mark " << x << "," << y << ", nearest " << nearest(x, y);

    dialog.TntCheckBoxGroup->setChecked(true);
    // The close happens after the export, so the files measured above come from the panel as
    // applied, before it is grouped.
    dialog.TntSpeedButtonCancel->click();
    EXPECT_EQ(mivra::test::TopLevelGroups(), 1) << "the panel is one group";
}

}  // namespace
