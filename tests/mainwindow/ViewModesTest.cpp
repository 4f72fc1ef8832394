// The board view's switches: the widget-free rules, then the window driven
// offscreen through its view lists, buttons and menus, with the paint count
// telling whether a click redrew the board.

// The job's tool slots are a field named "slots", a Qt keyword.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QToolButton>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/core/JobToolSettings.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/ViewModes.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

// Each row runs both directions of the rule: ApplyView2Side changes the switches for a list index,
// then View2IndexFor must read that same index back from the result. A rule changed on one side
// only therefore fails here.
TEST(ViewModeRules, SecondViewListTable) {
    // The braced switches are positional: draw mode, then layer view flags (1 top, 2 bottom, 3
    // both), then side order (1 draws the bottom last).
    struct Case {
        const char* name;
        ViewSwitches before;
        int index;
        bool redraw;
        ViewSwitches after;
    };
    // Two rows need care. "top only" starts with side order 1 and must end with 0, so a
    // single-side view drops the order. The copper rows start at 0xD2000 or 0x152000 and must land
    // on 0x12000, because indices 0 to 3 also leave a copper view.
    const Case cases[] = {
        {"both, top last: bottom last", {0x12000, 3, 0}, 1, true, {0x12000, 3, 1}},
        {"bottom last: top last again", {0x12000, 3, 1}, 0, true, {0x12000, 3, 0}},
        {"same view", {0x12000, 3, 0}, 0, false, {0x12000, 3, 0}},
        {"top only", {0x12000, 3, 1}, 2, true, {0x12000, 1, 0}},
        {"bottom only", {0x12000, 1, 0}, 3, true, {0x12000, 2, 0}},
        {"copper view left for both sides", {0xD2000, 3, 0}, 0, true, {0x12000, 3, 0}},
        {"copper view left for top only", {0x152000, 2, 0}, 2, true, {0x12000, 1, 0}},
    };
    for (const Case& c : cases) {
        // Works on a copy, since ApplyView2Side writes its result into its argument and the row is
        // still needed for the comparison.
        ViewSwitches s = c.before;
        EXPECT_EQ(ApplyView2Side(s, c.index), c.redraw) << c.name;
        EXPECT_EQ(s.drawMode, c.after.drawMode) << c.name;
        EXPECT_EQ(s.layerViewFlags, c.after.layerViewFlags) << c.name;
        EXPECT_EQ(s.sideOrder, c.after.sideOrder) << c.name;
        EXPECT_EQ(View2IndexFor(s), c.index) << c.name;
    }
    // Both sides are flagged here, which would otherwise mean index 0 or 1; the copper draw mode
    // takes precedence over the flags and gives 4 or 5.
    EXPECT_EQ(View2IndexFor({0xD2000, 3, 0}), 4);
    EXPECT_EQ(View2IndexFor({0x152000, 3, 0}), 5);
}

TEST(ViewModeRules, LayerViewFlagsNeverReachZero) {
    for (uint32_t flags : {1u, 2u, 3u})
        for (uint32_t bit : {1u, 2u}) {
            // Plain bit flipping would turn 1 with bit 1 into 0 and show no side at all. The rule
            // switches to the other side instead, giving 2, while 3 with bit 1 simply loses that
            // bit and also gives 2.
            const uint32_t after = ToggleLayerView(flags, bit);
            EXPECT_NE(after & 3, 0u) << flags << " " << bit;
        }
    EXPECT_EQ(ToggleLayerView(1, 1), 2u);  // top only: "Top Layer View" shows the bottom side
    EXPECT_EQ(ToggleLayerView(2, 2), 1u);
    EXPECT_EQ(ToggleLayerView(3, 1), 2u);
}

