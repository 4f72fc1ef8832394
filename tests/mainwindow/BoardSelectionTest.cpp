// The rules of selecting and editing without a canvas (pick margin, order
// moves, band containment, desk limits, clone offsets, status texts, the
// information text) and the editing commands on the window's items.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/geometry/DeskMargins.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/BoardSelection.h"
#include "app/mainwindow/ObjectInfoText.h"
#include "app/mainwindow/StatusCoords.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

// The three results fit two pixels plus twice the tool's width in mils over the dots per pixel: 12
// / 10.42 + 2 = 3.15 gives 3, a tool of zero width still leaves 2, and at one dot per pixel 12 + 2
// = 14.
TEST(BoardSelectionRules, PickMarginOfASixMilToolAtFullZoomOnA96DpiScreenIsThreePixels) {
    EXPECT_EQ(PickMargin(6, 1000.0 / 96), 3);
    EXPECT_EQ(PickMargin(0, 1), 2);
    EXPECT_EQ(PickMargin(6, 1), 14);
}

TEST(BoardSelectionRules, KindsMatchAsTheHitTestAsks) {
    // The match is one-sided. A request for kind 5 also accepts an item of kind 6, while a request
    // for 6 refuses an item of kind 5, so swapping the two arguments of KindMatches changes the
    // answer. A request of -1 puts no condition on the item.
    const struct {
        int itemKind, kind;
        bool matches;
    } cases[] = {{2, -1, true}, {8, -1, true}, {5, 5, true}, {6, 5, true}, {6, 6, true}, {5, 6, false}, {2, 3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(KindMatches(LayerKindOf(c.itemKind), LayerKindOf(c.kind)), c.matches) << c.itemKind << " " << c.kind;
}

TEST(BoardSelectionRules, BandHoldsARectangleFromEitherSideBordersIncluded) {
    // The four numbers are left, top, right, bottom. A band may run backwards on either axis,
    // depending on where the drag began: {40, 50, 0, 0} covers 0..40 by 0..50 and so holds the
    // rectangle, while a left border at 11 misses its edge at 10 by one.
    const int32_t rect[4] = {10, 20, 30, 40};
    const struct {
        int32_t band[4];
        bool inside;
    } cases[] = {
        {{10, 20, 30, 40}, true},  {{30, 40, 10, 20}, true},  {{30, 20, 10, 40}, true},
        {{11, 20, 30, 40}, false}, {{10, 20, 29, 40}, false}, {{40, 50, 0, 0}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(RectInsideBand(rect, c.band), c.inside) << c.band[0] << "," << c.band[2];
    // Borders count for meeting too: the first rectangle shares just the corner point (30, 40).
    // The second overlaps in Y, so its left edge at 31, one past 30, is all that parts them.
    const int32_t touching[4] = {30, 40, 50, 60}, apart[4] = {31, 0, 50, 60};
    EXPECT_TRUE(RectsMeet(rect, touching));
    EXPECT_FALSE(RectsMeet(rect, apart));
}

TEST(BoardSelectionRules, DeskLimitsHoldEachAxisOnItsOwn) {
    // The limits themselves are out of bounds, and a step that would reach one is dropped to 0 on
    // that axis, not shortened. With a 1000-dot item at top 2000, a dy of -1150 would land on 850
    // and becomes 0, while -1149 lands on 851 and stays. The other axis keeps its step in both
    // cases.
    DragDesk desk;
    desk.deskWidthDots = 24000;
    desk.marginX = 1.5;
    desk.shownTopDots = 750;
    desk.shownBottomDots = 16750;
    desk.border = 0.1;
    desk.extendedY = 0;
    // left within (-1100, 22475 - width), top within (850, 16650 - height)
    const struct {
        double left, top, dx, dy, wantDx, wantDy;
    } cases[] = {
        {0, 2000, 100, 100, 100, 100}, {0, 2000, -1100, 50, 0, 50},       {0, 2000, -1099, 50, -1099, 50},
        {0, 2000, 21475, -10, 0, -10}, {0, 2000, 21474, -10, 21474, -10}, {0, 2000, 5, -1150, 5, 0},
        {0, 2000, 5, -1149, 5, -1149}, {0, 2000, 5, 13650, 5, 0},         {0, 2000, 5, 13649, 5, 13649},
    };
    for (const auto& c : cases) {
        // ClampSelectionDelta changes its last two arguments in place, so it gets copies and the
        // case keeps its input for the failure message.
        double dx = c.dx, dy = c.dy;
        ClampSelectionDelta(desk, c.left, c.top, 1000, 1000, dx, dy);
        EXPECT_EQ(dx, c.wantDx) << c.dx << " " << c.dy;
        EXPECT_EQ(dy, c.wantDy) << c.dx << " " << c.dy;
    }
}

TEST(BoardSelectionRules, CloneOffsetsFlipOnlyTheDirectionThatReachesPastTheDesk) {
    // The right limit is 24000 - 1500 - 500 = 22000 dots and the lower one 16000. Reaching a limit
    // exactly is allowed, so 22000 keeps +0.5 and 22001 turns to -0.25. One extent past the limit
    // decides for the whole selection, as the third case shows with its first extent well inside.
    CloneDesk desk;
    desk.deskWidthDots = 24000;
    desk.deskHeightDots = 16000;
    desk.marginX = 1.5;
    desk.secondMarginX = 0.5;  // right limit 22000 dots
    const struct {
        std::vector<std::vector<double>> extents;
        double ox, oy;
    } cases[] = {
        {{{0, 0, 1000, 1000}}, 0.5, 0.5},
        {{{0, 0, 22000, 1000}}, 0.5, 0.5},
        {{{0, 0, 1000, 1000}, {21000, 0, 22001, 1000}}, -0.25, 0.5},
        {{{0, 0, 1000, 16001}}, 0.5, -0.25},
        {{{0, 0, 22500, 16500}}, -0.25, -0.25},
        {{}, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        // Both offsets start without a value, so CloneOffsets has to write them in all cases, the
        // empty list included, where the answer is the plain 0.5 and 0.5.
        double ox, oy;
        CloneOffsets(desk, c.extents, ox, oy);
        EXPECT_EQ(ox, c.ox);
        EXPECT_EQ(oy, c.oy);
    }
}

// In inches a resolution of 10000 gives four decimals and anything above it five, even 10000.2. In
// millimetres the expected texts have three decimals at resolution 10000, after multiplying by
// 25.4.
TEST(BoardSelectionRules, StatusPanelsShowTheResolutionsDecimalsAndZeroTinyDeltas) {
    const struct {
        double x, y;
        bool mm;
        double resolution;
        const char* point;
    } points[] = {
        {1.25, 2.5, false, 25400, "X1.25000, Y2.50000"},
        {1.25, 2.5, false, 10000, "X1.2500, Y2.5000"},
        {1.25, 2.5, false, 10000.2, "X1.25000, Y2.50000"},
        {1, 2, true, 10000, "X25.400, Y50.800"},
    };
    for (const auto& p : points) EXPECT_EQ(FormatStatusPoint(p.x, p.y, p.mm, p.resolution), p.point);
    EXPECT_EQ(FormatStatusDeltas(0.0000004, 0.3, false, 25400),
              "\u0394x0.00000, \u0394y0.30000, \u0394"
              "0.30000");
    // The distance keeps the tiny delta: sqrt(0.0000004² + 0) shows at 5 decimals as 0.
    EXPECT_EQ(FormatStatusDeltas(-0.0000004, 0, false, 10000),
              "\u0394x0.0000, \u0394y0.0000, \u0394"
              "0.0000");
    // The distance is worked out from both deltas and then converted: sqrt(0.01 + 0.01) = 0.14142
    // inch, times 25.4 is 3.592 mm. It has no sign, unlike the deltas.
    EXPECT_EQ(FormatStatusDeltas(0.1, -0.1, true, 10000),
              "\u0394x2.540, \u0394y-2.540, \u0394"
              "3.592");
    // The margin is rounded to whole steps of the resolution before it is taken from the height.
    // At 10000 steps per inch 1.00004 is 10000.4 steps and counts as 10000, while 1.00006 is
    // 10000.6 steps, counts as 10001 and gives 14.9999.
    EXPECT_DOUBLE_EQ(DeskBottomY(16, 1.0, 10000), 15.0);
    EXPECT_DOUBLE_EQ(DeskBottomY(16, 1.00004, 10000), 15.0);
    EXPECT_DOUBLE_EQ(DeskBottomY(16, 1.00006, 10000), 14.9999);
}

TEST(BoardSelectionRules, SharedObjectsWarningsCountPerItemAndAreListedOnce) {
    int32_t objectStamp = 0;
    InfoTextInput input;
    input.problemDetector = true;
    for (int side = 0; side < 2; ++side) {
        InfoItem item;
        item.fileName = "board.gbr";
        item.hasMainVector = true;
        item.examined = true;
        item.warnings = 3;
        // Both items point to the same stamp, which is how the text builder can tell that two
        // table entries share one object. The pointed-to variable has to outlive the calls, since
        // the builder writes to it.
        item.objectStamp = &objectStamp;
        item.side = side;
        input.items.push_back(item);
    }
    // Each build raises this counter and marks the objects it has listed with the new value, here
    // 8. The second item finds its object already marked 8, so its 3 warnings enter the total of 6
    // but not the 3 new ones. The counter must be kept between calls: the next build uses a higher
    // number, so the old mark no longer counts.
    int32_t stamp = 7;
    const InfoTextResult result = BuildObjectInfoText(input, stamp);
    EXPECT_EQ(stamp, 8);
    EXPECT_EQ(objectStamp, 8);
    EXPECT_EQ(result.totalWarnings, 6);
    EXPECT_EQ(result.newWarnings, 3);
    EXPECT_EQ(result.warningList, "Top Layer -> board.gbr -> 3 warnings\n");
    EXPECT_NE(result.text.find("[Obj[1]: \"board.gbr\"]\r\nwarnings: 3\r\n"), std::string::npos);
    EXPECT_NE(result.text.find("[Obj[2]: \"board.gbr\"]\r\nwarnings: 3\r\n"), std::string::npos);
    EXPECT_NE(result.text.find("total warnings: 6\r\n"), std::string::npos);
    // The next text lists the object again.
    EXPECT_EQ(BuildObjectInfoText(input, stamp).newWarnings, 3);
}

// The whole text is compared here, not a part of it, so the blank lines and the line ends are
// fixed as well.
TEST(BoardSelectionRules, EmptyTableGivesOnlyTheToolsSection) {
    InfoTextInput input;
    int32_t stamp = 0;
    EXPECT_EQ(BuildObjectInfoText(input, stamp).text, "\r\n[tools]\r\nInsulation tools:\r\n\r\n\r\n\r\n\r\n");
}

// The items' lengths come from their tool paths, every duration from a
// written program: the parts' own programs and, for the side, rub-out and
// grand totals, the job's; a path no program writes is in no total, and
// without measured programs there are none.
TEST(BoardSelectionRules, InfoTextTotalsAreThoseOfTheWrittenPrograms) {
    InfoTextInput input;
    input.feedText[0] = "10.00";
    input.feedText[3] = "20.00";
    input.ruboutDiametersIn = {0.032};
    InfoItem item;
    item.fileName = "top.gbr";
    item.hasMainVector = true;
    item.hasImage = true;
    item.widthIn = 2, item.heightIn = 1;
    item.copperAreaIn2 = 0.5;
    // The tool number in the text comes from the last value, 3, and not from the array index 0:
    // the line reads T3. The length of 4.0 is in inches, whereas the rub-out lengths below are in
    // dots, 1000 to the inch, so 2000 shows as 2.00 in.
    item.insulation[0] = {true, 4.0, 0, 3};
    item.ruboutLengthDots = {2000};
    item.ruboutCounts = {5};
    input.defaultInsulationFeed = 10;
    input.items.push_back(item);
    // The copy also takes over the rub-out data, which is cleared below so that the first item
    // alone supplies the tool's 2.00 in and the count of 5. Its 30 inches show up in its own
    // section but must be missing from the totals.
    InfoItem paste = item;  // a stencil layer no program writes
    paste.fileName = "paste.gbr";
    paste.operation = 4;
    paste.slot0LengthIn = 30;
    paste.ruboutLengthDots.clear();
    paste.ruboutCounts.clear();
    input.items.push_back(paste);
    int32_t stamp = 0;
    // No program has been measured yet, so the lengths and sizes are present while durations and
    // total headings are left out altogether, not printed as zero.
    const std::string unmeasured = BuildObjectInfoText(input, stamp).text;
    EXPECT_NE(unmeasured.find("tool path T3: 4.000 in \r\n"), std::string::npos) << unmeasured;
    EXPECT_EQ(unmeasured.find("duration"), std::string::npos) << unmeasured;
    EXPECT_NE(unmeasured.find("total area [in2]: 0.500\r\nsize [in]: 2.000 x 1.000\r\n"), std::string::npos)
        << unmeasured;
    for (const char* total : {"[Top Layer]", "total path:", "Total path:"})
        EXPECT_EQ(unmeasured.find(total), std::string::npos) << total << "\n" << unmeasured;

    input.programsMeasured = true;
    // Each entry holds the side, whether it is a rub-out program, the path in inches and the time
    // in seconds. The top side sums to 4.2 + 1.0 = 5.20 in and 90 + 30 s = 2.00 min, its rub-out
    // is 2.50 in and 1.00 min, and the bottom's 45 s are 0.75 min. Together that is 7.70 in and
    // 225 s = 3.75 min.
    input.programs = {{0, false, 4.2, 90}, {0, false, 1.0, 30}, {0, true, 2.5, 60}, {1, false, 0, 45}};
    input.items[0].insulation[0].minutes = 1.25;
    input.items[1].minutes = 0;
    input.ruboutMinutes[0] = {0.5};
    const std::string text = BuildObjectInfoText(input, stamp).text;
    EXPECT_NE(text.find("tool path T3: 4.000 in , duration: ~1.25 min (F10.00)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("tool path: 30.00 in\r\nduration: ~0.00 min (F)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Top Layer]\r\nTool path: 5.20 in\r\nduration: ~2.00 min (programs' feeds)\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Bottom Layer]\r\nTool path: 0.00 in\r\nduration: ~0.75 min (programs' feeds)\r\n"),
              std::string::npos)
        << text;
    // The two path figures have different sources: the tool's 2.00 in comes from the item's 2000
    // dots, the total of 2.50 in from the rub-out program. They need not agree, and neither do the
    // durations of 0.50 and 1.00 min.
    EXPECT_NE(text.find("[Rubout Top Layer]\r\nTool1 (0.032) path: 2.00 in (#5), duration: ~0.50 min (F20.00)\r\n"
                        "total path: 2.50 in (#5)\r\ntotal duration: ~1.00 min (programs' feeds)\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nTotal path: 7.70 in\r\nTotal duration: ~3.75 min\r\n"), std::string::npos) << text;
    // The input stays in inches and is converted for output: 0.5 square inch times 645.16 is
    // 322.580 square millimetres.
    input.mm = true;
    const std::string metric = BuildObjectInfoText(input, stamp).text;
    EXPECT_NE(metric.find("total area [mm2]: 322.580\r\n"), std::string::npos) << metric;
}

// ---- the commands on a window's items --------------------------------------------

struct Items {
    // The window must be declared before the reference, because members are initialised in the
    // order of their declaration and w is bound to what shown owns.
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    std::vector<CNCObj*> items;

    // Imports the same board count times and sets the copies side by side, 1800 dots apart in X;
    // SetPosition takes Y before X. Reading ObjectTable[i] straight after import i relies on new
    // items going to the end of the table. The checks are EXPECT because a constructor cannot use
    // the ASSERT macros, which return from the function.
    explicit Items(int count) {
        ResetUndoJournalForTesting();
        InitUndoJournal();
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
            ObjectTable[i]->SetPosition(false, ObjectTable[i]->y, i * 1800.0);
            items.push_back(ObjectTable[i]);
        }
        w.SetZoom(false, 100);
        w.SetSelectMode(true);
    }
    // Sets the flags directly. Unlike the window's SelectItem this neither moves an item to the
    // top of the order nor takes in the rest of its group, so a test can begin with a single
    // member selected.
    void Select(std::initializer_list<int> which) {
        for (int i : which) items[static_cast<size_t>(i)]->selected = 1;
    }
    // Looks up where an imported item now stands in the table, the last place being the topmost.
    // The stored pointers are those from the import, so the test that undoes and redoes a group
    // reads ObjectTable afterwards instead.
    int Index(int i) const { return IndexOfObject(items[static_cast<size_t>(i)]); }
};

TEST(BoardEditing, HitTestFindsTheTopmostItemAndTheMarginAroundIt) {
    Items s(2);
    s.items[1]->SetPosition(false, s.items[0]->y, s.items[0]->x + 300);  // overlapping
    s.w.RefreshCurrentViewRecord();
    int32_t r[4];
    // r keeps the second item's box in view pixels for the whole test: left, top, right, bottom.
    // That item lies 300 dots further right, so r[2] is clear of the first item and tests the
    // margin alone, whereas r[0] + 2 falls inside both.
    ASSERT_TRUE(s.items[1]->GetBoundsRect(r, 0, false, 0));
    ASSERT_EQ(s.w.PickMarginPixels(), 3);
    EXPECT_EQ(s.w.ObjectAtViewPoint(r[2] + 2, (r[1] + r[3]) / 2, LayerKind::kUnset, false), s.items[1]);
    EXPECT_EQ(s.w.ObjectAtViewPoint(r[2] + 3, (r[1] + r[3]) / 2, LayerKind::kUnset, false), s.items[1]);
    EXPECT_EQ(s.w.ObjectAtViewPoint(r[2] + 4, (r[1] + r[3]) / 2, LayerKind::kUnset, false), nullptr);
    // In the overlap the item drawn last is hit; selecting the other one
    // brings it to the top, and selecting it again changes nothing.
    EXPECT_EQ(s.w.ObjectAtViewPoint(r[0] + 2, (r[1] + r[3]) / 2, LayerKind::kUnset, false), s.items[1]);
    s.w.SelectItem(s.items[0]);
    EXPECT_EQ(s.Index(0), 1);
    EXPECT_EQ(s.w.ObjectAtViewPoint(r[0] + 2, (r[1] + r[3]) / 2, LayerKind::kUnset, false), s.items[0]);
    s.w.SelectItem(s.items[0]);
    EXPECT_EQ(s.Index(0), 1);
    // Hidden items are hit only when asked.
    s.items[0]->enabled = 0;
    EXPECT_EQ(s.w.ObjectAtViewPoint(r[0] + 2, (r[1] + r[3]) / 2, LayerKind::kUnset, false), s.items[1]);
    EXPECT_EQ(s.w.ObjectAtViewPoint(r[0] + 2, (r[1] + r[3]) / 2, LayerKind::kUnset, true), s.items[0]);
}

TEST(BoardEditing, DeletingOneMemberOfAGroupDeletesTheGroupAndNothingSelectedRecordsNoStep) {
    Items s(3);
    // The count of 0 also shows that the three imports left no undo step behind, so the later
    // checks of the top step see just what the commands recorded.
    EXPECT_FALSE(s.w.DeleteSelectedObjects(true, true, false));
    EXPECT_EQ(UndoStepCount(), 0);
    s.Select({0, 1});
    s.w.Groupselectedobjects1Click();
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kGroup);
    s.w.DeselectAll(false);
    // The deletion takes both group members with it, though one is selected. From there on the
    // test uses items[2] and the table, not the pointers to the two deleted items.
    s.items[1]->selected = 1;  // one member only
    EXPECT_TRUE(s.w.DeleteSelectedObjects(true, true, false));
    EXPECT_EQ(ObjectCount, 1);
    EXPECT_EQ(ObjectTable[0], s.items[2]);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kDelete);
    EXPECT_EQ(s.w.TreeViewObjects->topLevelItem(0)->childCount(), 1);
    // Undo brings both members back from the snapshot.
    EXPECT_TRUE(UndoLastStep());
    EXPECT_EQ(ObjectCount, 3);
}

TEST(BoardEditing, GroupIsTakenBackAndRedoneFromTheJobSnapshot) {
    Items s(2);
    s.Select({0, 1});
    s.w.Groupselectedobjects1Click();
    ASSERT_NE(FindGroupOf(s.items[0]), nullptr);
    EXPECT_TRUE(UndoLastStep());
    ASSERT_EQ(ObjectCount, 2);
    EXPECT_EQ(FindGroupOf(ObjectTable[0]), nullptr);
    EXPECT_EQ(FindGroupOf(ObjectTable[1]), nullptr);
    EXPECT_TRUE(RedoLastStep());
    ASSERT_EQ(ObjectCount, 2);
    // The check against null comes first because two ungrouped items would also compare equal in
    // the next line.
    EXPECT_NE(FindGroupOf(ObjectTable[0]), nullptr);
    EXPECT_EQ(FindGroupOf(ObjectTable[0]), FindGroupOf(ObjectTable[1]));
}

TEST(BoardEditing, UngroupDissolvesOnlyTheTopmostSelectedGroup) {
    Items s(4);
    s.Select({0, 1});
    s.w.Groupselectedobjects1Click();
    CNCObjGroup* lower = FindGroupOf(s.items[0]);
    s.w.DeselectAll(false);
    s.Select({2, 3});
    s.w.Groupselectedobjects1Click();
    CNCObjGroup* upper = FindGroupOf(s.items[2]);
    // The later checks tell the groups apart by pointer, so they would mean nothing if grouping
    // had failed or had given both pairs the same group.
    ASSERT_TRUE(lower && upper && lower != upper);
    s.w.SelectAll(false);
    s.w.Ungroupselectedobjects1Click();
    EXPECT_EQ(FindGroupOf(s.items[0]), lower);
    EXPECT_EQ(FindGroupOf(s.items[2]), nullptr);
    EXPECT_EQ(FindGroupOf(s.items[3]), nullptr);
    // Grouping a group with an item nests it; a single selected item makes no group.
    s.w.DeselectAll(false);
    s.Select({0, 2});
    s.w.Groupselectedobjects1Click();
    // For a nested item FindGroupOf gives the outermost group. Marking one member of the lower
    // group was enough to bring all of it in, hence 3 objects: its two members and the single
    // item.
    CNCObjGroup* outer = FindGroupOf(s.items[0]);
    EXPECT_EQ(outer, FindGroupOf(s.items[2]));
    EXPECT_EQ(outer->CountObjects(), 3);
    s.w.DeselectAll(false);
    const size_t groups = RegisteredGroups().size();
    s.Select({3});
    s.w.Groupselectedobjects1Click();
    EXPECT_EQ(RegisteredGroups().size(), groups);
}

TEST(BoardEditing, CloneOffsetsItemsAndGroupsAndFlipsXAtTheDesksRightEdge) {
    Items s(3);
    // All three inside the usable desk's width.
    s.items[2]->SetPosition(false, s.items[0]->y + 1500, s.items[0]->x);
    s.Select({0, 1});
    s.w.Groupselectedobjects1Click();
    s.w.DeselectAll(false);
    // SelectItem adds to the selection, so after the second call the group and the single item are
    // both selected and three items get cloned.
    s.w.SelectItem(s.items[0]);  // its group
    s.w.SelectItem(s.items[2]);
    s.w.CloneSelectedobjects1Click();
    ASSERT_EQ(ObjectCount, 6);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kClone);
    // The clones are selected, the sources not.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.items[static_cast<size_t>(i)]->selected);
    // The clones are appended behind the three sources. The single item's copy comes first and the
    // group's pair follows, in a new group of its own and not in that of the sources. The offset
    // of 500 dots is half an inch.
    std::vector<CNCObj*> clones(ObjectTable + 3, ObjectTable + 6);
    for (CNCObj* clone : clones) EXPECT_TRUE(clone->selected);
    EXPECT_EQ(clones[0]->x, s.items[2]->x + 500);
    EXPECT_EQ(clones[0]->y, s.items[2]->y + 500);
    EXPECT_EQ(FindGroupOf(clones[1]), FindGroupOf(clones[2]));
    EXPECT_NE(FindGroupOf(clones[1]), FindGroupOf(s.items[0]));
    // An item past the usable desk's right limit flips the X offset only.
    s.w.DeselectAll(false);
    // The right limit in dots, at 1000 dots to the inch. Placing the left edge 200 dots before it
    // makes the item reach past, provided the board is wider than that. X then goes back by 250
    // dots while Y still gets +500.
    const double right = s.w.View().DeskWidthDots() - (DeskMarginLeft + DeskMarginRight) * 1000;
    s.items[2]->SetPosition(false, s.items[2]->y, right - 200);
    s.Select({2});
    s.w.CloneSelectedobjects1Click();
    ASSERT_EQ(ObjectCount, 7);
    EXPECT_EQ(ObjectTable[6]->x, s.items[2]->x - 250);
    EXPECT_EQ(ObjectTable[6]->y, s.items[2]->y + 500);
    // Undo of the clone takes the copy away.
    EXPECT_TRUE(UndoLastStep());
    EXPECT_EQ(ObjectCount, 6);
}

TEST(BoardEditing, DragStepsBeyondThirtyTwoDropTheOldest) {
    Items s(1);
    CNCObj* item = s.items[0];
    s.Select({0});
    const double x0 = item->x;
    // Each step is recorded before its drag, so undoing it restores the position from before. An
    // argument of -1 makes x grow by one pixel's worth of dots: 33 drags lead to x0 + 33 * scale,
    // and taking back the 32 steps that were kept ends at x0 + scale.
    for (int i = 0; i < 33; ++i) {
        ASSERT_TRUE(RecordUndoStep(UndoOperation::kMove));
        s.w.DragSelection(item, -1, 0);
    }
    EXPECT_EQ(UndoStepCount(), 32);
    EXPECT_EQ(GetUndoCaptionText(), "Undo [32] -> Move ");
    // The loop depends on UndoLastStep returning false once the journal is empty.
    while (UndoLastStep()) {
    }
    // The first drag's step is gone: the item stays one step from its start.
    EXPECT_DOUBLE_EQ(item->x, x0 + s.w.View().scale);
}

TEST(ObjectTree, ChecksSwitchVisibilityPerItemPerFileAndPerSide) {
    Items s(3);
    QTreeWidget* tree = s.w.TreeViewObjects;
    QTreeWidgetItem* top = tree->topLevelItem(0);
    ASSERT_EQ(top->childCount(), 3);
    ASSERT_EQ(tree->topLevelItem(1)->text(0), "Bottom Layer");
    EXPECT_EQ(top->child(0)->text(0), "small-board.gbr");
    // The item's name holds the path as well, while the node shows the bare file name, so the
    // tooltip is where the full path can be read.
    ASSERT_NE(s.items[0]->name.find("/small-board.gbr"), std::string::npos);
    EXPECT_EQ(top->child(0)->toolTip(0).toStdString(), s.items[0]->name) << "the whole name, however narrow the panel";
    // A click on the text changes nothing.
    s.w.TreeViewObjectsClick(top->child(0), false, false);
    EXPECT_TRUE(s.items[0]->enabled);
    // On the check box it hides the item; the root shows the mix.
    s.w.TreeViewObjectsClick(top->child(0), true, false);
    EXPECT_FALSE(s.items[0]->enabled);
    EXPECT_EQ(top->checkState(0), Qt::PartiallyChecked);
    // With Ctrl every layer of the same file follows.
    s.w.TreeViewObjectsClick(top->child(1), true, true);
    // The first item was already hidden. It stays so, which shows that Ctrl hands the clicked
    // node's new state to the others instead of toggling each of them.
    for (CNCObj* item : s.items) EXPECT_FALSE(item->enabled);
    EXPECT_EQ(top->checkState(0), Qt::Unchecked);
    // The root's box switches all of its items.
    s.w.TreeViewObjectsClick(top, true, false);
    for (CNCObj* item : s.items) EXPECT_TRUE(item->enabled);
    EXPECT_EQ(top->checkState(0), Qt::Checked);
    // A real click on a node's check box.
    const QRect rect = tree->visualItemRect(top->child(2));
    // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
    // tree. Six pixels from the left edge is meant to land on the check box; a click on the text
    // would leave the item visible.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 6, rect.center().y()));
    EXPECT_FALSE(s.items[2]->enabled);
}

TEST(ObjectTree, DraggingANodeMovesItsItemToTheOtherSideAndPlace) {
    Items s(3);
    QTreeWidget* tree = s.w.TreeViewObjects;
    // Onto itself or nowhere: nothing.
    s.w.TreeViewObjectsEndDrag(tree->topLevelItem(0)->child(0), tree->topLevelItem(0)->child(0), true);
    s.w.TreeViewObjectsEndDrag(tree->topLevelItem(0)->child(0), nullptr, true);
    EXPECT_EQ(s.Index(0), 0);
    // Read after the drags that do nothing, so that the rise by exactly one belongs to the move to
    // the other side.
    const int32_t counter = s.w.RecomputationCounter();
    // Onto the bottom root: bottom side, mirror inverted, first in the order.
    s.w.TreeViewObjectsEndDrag(tree->topLevelItem(0)->child(2), tree->topLevelItem(1), false);
    EXPECT_EQ(s.items[2]->layerGroup, 1);
    EXPECT_EQ(s.Index(2), 0);
    EXPECT_EQ(s.w.RecomputationCounter(), counter + 1);
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 1);
    // Dragged downwards onto a node: after it; upwards: before it.
    s.w.TreeViewObjectsEndDrag(tree->topLevelItem(0)->child(0), tree->topLevelItem(1)->child(0), true);
    EXPECT_EQ(s.items[0]->layerGroup, 1);
    // The side is held both by the item and by its layer, and a move has to change the two
    // together.
    EXPECT_EQ(s.items[0]->Layer()->LayerGroup, 1);
    EXPECT_EQ(s.Index(0), 1);
    EXPECT_EQ(s.Index(2), 0);
    // The top root's first child is now items[1], the other two having left. The order runs from
    // 2, 0, 1 to 1, 2, 0, because the node goes before the one it was dropped on.
    s.w.TreeViewObjectsEndDrag(tree->topLevelItem(0)->child(0), tree->topLevelItem(1)->child(0), false);
    EXPECT_EQ(s.Index(1), 0);
    EXPECT_EQ(s.Index(2), 1);
}

