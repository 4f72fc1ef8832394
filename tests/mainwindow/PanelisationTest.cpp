// Panels of the selection through ApplyCloning with a set-up record, the
// panel selected as one group after the dialog, its undo step, holes at a
// point and the centring between registration pins.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/WorkFolder.h"
#include "app/geometry/DeskMargins.h"
#include "app/mainwindow/Markers.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/RegistrationPins.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TackList.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/ObjectTableRows.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"

namespace {

using mivra::test::ShownWindow;

// The ASSERT inside returns from this helper only, so after a failed import the calling test still
// runs on. Each call adds one item to the object table.
void ImportBoard(TFormCNC& w) {
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
}

// Pitches are in inches, with A across (x) and B along (y). All other fields keep PanelSetup's
// defaults, so a test that wants marks or holes sets options, margins and diameter on the result.
PanelSetup Grid(int a, int b, double pitchA, double pitchB) {
    PanelSetup s;
    s.countA = a, s.countB = b, s.pitchA = pitchA, s.pitchB = pitchB;
    return s;
}

// Each grid runs in a window of its own, so ObjectCount starts from the one imported board. A 1 x
// 1 grid has nothing to clone and must return false.
TEST(Panelisation, GridCounts) {
    struct Case {
        int a, b;
        bool made;
        int items;
    } cases[] = {{1, 1, false, 1}, {2, 3, true, 6}, {3, 1, true, 3}};
    for (const Case& c : cases) {
        ShownWindow shown;
        TFormCNC& w = *shown.window;
        ImportBoard(w);
        ObjectTable[0]->selected = 1;
        // A pitch a little more than the board (a shorter one would overlap).
        SelectionExtent extent;
        int selected = 0;
        ASSERT_TRUE(GetSelectionExtent(extent, selected));
        const double pitchA = extent.maxA - extent.minA + 0.1, pitchB = extent.maxB - extent.minB + 0.1;
        PanelSetup setup = Grid(c.a, c.b, pitchA, pitchB);
        // Read after the import, so that the one step expected below can only come from
        // ApplyCloning.
        const int steps = UndoStepCount();
        EXPECT_EQ(ApplyCloning(setup), c.made) << c.a << "x" << c.b;
        EXPECT_EQ(ObjectCount, c.items);
        // The step is recorded even when nothing was made.
        EXPECT_EQ(UndoStepCount(), steps + 1);
        EXPECT_EQ(TopUndoOperation(), UndoOperation::kClone);
        // The source stays selected, the clones do not; each lies at its cell
        // (either way, as the desk leaves room).
        EXPECT_EQ(w.CountSelected(), 1);
        const CNCObj& source = *ObjectTable[0];
        const double dpi = w.View().dotsPerInch;
        for (int i = 1; i < ObjectCount; ++i) {
            // The distance from the source in dots becomes inches and then a count of pitches, so
            // a clone two cells to the left gives -2. Only whole numbers are right.
            const double cellA = (ObjectTable[i]->x - source.x) / dpi / pitchA;
            const double cellB = (ObjectTable[i]->y - source.y) / dpi / pitchB;
            EXPECT_NEAR(cellA, std::round(cellA), 1e-9);
            EXPECT_NEAR(cellB, std::round(cellB), 1e-9);
            // The magnitude is compared because the grid may grow in either direction: with three
            // columns the cells are 0, 1 and 2 or 0, -1 and -2.
            EXPECT_LT(std::abs(cellA), c.a);
            EXPECT_LT(std::abs(cellB), c.b);
        }
    }
}

TEST(Panelisation, ACloneStepsByTheWholeOffsetBeyondTheDesk) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ImportBoard(w);
    CNCObj& source = *ObjectTable[0];
    // Already beyond the desk's height: the clone still lies the offset away
    // (the panelisation decides the direction, and refuses what leaves the desk).
    source.SetPosition(false, w.View().DeskHeightDots() + 100, source.x);
    source.selected = 1;
    const double y = source.y;
    // The first offset is the vertical one, in inches, as SetPosition also takes the vertical
    // place first. PanelSetup has it the other way, with A across.
    EXPECT_EQ(w.CloneSelectionAtOffset(0.4, 0), 1);
    EXPECT_NEAR(ObjectTable[1]->y - y, 0.4 * w.View().dotsPerInch, 1e-6);
}