TEST(ViewModeRules, ButtonsViewStateAndCursor) {
    // The lookup's pointer is dereferenced at once, so the name must match a table entry.
    const DrawModeButton& b184 = *FindDrawModeButton("TntSpeedButtonDrawMode184");
    // The button stands for 0x1A010. 0x1A210 has the extra bit 0x200 and counts as another mode,
    // while 0x1A810 differs only by the modifier bit 0x800, which is ignored.
    EXPECT_FALSE(DrawModeInForce(b184, 0x1A210));
    EXPECT_TRUE(DrawModeInForce(b184, 0x1A010));
    EXPECT_TRUE(DrawModeInForce(b184, 0x1A810));
    const DrawModeButton& b27 = *FindDrawModeButton("TntSpeedButtonDrawMode27");
    EXPECT_EQ(b27.value, 0x200u);
    EXPECT_TRUE(DrawModeButtonDown(b27, 0x200));
    EXPECT_TRUE(DrawModeButtonDown(b27, 0xA00));  // the modifier bit is masked out
    // 0x3200 contains 0x200 but also 0x3000, so the button stays up: the masked word must equal
    // the button's value, not merely include its bits.
    EXPECT_FALSE(DrawModeButtonDown(b27, 0x3200));
    // Every button of the first list must lead back to its own index. The fallback of -1 can never
    // equal an index, so a value that is not found fails.
    for (int i = 0; i < kView1Count; ++i)
        EXPECT_EQ(View1IndexForWord(FindDrawModeButton(kView1Buttons[i])->value, -1), i) << i;
    // No entry has the word 0x8, so the index passed as fallback comes back and the list can keep
    // its present choice.
    EXPECT_EQ(View1IndexForWord(0x8, 6), 6);

    // Only visible items decide the state: the hidden board item does not keep the view on the
    // board, so two visible bottom stencils give 2.
    ViewItemCounts stencilBottomOnly;
    stencilBottomOnly.visibleStencilBottom = 2;
    stencilBottomOnly.hiddenPcb = 1;
    EXPECT_EQ(ViewStateFor(stencilBottomOnly), 2);
    ViewItemCounts stencilTopOnly;
    stencilTopOnly.visibleStencilTop = 1;
    EXPECT_EQ(ViewStateFor(stencilTopOnly), 1);
    // One visible board item outweighs the visible stencil and brings the state back to 0, which
    // is also the answer for an empty job.
    stencilTopOnly.visiblePcb = 1;
    EXPECT_EQ(ViewStateFor(stencilTopOnly), 0);
    EXPECT_EQ(ViewStateFor({}), 0);

    struct CursorCase {
        CursorInputs in;
        int id;
    };
    // The inputs build on copies to show precedence. Rubout alone gives 11005, adding select mode
    // gives 11004, and adding region selection on top gives 11009, so the later addition wins each
    // time.
    CursorInputs cncChase{true, true, true};
    CursorInputs cncRegions = cncChase;
    cncRegions.addRegions = true;
    CursorInputs rubout;
    rubout.ruboutSelect = true;
    CursorInputs selectAndRubout = rubout;
    selectAndRubout.selectMode = true;
    CursorInputs band;
    band.draggingBand = true;
    CursorInputs region = selectAndRubout;
    region.regionSelection = true;
    for (const CursorCase& c :
         {CursorCase{{}, 11006}, CursorCase{cncChase, 11002}, CursorCase{cncRegions, 11009}, CursorCase{rubout, 11005},
          CursorCase{selectAndRubout, 11004}, CursorCase{band, 11004}, CursorCase{region, 11009}})
        EXPECT_EQ(CanvasCursorFor(c.in), c.id);
    // Checked maps to picture 2 and unchecked to 4; a state that is neither, such as 7, gets 0.
    EXPECT_EQ(CheckStateToImage(1), 2);
    EXPECT_EQ(CheckStateToImage(0), 4);
    EXPECT_EQ(CheckStateToImage(7), 0);
}

// Diameters are in inches: 0.008 is 8.00 mil, or 0.008 * 25.4 = 0.2032, shown as 0.203 mm. Mil
// values are padded to the width of "10.00", hence the two spaces before 8.00. The second slot has
// a diameter but is never enabled, so 12 mil must not appear.
TEST(ViewModeRules, InsulateCaptionListsTheEnabledSlots) {
    JobToolSlots slots{};
    slots.tool[0].Diameter = 0.008;
    slots.tool[1].Diameter = 0.012;
    slots.tool[2].Diameter = 0.010;
    EXPECT_EQ(InsulateCaption("Insulate:", slots, false), "Insulate: none");
    slots.enabled[0] = slots.enabled[2] = 1;
    EXPECT_EQ(InsulateCaption("Insulate:", slots, false), "Insulate:  8.00 mil, 10.00 mil");
    EXPECT_EQ(InsulateCaption("Isoler:", slots, true), "Isoler: 0.203 mm, 0.254 mm");
}