TEST(ObjectTree, MoveInOrderPlacesBeforeOrAfterTheTarget) {
    Items s(4);
    // The place is counted after the item has been taken out: moving 0 behind 2 leaves 1, 2, 3 and
    // then gives 1, 2, 0, 3. Without a target, false puts the item first, and true leaves the
    // order as it was, though the call still reports success.
    const struct {
        int item, target;
        bool after;
        std::vector<int> order;
    } cases[] = {
        {0, 2, true, {1, 2, 0, 3}},  {3, 0, false, {3, 0, 1, 2}}, {1, -1, false, {1, 0, 2, 3}},
        {1, -1, true, {0, 1, 2, 3}}, {0, 3, true, {1, 2, 3, 0}},
    };
    for (const auto& c : cases) {
        // The table is put back to the import order before each case, so the expected orders do
        // not build on one another.
        for (int i = 0; i < 4; ++i) ObjectTable[i] = s.items[static_cast<size_t>(i)];
        EXPECT_TRUE(s.w.MoveItemInOrder(s.items[static_cast<size_t>(c.item)],
                                        c.target < 0 ? nullptr : s.items[static_cast<size_t>(c.target)], c.after));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ObjectTable[i], s.items[static_cast<size_t>(c.order[static_cast<size_t>(i)])])
                << c.item << "->" << c.target << " at " << i;
    }
    for (int i = 0; i < 4; ++i) ObjectTable[i] = s.items[static_cast<size_t>(i)];
}

TEST(ObjectTree, InfoTextListsEachItem) {
    Items s(2);
    s.w.UpdateObjectInfo();
    const std::string text = s.w.MemoInfo->toPlainText().toStdString();
    // Each search stays within one line, because QPlainTextEdit returns its text with plain
    // newlines and not with the carriage returns the builder wrote.
    EXPECT_NE(text.find("[Obj[1]: \"small-board.gbr\"]"), std::string::npos) << text;
    EXPECT_NE(text.find("[Obj[2]: \"small-board.gbr\"]"), std::string::npos) << text;
    EXPECT_NE(text.find("[tools]"), std::string::npos);
}

}  // namespace