TEST(Panelisation, APanelBeyondTheDeskIsRefusedBeforeAnythingIsMade) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ImportBoard(w);
    ObjectTable[0]->selected = 1;
    std::vector<std::string> boxes;
    // The handler collects the messages in a local vector that it holds by reference, so it must
    // be taken out before the test returns.
    ProjectDialogs().showError = [&](QWidget*, const std::string& title, const std::string& text) {
        boxes.push_back(title + ": " + text);
    };
    const int steps = UndoStepCount();
    // From the first cell to the last are 39 pitches, 39 inches, before the board's own width is
    // added. The pitch along B can be 0 because there is only one row.
    PanelSetup setup = Grid(40, 1, 1.0, 0);
    EXPECT_FALSE(ApplyCloning(setup));
    // Only an EXPECT stands between setting the handler and this reset, so a failed check cannot
    // leave the handler pointing at a dead vector.
    ResetProjectDialogs();
    EXPECT_EQ(ObjectCount, 1);
    EXPECT_EQ(UndoStepCount(), steps) << "no step for a refused panel";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("reaches beyond the desk"), std::string::npos) << boxes[0];
}

// The three boards are grouped first, so a 2 x 1 panel has to give 2 x 3 = 6 items in two groups,
// not six loose items.
TEST(Panelisation, GroupIsClonedOncePerCellAndThePanelBecomesOneGroup) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ImportBoard(w);
    ImportBoard(w);
    ImportBoard(w);
    ASSERT_EQ(ObjectCount, 3);
    w.SelectAll(false);
    w.Groupselectedobjects1Click();
    ASSERT_EQ(mivra::test::TopLevelGroups(), 1);
    // Taken before the cloning, since PlaceClonedObjects needs to know what was outside the
    // selection. It is empty here, so all six items belong to the panel.
    const std::vector<CNCObj*> unselected = CollectUnselectedObjects();
    EXPECT_TRUE(unselected.empty());
    // Recorded after the grouping, so the undo below has to bring back the grouped boards and not
    // the loose ones.
    const std::vector<mivra::test::ItemPlacement> before = mivra::test::ItemPlacements();
    PanelSetup setup = Grid(2, 1, 1.5, 0);
    EXPECT_TRUE(ApplyCloning(setup));
    EXPECT_EQ(ObjectCount, 6);
    EXPECT_EQ(mivra::test::TopLevelGroups(), 2);

    // The dialog closes: everything it made and the source form one group.
    PlaceClonedObjects(&unselected);
    EXPECT_EQ(mivra::test::TopLevelGroups(), 1);
    EXPECT_EQ(w.CountSelected(), 6);

    // The panel's group records no step: undo of "Clone" gives the table
    // back exactly.
    ASSERT_EQ(TopUndoOperation(), UndoOperation::kClone);
    ProgramMainSettings().undoAsk = false;
    ASSERT_TRUE(w.UndoCommand());
    // Lets events queued by the undo run before the table is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(mivra::test::ItemPlacements(), before);
}

TEST(Panelisation, MarksAndHolesFrameTheGrid) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ImportBoard(w);
    ObjectTable[0]->selected = 1;
    PanelSetup setup = Grid(2, 3, 1.0, 0.8);
    // The options are bit flags, so marks and holes can be asked for together. Their margins
    // differ, 0.2 against 0.4, which puts the holes outside the marks.
    setup.options = kPanelMarks | kPanelHoles;
    setup.originA = 1.0;
    setup.originB = 1.0;
    setup.markMarginA = setup.markMarginB = 0.2;
    setup.holeMarginA = setup.holeMarginB = 0.4;
    setup.holeDiameter = 0.125;
    EXPECT_TRUE(ApplyCloning(setup));
    // Source, six marks, six holes, five clones.
    EXPECT_EQ(ObjectCount, 1 + 6 + 6 + 5);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kClone) << "the marks and holes record no steps of their own";
    char path[4096];
    ASSERT_TRUE(MakeTempFilePath(path, sizeof path, "Hole C-0.125"));
    // The drill file holds one hole at its own origin. The place on the desk belongs to the item,
    // not to the file.
    EXPECT_EQ(mivra::test::ReadFileBytes(path), "M48\nINCH\n%\nT01C0.125000\nX+000000Y+000000\nM30\n");
}

