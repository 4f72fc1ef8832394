/*
 * Fills the object table with items, clones and groups, then checks counts, pointers, depths and
 * placements after each change. An added item starts with a layer of its own; a clone takes its
 * own table slot but shares its source's layer, so a layer's user count shows whether a refused or
 * removed item let go of it. Groups order items and nested groups above the table: deleting a
 * group keeps its items, clearing it deletes them. SetPosition(), Move() and CloneSelection() take
 * y before x.
 */
#include <cmath>
#include <numbers>

#include "app/objects/ItemThreads.h"
#include "tests/objects/ObjectsFixture.h"

using namespace objects_test;

class ObjectTableTest : public ObjectsTest {};

TEST_F(ObjectTableTest, TheTableHoldsAtMost8192Items) {
    CNCObj* first = AddItem();
    // Clones share the first item's layer, so a full table stays small.
    for (int i = 1; i < kMaxObjects - 1; ++i) ASSERT_NE(CloneObject(first), nullptr) << i;
    // The loop made kMaxObjects - 2 clones; with first that leaves exactly one free slot.
    ASSERT_EQ(ObjectCount, kMaxObjects - 1);
    ASSERT_NE(CloneObject(first), nullptr);  // the 8,192nd
    EXPECT_EQ(ObjectCount, kMaxObjects);
    int users = 0;
    ASSERT_TRUE(first->GetUserCount(users));
    EXPECT_EQ(users, kMaxObjects);

    // A refused clone is deleted again: it holds no use of the layer.
    EXPECT_EQ(CloneObject(first), nullptr);
    EXPECT_EQ(ObjectCount, kMaxObjects);
    ASSERT_TRUE(first->GetUserCount(users));
    EXPECT_EQ(users, kMaxObjects);
    // A refused add doesn't take the item over, so the test still owns outside and deletes it.
    auto* outside = new CNCObj;
    EXPECT_FALSE(AddObjectToTable(outside));
    delete outside;

    // A group clone that the table refuses leaves nothing behind.
    CNCObjGroup group;
    group.AddObject(first);
    const size_t groups = RegisteredGroups().size();
    EXPECT_EQ(group.Clone(), nullptr);
    EXPECT_EQ(RegisteredGroups().size(), groups);
    EXPECT_EQ(ObjectCount, kMaxObjects);
}

TEST_F(ObjectTableTest, DeletionAtAndPastTheCount) {
    EXPECT_FALSE(DeleteObjectAt(0, false));  // empty table: no change counted
    const int32_t changes = ObjectChangeCount.load();
    EXPECT_FALSE(DeleteObjectAt(0, false));
    EXPECT_EQ(ObjectChangeCount.load(), changes);

    CNCObj* a = AddItem();
    CNCObj* b = AddItem();
    CNCObj* c = AddItem();
    struct Case {
        int index;
        bool result;
        int count;
    };
    // With three items the valid indexes are 0 to 2: 3 is just past the end, 7 far past it and -1
    // before it. Each is refused and removes nothing, yet still adds one to ObjectChangeCount,
    // unlike a call on the empty table.
    for (const Case& k : {Case{3, false, 3}, Case{7, false, 3}, Case{-1, false, 3}}) {
        const int32_t before = ObjectChangeCount.load();
        EXPECT_EQ(DeleteObjectAt(k.index, false), k.result) << k.index;
        EXPECT_EQ(ObjectCount, k.count) << k.index;
        EXPECT_EQ(ObjectChangeCount.load(), before + 1) << k.index;
    }
    // b stands at index 1, so its deletion must also clear the highlight, which would otherwise
    // point at a deleted item.
    HighlightedObject = b;
    EXPECT_TRUE(DeleteObjectAt(1, false));
    EXPECT_EQ(HighlightedObject, nullptr);
    ASSERT_EQ(ObjectCount, 2);
    EXPECT_EQ(ObjectTable[0], a);
    EXPECT_EQ(ObjectTable[1], c);
    EXPECT_EQ(ObjectTable[2], nullptr);

    // Removing an item that is not in the table reports false.
    CNCObj outside;
    EXPECT_FALSE(RemoveObjectFromTable(&outside, false));
    EXPECT_FALSE(RemoveObjectFromTable(nullptr, false));
    EXPECT_TRUE(RemoveObjectFromTable(a, false));
    EXPECT_EQ(ObjectTable[0], c);
}

