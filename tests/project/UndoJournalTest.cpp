#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/project/ProjectFixture.h"

namespace {

// A host that writes a marker file per snapshot and records what it was asked.
class FakeHost : public UndoJournalHost {
public:
    bool WriteProjectSnapshot(const std::string& path, bool selectedOnly) override {
        written.push_back(path);
        bool any = false;
        for (int i = 0; i < ObjectCount; ++i) any |= !selectedOnly || ObjectTable[i]->selected;
        if (!any) return false;
        std::ofstream(path) << "snapshot";
        return true;
    }
    bool RestoreProjectSnapshot(const std::string& path, bool import) override {
        restored.push_back({path, import});
        return true;
    }
    bool IsGCodeRunning() override { return gcodeRunning; }
    bool IsCncMode() override { return cncMode; }

    std::vector<std::string> written;
    std::vector<std::pair<std::string, bool>> restored;
    bool gcodeRunning = false;
    bool cncMode = false;
};

class UndoJournalTest : public project_test::ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        ResetUndoJournalForTesting();
        SetUndoJournalHost(&host);
        ASSERT_TRUE(InitUndoJournal());
    }
    void TearDown() override {
        ShutdownUndoJournal();
        SetUndoJournalHost(nullptr);
        ResetUndoJournalForTesting();
        ProjectTest::TearDown();
    }
    static CNCObj* AddItem(double x, double y) {
        auto* item = new CNCObj;
        item->x = x;
        item->y = y;
        EXPECT_TRUE(AddObjectToTable(item));
        return item;
    }

    FakeHost host;
};

TEST_F(UndoJournalTest, MoveUndoRedoRestoresPlacementsExactly) {
    CNCObj* a = AddItem(10, 20);
    CNCObj* b = AddItem(30, 40);
    ASSERT_TRUE(RecordUndoStep(kUndoMove));
    a->x = 15.25;
    b->angle = 0.5;
    EXPECT_EQ(GetUndoCaption(), "Undo [1] -> Move (Ctrl+Z)");
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(b->angle, 0);
    EXPECT_EQ(UndoStepCount(), 0);
    EXPECT_EQ(GetRedoCaption(), "Redo [1] -> Undo Move (Shift+Ctrl+Z)");
    ASSERT_TRUE(RedoLastStep());
    EXPECT_EQ(a->x, 15.25);
    EXPECT_EQ(b->angle, 0.5);
    EXPECT_EQ(RedoStepCount(), 0);
    EXPECT_EQ(UndoStepCount(), 1);
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(a->x, 10);
    // A new user operation empties the redo stack.
    ASSERT_TRUE(RecordUndoStep(kUndoRotate));
    EXPECT_EQ(RedoStepCount(), 0);
    EXPECT_EQ(GetRedoCaption(), "Redo [0] (Shift+Ctrl+Z)");
}

TEST_F(UndoJournalTest, ThirtyThirdStepDropsTheOldest) {
    CNCObj* a = AddItem(0, 0);
    for (int i = 0; i < 33; ++i) {
        a->x = i;
        ASSERT_TRUE(RecordUndoStep(i == 0 ? kUndoRotate : kUndoMove));
    }
    EXPECT_EQ(UndoStepCount(), 32);
    EXPECT_EQ(GetUndoCaptionText(), "Undo [32] -> Move ");
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(UndoLastStep());
    // The step of x = 0 (the rotation) is gone; the oldest kept one had x = 1.
    EXPECT_EQ(a->x, 1);
    EXPECT_FALSE(UndoLastStep());
    EXPECT_EQ(RedoStepCount(), 32);
}

TEST_F(UndoJournalTest, UndoOfCloneOrImportDeletesTheNewItemsAndKeepsTheOrder) {
    CNCObj* a = AddItem(1, 1);
    CNCObj* b = AddItem(2, 2);
    ASSERT_TRUE(RecordUndoStep(kUndoClone));
    CNCObj* clone = CloneObject(a);
    ASSERT_NE(clone, nullptr);
    // The order changes too: the step puts it back.
    std::swap(ObjectTable[0], ObjectTable[1]);
    ASSERT_EQ(ObjectCount, 3);
    ASSERT_TRUE(UndoLastStep());
    ASSERT_EQ(ObjectCount, 2);
    EXPECT_EQ(ObjectTable[0], a);
    EXPECT_EQ(ObjectTable[1], b);
    EXPECT_EQ(ObjectTable[2], nullptr);
}