TEST(InsertCommands, HoleLiesAtThePoint) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    // The first argument is the radius: 0.0197 gives a tool of 0.0394, which the file name
    // shortens to three decimals, 0.039.
    ASSERT_TRUE(w.InsertHole(0.0197, 2.0, 1.5));
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kInsertHole);
    char path[4096];
    ASSERT_TRUE(MakeTempFilePath(path, sizeof path, "Hole C-0.039"));
    EXPECT_NE(mivra::test::ReadFileBytes(path).find("T01C0.039400\n"), std::string::npos);
    double x0, y0, x1, y1;
    ASSERT_TRUE(ObjectTable[0]->ComputeExtent(x0, y0, x1, y1, false));
    const double dpi = w.View().dotsPerInch;
    EXPECT_NEAR((x0 + x1) / 2, 2.0 * dpi, 1.0);
    // The point's height is measured up from the desk's bottom edge while the table's y runs down,
    // hence the subtraction.
    EXPECT_NEAR((y0 + y1) / 2, (w.View().deskHeightIn - 1.5) * dpi, 1.0);
    const int real = ObjectCount;
    // Only the count is raised, no items exist behind it. The real value has to come back before
    // anything else walks the table, the window's closing included.
    ObjectCount = 8176;
    EXPECT_FALSE(w.InsertHole(0.02, 1, 1));
    ObjectCount = real;
}

// With an item 3 wide and pins at 1, 2 and 6, the pin at 2 is only 1 away from the first and is
// skipped. The pin at 6 is 5 away, so the item goes midway between 1 and 6, at 3.5.
TEST(RegistrationPins, Targets) {
    const double top = 5.0, width = 20.0;
    struct Case {
        std::vector<RegistrationPin> pins;
        double itemWidth;
        bool placed;
        double x;
        int skipped;
    } cases[] = {
        {{{10000, 0}, {20000, 0}, {60000, 0}}, 3.0, true, 3.5, 1},          // pins at 1, 2, 6
        {{}, 3.0, true, 10.0, 0},                                           // no pins: the desk's middle
        {{{10000, 0}, {20000, 0}}, 3.0, false, 0, 1},                       // none far enough: stay
        {{{10000, 0}, {20000, 0, 1}, {60000, 0, 0, 0}}, 3.0, true, 10, 0},  // skipped, disabled: no pins
    };
    for (const Case& c : cases) {
        bool present = false;
        const std::vector<PinPlace> list = BuildPinList(c.pins, width, 12.0, top, present);
        PinPlace target;
        // Starts at a value no case expects, so a PinTarget that leaves it unwritten fails, even
        // where 0 is expected.
        int skipped = -1;
        EXPECT_EQ(PinTarget(list, present, c.itemWidth, top, target, skipped), c.placed);
        EXPECT_EQ(skipped, c.skipped);
        // The target is compared only when a place was found. Its height is checked only without
        // pins, where it has to be the centre line passed in.
        if (c.placed) {
            EXPECT_DOUBLE_EQ(target.x, c.x);
        }
        if (c.placed && !present) {
            EXPECT_DOUBLE_EQ(target.y, top);
        }
    }
}

TEST(RegistrationPins, ItemsWiderThanEveryPinDistanceStayInPlace) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ImportBoard(w);
    // The two pins lie one unit apart, so the board cannot fit between them.
    for (int32_t x : {10000, 10001}) {
        MarkerRecord pin;
        pin.x = x, pin.y = 10000, pin.kind = MarkerKind::kRegistrationPin, pin.size = kRegistrationPinSize;
        ASSERT_GE(AddOrUpdateMarker(pin, false), 0);
    }
    const std::vector<mivra::test::ItemPlacement> before = mivra::test::ItemPlacements();
    // Leaving the items where they are still counts as success, so true is expected although
    // nothing moves.
    EXPECT_TRUE(w.CheckRegistrationPins(kPinScopeAll, true, nullptr, nullptr));
    EXPECT_EQ(mivra::test::ItemPlacements(), before);
    FreeMarkers();
    // Without pins the items go to the middle of the desk's centre line.
    CNCObj& item = *ObjectTable[0];
    // Moves the item away from the middle first, so that the centring has a move to make and to
    // record.
    item.SetPosition(false, 100, 100);
    ASSERT_NE(w.findChild<QAction*>("CenterObjects1"), nullptr);
    w.findChild<QAction*>("CenterObjects1")->trigger();
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kMove);
    double x0, y0, x1, y1;
    ASSERT_TRUE(item.ComputeExtent(x0, y0, x1, y1, false));
    const BoardViewState& v = w.View();
    // The middle of the travel that is left between the margins, counted from the left margin: a
    // desk 20 wide with margins of 1 and 1 gives 9, not 10.
    EXPECT_NEAR((x0 + x1) / 2, (v.deskWidthIn - DeskMarginLeft - DeskMarginRight) / 2 * v.dotsPerInch, 1e-6);
    EXPECT_NEAR((y0 + y1) / 2,
                (v.deskHeightIn - GetDeskTop(v, ProgramMainSettings().centralLineOffsetYInch)) * v.dotsPerInch, 1e-6);
}

}  // namespace