TEST_F(ObjectTableTest, ASharedLayerGoesWithItsLastItem) {
    CNCObj* a = AddItem();
    a->x = 120;
    a->angle = 0.25;
    a->enabled = 0;
    CNCObj* b = CloneObject(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Layer(), a->Layer());
    EXPECT_EQ(b->x, 120);
    EXPECT_EQ(b->angle, 0.25);
    EXPECT_EQ(b->enabled, 0);
    EXPECT_NE(b->id, a->id);
    EXPECT_FALSE(a->IsUnshared());

    const CNCObject* layer = a->Layer();
    EXPECT_TRUE(RemoveObjectFromTable(a, false));
    int users = 0;
    ASSERT_TRUE(b->GetUserCount(users));
    EXPECT_EQ(users, 1);
    EXPECT_EQ(b->Layer(), layer);
    EXPECT_TRUE(b->IsUnshared());
    // The lookups by layer must now give b, the layer's one remaining user; a wrong id alone is
    // enough to make the full search fail.
    EXPECT_EQ(FindObjectByLayerNumber(layer->LayerNumber), b);
    EXPECT_EQ(FindObjectByKey(b->id, layer->LayerNumber), b);
    EXPECT_EQ(FindObjectByLayer(layer, layer->LayerNumber, b->id), b);
    EXPECT_EQ(FindObjectByLayer(layer, layer->LayerNumber, b->id + 1), nullptr);
    // The last item deletes the layer (a leak shows under the address
    // sanitizer otherwise).
    const int32_t number = layer->LayerNumber;
    // number was copied out because layer dangles once b, its last user, is gone.
    EXPECT_TRUE(RemoveObjectFromTable(b, false));
    EXPECT_EQ(FindObjectByLayerNumber(number), nullptr);
}

TEST_F(ObjectTableTest, RotationThenCommitRestoresThePosition) {
    CNCObj* item = AddItem();
    // SetPosition() takes y before x, so the item stands at x 200, y 300.
    item->SetPosition(false, 300, 200);
    double rx = 0, ry = 0;
    item->pivotX = 50;
    item->pivotY = 70;
    item->RotateCoords(rx, ry, 9, 4);  // angle exactly 0: unchanged, whatever the pivots
    EXPECT_EQ(rx, 4);
    EXPECT_EQ(ry, 9);

    const double theta = std::numbers::pi / 5;
    item->RotateAbout(100, 40, theta);
    EXPECT_EQ(item->angle, theta);
    EXPECT_EQ(item->pivotX, 0);
    double ex = 0, ey = 0;
    RotatePoint(ex, ey, 100, 40, 300, 200, theta);
    EXPECT_DOUBLE_EQ(item->x, ex);
    EXPECT_DOUBLE_EQ(item->y, ey);
    // Shows that the item really moved; otherwise the check that CommitPlacement() restores x 200
    // would prove nothing.
    EXPECT_GT(std::abs(item->x - 200), 1);

    item->CommitPlacement();
    EXPECT_NEAR(item->x, 200, 1e-9);
    EXPECT_NEAR(item->y, 300, 1e-9);
    EXPECT_EQ(item->angle, 0);
    EXPECT_EQ(item->committedAngle, theta);

    // The undo snapshot puts the placement back.
    CNCObj::UndoRecord undo;
    item->GetUndoRecord(undo);
    EXPECT_EQ(undo.layerNumber, item->Layer()->LayerNumber);
    item->RotateAbout(0, 0, 1.0);
    item->enabled = 0;
    EXPECT_TRUE(item->RestoreUndoRecord(undo, true));
    EXPECT_NEAR(item->x, 200, 1e-9);
    EXPECT_EQ(item->angle, 0);
    EXPECT_EQ(item->enabled, 1);
    EXPECT_FALSE(item->RestoreUndoRecord(CNCObj::UndoRecord{}, false));
}

TEST_F(ObjectTableTest, ViewWidthFallsBackToTheLayer) {
    CNCObj* item = AddItem();
    item->Layer()->WidthDots = 640;
    item->Layer()->HeightDots = 480;
    EXPECT_EQ(item->GetViewWidthDots(), 640);
    EXPECT_EQ(item->GetViewHeightDots(), 480);
    // The text extent wins over the layer once set: 1.25 - 0.25 is 1 inch, or 1000 dots instead of
    // 640. No height extent is set, so that still comes from the layer.
    item->textMinX = 0.25;
    item->textMaxX = 1.25;
    EXPECT_EQ(item->GetViewWidthDots(), 1000);
    EXPECT_EQ(item->GetViewHeightDots(), 480);
}