TEST_F(UndoJournalTest, FileStepsWriteSnapshotsAndRestoreByTheirRule) {
    CNCObj* a = AddItem(1, 1);
    // With nothing selected, no Delete step is recorded.
    EXPECT_FALSE(RecordUndoStep(kUndoDelete));
    EXPECT_EQ(UndoStepCount(), 0);
    a->selected = 1;
    ASSERT_TRUE(RecordUndoStep(kUndoDelete));
    ASSERT_EQ(host.written.size(), 2u);
    const std::string path = host.written.back();
    EXPECT_EQ(path, UndoJournalFolder() + "/~Undo#2.MVJ");
    DeleteObjectEverywhere(a);
    ASSERT_TRUE(UndoLastStep());
    ASSERT_EQ(host.restored.size(), 1u);
    EXPECT_EQ(host.restored[0], std::make_pair(path, true));
    // Redo of a Delete replaces the job with the snapshot written at undo time.
    ASSERT_EQ(RedoStepCount(), 0);  // the fake wrote nothing: the table was empty
    AddItem(3, 3);
    ASSERT_TRUE(RecordUndoStep(kUndoGroup));
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(RedoStepCount(), 1);
    EXPECT_NE(host.written.back().find("/~Redo#"), std::string::npos);
}

TEST_F(UndoJournalTest, AMissingSnapshotClearsTheHistory) {
    AddItem(1, 1);
    ASSERT_TRUE(RecordUndoStep(kUndoMove));
    ASSERT_TRUE(RecordUndoStep(kUndoGroup));
    std::remove(host.written.back().c_str());
    EXPECT_FALSE(UndoLastStep());
    EXPECT_EQ(UndoStepCount(), 0);
    EXPECT_EQ(RedoStepCount(), 0);
}

TEST_F(UndoJournalTest, GuardsFlagsAndCaptions) {
    AddItem(1, 1);
    ASSERT_TRUE(RecordUndoStep(kUndo2DFiducial) == false);  // no pending file
    const std::string pending = (env.root() / "fiducial.MVJ").string();
    std::ofstream(pending) << "x";
    SetPendingUndoFile(pending);
    ASSERT_TRUE(RecordUndoStep(kUndo2DFiducial));
    EXPECT_TRUE(TopUndoNeedsConfirmation());
    EXPECT_TRUE(CanUndo());
    host.cncMode = true;
    EXPECT_FALSE(CanUndo());
    host.cncMode = false;
    host.gcodeRunning = true;
    EXPECT_FALSE(CanUndoNow());
    EXPECT_FALSE(UndoLastStep());
    host.gcodeRunning = false;

    ASSERT_TRUE(RecordUndoStep(kUndoMove));
    EXPECT_FALSE(TopUndoNeedsConfirmation());
    ASSERT_TRUE(RecordUndoStep(kUndoSelectionRegion));
    ASSERT_TRUE(RecordUndoStep(0));
    EXPECT_EQ(GetUndoCaptionText(), "Undo [0] ");  // unnamed top step
    EXPECT_EQ(RemoveJournalSteps(kUndoSelectionRegion), 1);
    EXPECT_EQ(UndoStepCount(), 3);
    EXPECT_EQ(TopUndoOperation(), 0);

    SetUndoSuspended(true);
    EXPECT_FALSE(RecordUndoStep(kUndoMove));
    SetUndoSuspended(false);
    SetUndoKeepHistory(true);
    ClearUndoHistory();
    EXPECT_EQ(UndoStepCount(), 3);
    SetUndoKeepHistory(false);
    ClearUndoHistory();
    EXPECT_EQ(UndoStepCount(), 0);

    const std::pair<int32_t, int32_t> counterparts[] = {{0, 0},  {1, 1},  {2, 4},   {3, 4},   {6, 1},  {7, 1},
                                                        {8, 4},  {11, 1}, {14, 1},  {15, 1},  {16, 4}, {17, 17},
                                                        {18, 1}, {19, 4}, {20, 20}, {22, 22}, {23, 23}};
    for (const auto& [kind, counterpart] : counterparts) EXPECT_EQ(UndoCounterpartKind(kind), counterpart) << kind;
    EXPECT_STREQ(UndoOperationName(6), "Sent to Bottom");
    EXPECT_STREQ(UndoOperationName(11), "Sent to Bottom");
    EXPECT_STREQ(UndoOperationName(23), "");
}

TEST_F(UndoJournalTest, LongWorkFolderPathsAreKeptWhole) {
    ShutdownUndoJournal();
    ResetUndoJournalForTesting();
    std::string deep = env.root().string();
    while (deep.size() < 400) deep += "/a-rather-long-folder-name";
    UseProgramFolder(deep);
    ASSERT_TRUE(InitUndoJournal());
    AddItem(1, 1);
    ASSERT_TRUE(RecordUndoStep(kUndoGroup));
    EXPECT_GT(host.written.back().size(), 400u);
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(host.restored.back().first.size(), host.written.front().size());
}

}  // namespace