// Chooses an entry of a view list as the user does.
void Choose(QComboBox* box, int index) {
    // Setting the index from code does not emit activated, which Qt keeps for the user's choice,
    // so it is emitted by hand. It is emitted even when the index stays the same, which the
    // repaint checks depend on.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// Paints what is pending and returns how many paints ran since `before`.
int PaintsSince(TFormCNC& w, int before) {
    // Pending paints must run first, or a requested redraw would not be counted yet. Take `before`
    // ahead of the action under test.
    w.PaintPending();
    return w.PaintGeneration() - before;
}

// Counts exact matches only, alpha included, so blended edge pixels are left out.
int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

// Members are built in the order declared: the environment exists before the window and outlives
// it, and `w` refers to the window that `shown` owns, so it must come after it.
struct ViewModesWindow : ::testing::Test {
    mivra::test::TestEnvironment env;
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    // Finds the button by object name; an unknown name gives null, and the callers use the result
    // directly.
    QToolButton* Button(const char* name) { return w.findChild<QToolButton*>(name); }
};

TEST_F(ViewModesWindow, SecondViewListSidesAndCopperViews) {
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    w.PaintPending();
    EXPECT_EQ(w.ComboBoxView2->currentIndex(), 0);
    EXPECT_EQ(w.ComboBoxView1->currentIndex(), 3);  // 0x12000: "TntSpeedButton82"

    int paints = w.PaintGeneration();
    Choose(w.ComboBoxView2, 1);
    EXPECT_EQ(w.ViewModes().sideOrder, 1);
    EXPECT_EQ(w.ViewModes().layerViewFlags, 3u);
    EXPECT_EQ(PaintsSince(w, paints), 1);
    // The counter is read again for each step, so a step is charged only with its own paints.
    paints = w.PaintGeneration();
    Choose(w.ComboBoxView2, 1);
    EXPECT_EQ(PaintsSince(w, paints), 0) << "the same index twice redraws once";
    Choose(w.ComboBoxView2, 0);
    EXPECT_EQ(w.ViewModes().sideOrder, 0);
    EXPECT_EQ(PaintsSince(w, paints), 1);

    // Copper view: the first list is disabled, its button down.
    Choose(w.ComboBoxView2, 4);
    EXPECT_EQ(w.DrawMode(), 0xD2000u);
    EXPECT_FALSE(w.ComboBoxView1->isEnabled());
    EXPECT_TRUE(Button("TntSpeedButtonCOPPER_TOP")->isChecked());
    // Moves straight from one copper view to the other, without passing through a normal view.
    Choose(w.ComboBoxView2, 5);
    EXPECT_EQ(w.DrawMode(), 0x152000u);
    EXPECT_EQ(w.ComboBoxView2->currentIndex(), 5);
    // Leaving the copper view has to undo all of it: the draw mode returns to 0x12000, the first
    // list is enabled again and the copper button comes up.
    Choose(w.ComboBoxView2, 2);
    EXPECT_EQ(w.DrawMode(), 0x12000u);
    EXPECT_EQ(w.ViewModes().layerViewFlags, 1u);
    EXPECT_TRUE(w.ComboBoxView1->isEnabled());
    EXPECT_FALSE(Button("TntSpeedButtonCOPPER_BOTTOM")->isChecked());

    // The side button on the only shown side shows the other one.
    w.TntSpeedButtonViewTopClick();
    // Only the top was shown (flags 1), so toggling it gives 2 rather than 0, and the list follows
    // to "bottom only".
    EXPECT_EQ(w.ViewModes().layerViewFlags, 2u);
    EXPECT_EQ(w.ComboBoxView2->currentIndex(), 3);
    w.TntSpeedButtonViewBottomClick();
    EXPECT_EQ(w.ViewModes().layerViewFlags, 1u);
    w.ShowBothSides();
    EXPECT_EQ(w.ViewModes().layerViewFlags, 3u);
}

TEST_F(ViewModesWindow, DrawModeButtonsAndFirstViewList) {
    int paints = w.PaintGeneration();
    Button("TntSpeedButtonDrawMode184")->click();
    EXPECT_EQ(w.DrawMode(), 0x1A010u);
    EXPECT_TRUE(Button("TntSpeedButtonDrawMode184")->isChecked());
    EXPECT_EQ(w.ComboBoxView1->currentIndex(), 11);
    EXPECT_EQ(PaintsSince(w, paints), 1);
    paints = w.PaintGeneration();
    // A click on a checkable button that is down would normally raise it, so the window has to
    // press it down again although the mode does not change.
    Button("TntSpeedButtonDrawMode184")->click();
    EXPECT_EQ(w.DrawMode(), 0x1A010u);
    EXPECT_TRUE(Button("TntSpeedButtonDrawMode184")->isChecked()) << "a click in force keeps it down";
    EXPECT_EQ(PaintsSince(w, paints), 0) << "a value in force does not repaint";

    Button("TntSpeedButtonDrawMode27")->click();
    EXPECT_EQ(w.DrawMode(), 0x200u);
    EXPECT_TRUE(Button("TntSpeedButtonDrawMode27")->isChecked());
    // The mode 0x200 presses a second button as well, so both must follow one draw mode.
    EXPECT_TRUE(Button("TntSpeedButton98")->isChecked());
    // 0x1A210: the 184 button still stores 0x1A010.
    Button("TntSpeedButtonDrawMode184")->click();
    Button("TntSpeedButtonDrawMode29")->click();  // 0x1A000
    EXPECT_EQ(w.DrawMode(), 0x1A000u);
    EXPECT_EQ(w.ComboBoxView1->currentIndex(), 4);
    // Adds the modifier bit to the mode in force: 0x1A000 becomes 0x1A800, and the list still
    // finds entry 4 because it looks the word up without that bit.
    Button("TntSpeedButton1")->click();
    EXPECT_EQ(w.DrawMode(), 0x1A800u);
    EXPECT_EQ(w.ComboBoxView1->currentIndex(), 4) << "the modifier bit is masked out";

    // A choice from the list replaces the whole draw mode with the button's value. The first round
    // starts from 0x1A800, left by the step above.
    for (int index : {0, 6, 13, 3}) {
        Choose(w.ComboBoxView1, index);
        EXPECT_EQ(w.DrawMode(), FindDrawModeButton(kView1Buttons[index])->value) << index;
        EXPECT_TRUE(Button(kView1Buttons[index])->isChecked()) << index;
    }
}

TEST_F(ViewModesWindow, ToolPathsShowByTheDrawMode) {
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    // Without a computed tool layer neither picture could show a path, and the comparison below
    // would say nothing about the draw mode.
    ASSERT_NE(ObjectTable[0]->Layer()->GetToolLayer(0), nullptr);
    // Goes through the colour map so that the counted colour follows the map's present setting.
    const QRgb path = QColorFromColorWord(MapColor(kColorToolPathTop)).rgb();
    Button("TntSpeedButton83")->click();  // copper only
    // The frame buffer is read directly, so the board has to be repainted in the new mode before
    // counting.
    w.RepaintAll();
    const int copperOnly = CountColour(w.FrameBuffer(), path);
    Button("TntSpeedButton82")->click();  // copper and the tool width
    w.RepaintAll();
    const int withTool = CountColour(w.FrameBuffer(), path);
    // Compares with the copper-only count instead of zero, as some pixels may have that colour
    // anyway; the margin of 50 keeps a few stray ones from passing.
    EXPECT_GT(withTool, copperOnly + 50);
}

TEST_F(ViewModesWindow, StencilViewsOptionsMenuTransparentModeCursorAndInsulation) {
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    ASSERT_EQ(ObjectCount, 2);
    // Both items made bottom stencil layers and the only ones shown.
    for (int i = 0; i < 2; ++i) {
        // The layer fields are written directly, which tells the window nothing; UpdateViewButtons
        // below has to count the items again. Group 1 is the bottom side and 0 the top.
        ObjectTable[i]->Layer()->StencilFlag = 1;
        ObjectTable[i]->Layer()->LayerGroup = 1;
    }
    w.UpdateViewButtons();
    EXPECT_EQ(w.ViewModes().viewState, 2);
    EXPECT_FALSE(Button("TntSpeedButtonSetPCB")->isEnabled());
    EXPECT_FALSE(Button("TntSpeedButtonSetStencilTop")->isEnabled());
    EXPECT_TRUE(Button("TntSpeedButtonSetStencilBottom")->isEnabled());
    EXPECT_TRUE(Button("TntSpeedButtonSetStencilBottom")->isChecked());
    ObjectTable[0]->Layer()->LayerGroup = 0;  // one top stencil item
    // With one stencil on each side, choosing view 1 enables the top item and disables the bottom
    // one, so the view changes the items' own enabled fields.
    EXPECT_TRUE(w.SetBoardView(1));
    EXPECT_EQ(w.ViewModes().viewState, 1);
    EXPECT_EQ(ObjectTable[0]->enabled, 1);
    EXPECT_EQ(ObjectTable[1]->enabled, 0);

    // Options menu mirrors its buttons on opening.
    Button("TntSpeedButtonForcedInsulation")->setCheckable(true);
    Button("TntSpeedButtonForcedInsulation")->setChecked(true);
    // Emitting the signal runs the mirroring without opening the popup, which would need a user to
    // close it.
    Q_EMIT w.TntPopupMenuOptions->aboutToShow();
    EXPECT_TRUE(w.TntPopupMenuOptions->findChild<QAction*>("ForcedInsulation1")->isChecked());
    EXPECT_FALSE(w.TntPopupMenuOptions->findChild<QAction*>("FullRubout1")->isChecked());
    EXPECT_TRUE(w.TntPopupMenuOptions->findChild<QAction*>("TransparentGerberMode1")->isVisible());

    // Transparent mode with both sides shown: the desk goes black.
    ColorMap[kColorDesktop].color = 0x202020;
    w.ShowBothSides();
    w.TntPopupMenuOptions->findChild<QAction*>("TransparentGerberMode1")->trigger();
    EXPECT_TRUE(w.ViewModes().transparent);
    EXPECT_EQ(MapColor(kColorDesktop), 0u);
    w.LeaveTransparentMode();
    EXPECT_FALSE(w.ViewModes().transparent);

    // Cursor: select mode, then none.
    w.SetSelectMode(true);
    w.UpdateCanvasCursor();
    EXPECT_EQ(w.CanvasCursorId(), 11004);
    EXPECT_EQ(w.CanvasForm()->cursor().shape(), Qt::SizeAllCursor);
    w.SetSelectMode(false);
    w.UpdateCanvasCursor();
    EXPECT_EQ(w.CanvasCursorId(), 11006);

    const double width = w.View().dotsPerInch;  // unchanged by a refused width
    // A reference into the job's own tool store, so each diameter set through it is what
    // ComputeInsulation reads next.
    ToolRecord& first = GetToolStores().job.slots.tool[0];
    // Widths of 2.9 and 300 mil are refused while 2.95 mil below is accepted, so the lower limit
    // lies above 2.9 and no higher than 2.95. A refusal must leave the view's scale exactly as it
    // was.
    for (const double mil : {2.9, 300.0}) {
        SetToolDiameter(first, Length::FromMil(mil));
        EXPECT_FALSE(w.ComputeInsulation()) << mil;
    }
    EXPECT_EQ(w.View().dotsPerInch, width);
    SetToolDiameter(first, Length::FromMil(2.95));
    EXPECT_TRUE(w.ComputeInsulation());
}

// The pictures tell the views and states apart; the Options button and
// the view lists sit at the bar's right end; "Calc" asks for the calculator.
TEST_F(ViewModesWindow, PicturesToolBarEndAndCalculator) {
    for (QComboBox* list : {w.ComboBoxView1, w.ComboBoxView2}) {
        std::vector<QImage> pictures;
        for (int i = 0; i < list->count(); ++i) {
            ASSERT_FALSE(list->itemIcon(i).isNull()) << i;
            // Each icon is rendered at one fixed size, so two pictures can differ only in their
            // pixels.
            pictures.push_back(list->itemIcon(i).pixmap(32, 16).toImage());
        }
        // Compares each pair once by starting b after a; four entries would give six comparisons.
        for (size_t a = 0; a < pictures.size(); ++a)
            for (size_t b = a + 1; b < pictures.size(); ++b) EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;
    }

    QToolButton* forced = Button("TntSpeedButtonForcedInsulation");
    forced->setCheckable(true);
    forced->setChecked(true);
    Q_EMIT w.TntPopupMenuOptions->aboutToShow();
    QAction* item = w.TntPopupMenuOptions->findChild<QAction*>("ForcedInsulation1");
    EXPECT_FALSE(item->icon().isNull());
    EXPECT_EQ(item->property("checkPicture").toInt(), 2);
    // Kept as an image before the menu is opened again, because that second opening gives the
    // action its unchecked picture.
    const QImage down = item->icon().pixmap(46, 24).toImage();
    forced->setChecked(false);
    Q_EMIT w.TntPopupMenuOptions->aboutToShow();
    EXPECT_EQ(item->property("checkPicture").toInt(), 4);
    EXPECT_NE(item->icon().pixmap(46, 24).toImage(), down);
    EXPECT_GE(w.TntPopupMenuOptions->minimumWidth(), 260);

    QToolButton* options = Button("TntSpeedButtonOptions");
    const QRect bar = w.PanelToolBar1->contentsRect();
    const int margin = w.PanelToolBar1->layout()->contentsMargins().right();
    EXPECT_EQ(options->geometry().right(), bar.right() - margin);
    // QRect::right() is the last pixel inside the rectangle, so 1 leads to the first pixel outside
    // and 2 is the gap. A list ending at pixel 99 has its neighbour starting at 102.
    EXPECT_EQ(w.ComboBoxView1->geometry().right() + 1 + 2, options->geometry().left());
    EXPECT_EQ(w.ComboBoxView2->geometry().right() + 1 + 2, w.ComboBoxView1->geometry().left());

    // Earlier calls are dropped so that the last one recorded must come from this click.
    ClearRecordedServiceCalls();
    Button("TntSpeedButtonCalc")->click();
    ASSERT_FALSE(RecordedServiceCalls().empty());
    EXPECT_EQ(RecordedServiceCalls().back(), "stand-in ShowCalculator");
}

// A new insulation width leaves every item where it lies, computes the
// copper again and names the tools on the insulate button.
TEST_F(ViewModesWindow, ComputeInsulationKeepsTheItemsAndRecomputes) {
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    CNCObj& item = *ObjectTable[0];
    // Taken from the present width plus 4 mil, so it is a real change whatever the job's default
    // is.
    const Length newWidth = JobInsulationWidth() + Length::FromMil(4);
    const double x = item.x, y = item.y;
    w.PaintPending();  // the import's own repaint
    const int paints = w.PaintGeneration();
    SetToolDiameter(GetToolStores().job.slots.tool[0], newWidth);
    ASSERT_TRUE(w.ComputeInsulation());
    EXPECT_DOUBLE_EQ(item.x, x);
    EXPECT_DOUBLE_EQ(item.y, y);
    // The layer holds its own copy of the insulation tools, which must take over the job's new
    // width.
    EXPECT_EQ(item.Layer()->OperationTools().insulation[0], newWidth);
    EXPECT_NE(item.Layer()->GetToolLayer(0), nullptr) << "the copper computed again";
    EXPECT_FALSE(w.IsLongOperationRunning());
    // The whole computation asks for a single repaint, and by now it no longer counts as a running
    // long operation.
    EXPECT_EQ(PaintsSince(w, paints), 1);
    EXPECT_TRUE(Button("TntSpeedButtonInsulateTool")->text().startsWith("Insulate: "));
}

}  // namespace