TEST_F(ObjectTableTest, LayerFieldsAndRubOutRegions) {
    CNCObj* item = AddItem();
    item->SetGeneration(7);
    EXPECT_EQ(item->GetGeneration(), 7);
    item->SetThreadLimit(3);
    EXPECT_EQ(item->GetThreadLimit(), 3);
    item->SetImportTag(5);
    EXPECT_FALSE(item->AddRuboutRegion({0, 0, 1, 1}));  // tagged layers take no regions
    item->SetImportTag(0);
    for (int i = 0; i < CNCObject::kMaxRubOutRegions; ++i) ASSERT_TRUE(item->AddRuboutRegion({1.0 * i, 0, 1, 1}));
    EXPECT_FALSE(item->AddRuboutRegion({0, 0, 1, 1}));
    EXPECT_TRUE(item->DeleteRuboutRegion(0));
    CNCObject::RubOutRegion region{};
    // Deleting region 0 shifts the rest down, so index 0 now holds the region whose left is 1.
    ASSERT_TRUE(item->GetRuboutRegion(0, region));
    EXPECT_EQ(region.left, 1.0);
    EXPECT_EQ(item->GetRuboutRegionCount(), CNCObject::kMaxRubOutRegions - 1);
    item->DeleteAllRuboutRegions();
    EXPECT_EQ(item->GetRuboutRegionCount(), 0);
}

TEST_F(ObjectTableTest, DepthsFollowGroupingAndUngrouping) {
    CNCObj* a = AddItem();
    CNCObj* b = AddItem();
    CNCObj* c = AddItem();
    auto* outer = new CNCObjGroup(0);
    auto* middle = new CNCObjGroup(0);
    auto* inner = new CNCObjGroup(0);
    // Built from the inside out, so AddGroup() has to deepen everything the added group already
    // holds: c is at depth 1 in inner, 2 once inner joins middle and 3 once middle joins outer.
    inner->AddObject(c);
    middle->AddGroup(inner);
    middle->AddObject(b);
    outer->AddGroup(middle);
    outer->AddObject(a);
    EXPECT_FALSE(outer->AddGroup(outer));
    EXPECT_EQ(inner->depth, 2);
    EXPECT_EQ(c->depth, 3);
    EXPECT_EQ(b->depth, 2);
    EXPECT_EQ(a->depth, 1);
    EXPECT_EQ(outer->CountObjects(), 3);
    // The top-level group is returned, not inner, which holds c directly.
    EXPECT_EQ(FindGroupOf(c), outer);
    CNCObj loose;
    EXPECT_EQ(FindGroupOf(&loose), nullptr);

    // Ungrouping the outer group: everything one level up.
    EXPECT_TRUE(DeleteGroup(outer));
    // DeleteGroup() dissolves the group alone: its items stay in the table and middle becomes a
    // top-level group, so c goes from 3 to 2.
    EXPECT_EQ(middle->depth, 0);
    EXPECT_EQ(inner->depth, 1);
    EXPECT_EQ(c->depth, 2);
    EXPECT_EQ(b->depth, 1);
    EXPECT_EQ(a->depth, 0);
    EXPECT_EQ(FindGroupOf(c), middle);
    EXPECT_TRUE(DeleteGroup(middle));
    EXPECT_TRUE(DeleteGroup(inner));
    EXPECT_EQ(c->depth, 0);
    EXPECT_EQ(b->depth, 0);
    EXPECT_TRUE(RegisteredGroups().empty());
}

TEST_F(ObjectTableTest, MembersKeepTheirOrderAfterARemoval) {
    CNCObj* items[4];
    for (CNCObj*& item : items) item = AddItem();
    auto* group = new CNCObjGroup(0);
    for (int i = 0; i < 3; ++i) group->AddObject(items[i]);
    EXPECT_TRUE(group->RemoveObject(items[1]));  // also leaves the table
    EXPECT_EQ(ObjectCount, 3);
    // The gap left by items[1] isn't reused: the new member goes last, giving items 0, 2, 3.
    group->AddObject(items[3]);
    ASSERT_EQ(group->Members().size(), 3u);
    EXPECT_EQ(group->Members()[0].Item(), items[0]);
    EXPECT_EQ(group->Members()[1].Item(), items[2]);
    EXPECT_EQ(group->Members()[2].Item(), items[3]);

    // Deleting an item everywhere finds it in a nested group.
    auto* nested = new CNCObjGroup(0);
    CNCObj* deep = AddItem();
    nested->AddObject(deep);
    group->AddGroup(nested);
    // deep sits one level below group, so the search has to go down into nested; the count falls
    // from 4 back to 3.
    DeleteObjectEverywhere(deep);
    EXPECT_EQ(ObjectCount, 3);
    EXPECT_FALSE(group->Contains(deep));
    CNCObj* loose = AddItem();
    DeleteObjectEverywhere(loose);
    EXPECT_EQ(ObjectCount, 3);
}

TEST_F(ObjectTableTest, AGroupCloneSharesTheLayers) {
    CNCObj* a = AddItem();
    CNCObj* b = AddItem();
    a->SetKind(LayerKind::kMechanical);
    b->SetKind(LayerKind::kCopper);
    b->enabled = 0;
    auto* group = new CNCObjGroup(0);
    group->AddObject(a);
    group->AddObject(b);
    CNCObjGroup* copy = group->Clone();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(ObjectCount, 4);
    ASSERT_EQ(copy->Members().size(), 2u);
    EXPECT_EQ(copy->Members()[0].Item()->Layer(), a->Layer());
    EXPECT_EQ(copy->Members()[1].Item()->Layer(), b->Layer());
    EXPECT_EQ(copy->Members()[1].Item()->enabled, 0);
    EXPECT_EQ(copy->Members()[0].Item()->depth, 1);
    EXPECT_EQ(FindGroupOutlineLayer(b->Layer()), a->Layer());
    EXPECT_EQ(FindGroupLayerOfKind(a->Layer(), LayerKind::kCopper), nullptr);  // b is not enabled
    // Move() takes the y step first, so x grows by 20. The originals stay put, because clones
    // share the layer but not the placement.
    EXPECT_TRUE(copy->Move(10, 20));
    EXPECT_EQ(copy->Members()[0].Item()->x, a->x + 20);
    EXPECT_TRUE(copy->Rotate(0, 0, 0.5));
    EXPECT_EQ(copy->Members()[1].Item()->angle, 0.5);
    EXPECT_TRUE(copy->SelectMembers(true));
    EXPECT_EQ(copy->Members()[0].Item()->selected, 1);
    EXPECT_TRUE(DeselectAllGroups());
    EXPECT_EQ(copy->Members()[0].Item()->selected, 0);

    // Clearing a group deletes its items.
    copy->Clear();
    delete copy;
    EXPECT_EQ(ObjectCount, 2);
    int users = 0;
    ASSERT_TRUE(a->GetUserCount(users));
    EXPECT_EQ(users, 1);
}

TEST_F(ObjectTableTest, WorkerThreadLimit) {
    struct Case {
        int setting, processors, memory, limit;
    };
    // The limit is the smallest of the three values but at least 1: 8, 4, 2 gives 2, while 16, 8,
    // 16 gives 8, and -5 is raised to 1.
    for (const Case& c : {Case{0, 4, 2, 1}, Case{8, 4, 2, 2}, Case{16, 8, 16, 8}, Case{3, 8, 16, 3}, Case{-5, 8, 8, 1}})
        EXPECT_EQ(WorkerThreadLimitOf(c.setting, c.processors, c.memory), c.limit) << c.setting;
    // Both rounds give 1 whatever number of processors the machine has: first the setting forces
    // it, then the memory limit.
    SetThreadSetting(0);
    SetMemoryThreadLimit(4);
    EXPECT_EQ(InitWorkerThreadLimit(), 1);
    EXPECT_EQ(joblayer::WorkerLimit(), 1);
    SetThreadSetting(16);
    SetMemoryThreadLimit(1);
    EXPECT_EQ(InitWorkerThreadLimit(), 1);
}

TEST_F(ObjectTableTest, TheExtentHoldsTheBorderAndTheRotation) {
    const double savedBorder = BoardBorderInch;
    BoardBorderInch = 0.3;
    CNCObj* item = AddItem();
    item->Layer()->WidthDots = 100;
    item->Layer()->HeightDots = 50;
    item->SetPosition(false, 2000, 1000);
    double minX, minY, maxX, maxY;
    ASSERT_TRUE(item->ComputeExtent(minX, minY, maxX, maxY, false));
    // The item stands at x 1000, y 2000, and the 0.3 inch border adds 300 on each side: x runs
    // from 700 to 1000 + 100 + 300 = 1400, y from 1700 to 2350.
    EXPECT_DOUBLE_EQ(minX, 1000 - 300);
    EXPECT_DOUBLE_EQ(maxX, 1000 + 400);
    EXPECT_DOUBLE_EQ(minY, 2000 - 300);
    EXPECT_DOUBLE_EQ(maxY, 2000 + 350);
    int32_t rect[4];
    ASSERT_TRUE(item->GetBoundsRect(rect, 2, false, 3));
    // The rectangle is left, top, right, bottom, widened by 2 in x and 3 in y: 700 - 2 = 698 and
    // 1700 - 3 = 1697.
    EXPECT_EQ(rect[0], 698);
    EXPECT_EQ(rect[1], 1697);
    EXPECT_EQ(rect[2], 1402);
    EXPECT_EQ(rect[3], 2353);

    // A quarter turn about the item's own origin swaps the box's sides.
    item->angle = std::numbers::pi / 2;
    ASSERT_TRUE(item->ComputeExtent(minX, minY, maxX, maxY, false));
    EXPECT_NEAR(maxX - minX, 650, 1e-9);
    EXPECT_NEAR(maxY - minY, 700, 1e-9);

    // A tagged layer takes no board border.
    item->angle = 0;
    item->SetImportTag(1);
    ASSERT_TRUE(item->ComputeExtent(minX, minY, maxX, maxY, false));
    EXPECT_DOUBLE_EQ(minX, 1000);
    EXPECT_DOUBLE_EQ(maxY, 2050);

    CNCObjGroup group;
    CNCObj* other = AddItem();
    other->Layer()->WidthDots = other->Layer()->HeightDots = 10;
    other->SetImportTag(1);
    other->SetPosition(false, 0, 0);
    group.AddObject(item);
    group.AddObject(other);
    double extent[4];
    ASSERT_TRUE(group.GetExtent(extent));
    // The low corner comes from other at the origin, the high y from item: 2000 + 50, still
    // without border.
    EXPECT_DOUBLE_EQ(extent[0], 0);
    EXPECT_DOUBLE_EQ(extent[3], 2050);
    BoardBorderInch = savedBorder;
}

TEST_F(ObjectTableTest, CloningTheSelectionStopsAtTheFirstRefusedCopy) {
    CNCObj* first = AddItem();
    // first and kMaxObjects - 8 clones leave 7 free slots, the first case's room.
    for (int i = 1; i < kMaxObjects - 7; ++i) ASSERT_NE(CloneObject(first), nullptr);
    CNCObj* a = ObjectTable[1];
    CNCObj* b = ObjectTable[2];
    a->selected = b->selected = 1;
    auto* group = new CNCObjGroup(0);
    group->AddObject(ObjectTable[3]);
    group->AddObject(ObjectTable[4]);
    group->selected = 1;
    struct Case {
        int room;    // free slots before the clone
        int cloned;  // items cloned: the two items, then the group whole or not at all
    };
    // The selection needs four slots: a, b and a group of two. With room 3, a and b fit and the
    // one slot left is too few for the group, so 2 are cloned. Each case's copies also leave the
    // room the next one wants: 7 - 4 = 3, 3 - 2 = 1, 1 - 1 = 0.
    for (const Case& c : {Case{7, 4}, Case{3, 2}, Case{1, 1}, Case{0, 0}}) {
        while (ObjectCount > kMaxObjects - c.room) ASSERT_TRUE(DeleteObjectAt(ObjectCount - 1, false));
        while (ObjectCount < kMaxObjects - c.room) ASSERT_NE(CloneObject(first), nullptr);
        // The previous round moved the selection onto its copies, so it is set up again from
        // nothing.
        for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 0;
        a->selected = b->selected = 1;
        group->selected = 1;
        const size_t groups = RegisteredGroups().size();
        const int before = ObjectCount;
        EXPECT_EQ(CloneSelection(10, 20), c.cloned) << c.room;
        EXPECT_EQ(ObjectCount, before + c.cloned) << c.room;
        EXPECT_EQ(RegisteredGroups().size(), groups + (c.cloned == 4 ? 1 : 0)) << c.room;
        if (c.cloned >= 1) {
            EXPECT_EQ(ObjectTable[before]->x, a->x + 20) << c.room;
            EXPECT_EQ(ObjectTable[before]->y, a->y + 10) << c.room;
            EXPECT_EQ(ObjectTable[before]->selected, 1) << c.room;
            EXPECT_EQ(a->selected, 0) << c.room;
        }
        int users = 0;
        ASSERT_TRUE(first->GetUserCount(users));
        EXPECT_EQ(users, ObjectCount) << "a refused copy holds no use of the layer";
        // DeleteGroup() changes the registered list, so the loop walks a copy of it. The items of
        // a dissolved group stay in the table.
        for (CNCObjGroup* made : std::vector<CNCObjGroup*>(RegisteredGroups()))
            if (made != group) DeleteGroup(made);
    }
}
