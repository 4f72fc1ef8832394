/*
 * Runs the undo journal first over a fake host that notes what it is asked, then over a host that
 * writes and reads real project files. The tests record a step before they change the object
 * table, then undo it and in places redo it, and compare the job with what it was. Placement steps
 * need no file, while whole-job and delete steps depend on a snapshot from the host. The journal,
 * the object table and the groups are global state, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/ProjectFile.h"
#include "app/project/UndoJournal.h"
#include "tests/project/ProjectFixture.h"

namespace {

// A host that writes a marker file per snapshot and records what it was asked.
class FakeHost : public UndoJournalHost {
public:
    // The path is noted before the check, so a refused request counts in written too. The result
    // is false for an empty table, or when only selected items are wanted and none is selected;
    // the journal must then refuse the step.
    bool WriteProjectSnapshot(const std::string& path, bool selectedOnly) override {
        written.push_back(path);
        bool any = false;
        for (int i = 0; i < ObjectCount; ++i) any |= !selectedOnly || ObjectTable[i]->selected;
        if (!any) return false;
        std::ofstream(path) << "snapshot";
        return true;
    }
    // Only notes the request and leaves the table alone, so tests over this host can check which
    // file was asked for and how, but not the restored job.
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

// A fresh journal with the host for every test.
template <typename Host>
class JournalTest : public project_test::ProjectTest {
protected:
    // The base class goes first, as the journal's folder lies under the program folder it sets.
    // The reset then drops what an earlier test left, and the host is in place before the journal
    // starts.
    void SetUp() override {
        ProjectTest::SetUp();
        ResetUndoJournalForTesting();
        SetUndoJournalHost(&host);
        ASSERT_TRUE(InitUndoJournal());
    }
    // Runs in the reverse order of SetUp: the journal shuts down while its host and folders are
    // still there. The host pointer must be cleared, because the host is a member and dies with
    // the fixture.
    void TearDown() override {
        ShutdownUndoJournal();
        SetUndoJournalHost(nullptr);
        ResetUndoJournalForTesting();
        ProjectTest::TearDown();
    }
    Host host;
};

class UndoJournalTest : public JournalTest<FakeHost> {
protected:
    // The table owns the item from here on and TearDown frees it. EXPECT is used because the
    // ASSERT macros return without a value and so cannot stand in a function that returns one.
    static CNCObj* AddItem(double x, double y) {
        auto* item = new CNCObj;
        item->x = x;
        item->y = y;
        EXPECT_TRUE(AddObjectToTable(item));
        return item;
    }
};

TEST_F(UndoJournalTest, MoveUndoRedoRestoresPlacementsExactly) {
    CNCObj* a = AddItem(10, 20);
    CNCObj* b = AddItem(30, 40);
    // The step keeps the placements as they are now, so it has to be recorded before the items
    // change. Undo in turn keeps the changed values for redo, which is how 15.25 and 0.5 come back
    // below.
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kMove));
    a->x = 15.25;
    b->angle = 0.5;
    EXPECT_EQ(GetUndoCaptionText(), "Undo [1] -> Move ");
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(b->angle, 0);
    EXPECT_EQ(UndoStepCount(), 0);
    EXPECT_EQ(GetRedoCaptionText(), "Redo [1] -> Undo Move ");
    ASSERT_TRUE(RedoLastStep());
    EXPECT_EQ(a->x, 15.25);
    EXPECT_EQ(b->angle, 0.5);
    EXPECT_EQ(RedoStepCount(), 0);
    EXPECT_EQ(UndoStepCount(), 1);
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(a->x, 10);
    // A new user operation empties the redo stack.
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kRotate));
    EXPECT_EQ(RedoStepCount(), 0);
    EXPECT_EQ(GetRedoCaptionText(), "Redo [0] ");
}

TEST_F(UndoJournalTest, ThirtyThirdStepDropsTheOldest) {
    CNCObj* a = AddItem(0, 0);
    for (int i = 0; i < 33; ++i) {
        // x is set before the step is recorded, so step i holds x = i. Of the steps for 0 to 32,
        // those for 1 to 32 remain, and the first undo puts back the 32 the item already has.
        a->x = i;
        ASSERT_TRUE(RecordUndoStep(i == 0 ? UndoOperation::kRotate : UndoOperation::kMove));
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
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kClone));
    CNCObj* clone = CloneObject(a);
    ASSERT_NE(clone, nullptr);
    // The order changes too: the step puts it back.
    std::swap(ObjectTable[0], ObjectTable[1]);
    ASSERT_EQ(ObjectCount, 3);
    ASSERT_TRUE(UndoLastStep());
    ASSERT_EQ(ObjectCount, 2);
    EXPECT_EQ(ObjectTable[0], a);
    EXPECT_EQ(ObjectTable[1], b);
    // The slot past the new count is emptied as well, so no pointer to the deleted clone stays in
    // the table.
    EXPECT_EQ(ObjectTable[2], nullptr);
}

TEST_F(UndoJournalTest, FileStepsWriteSnapshotsAndRestoreByTheirRule) {
    CNCObj* a = AddItem(1, 1);
    // With nothing selected, no Delete step is recorded.
    EXPECT_FALSE(RecordUndoStep(UndoOperation::kDelete));
    EXPECT_EQ(UndoStepCount(), 0);
    a->selected = 1;
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kDelete));
    // The refused Delete also asked the host for a file and used up number 1, so the step that was
    // recorded has number 2.
    ASSERT_EQ(host.written.size(), 2u);
    const std::string path = host.written.back();
    EXPECT_EQ(path, UndoJournalFolder() + "/~Undo#2.MVJ");
    DeleteObjectEverywhere(a);
    ASSERT_TRUE(UndoLastStep());
    ASSERT_EQ(host.restored.size(), 1u);
    // The true means import: a Delete snapshot holds only the deleted items, so they are added to
    // the job instead of replacing it.
    EXPECT_EQ(host.restored[0], std::make_pair(path, true));
    // Redo of a Delete replaces the job with the snapshot written at undo time.
    ASSERT_EQ(RedoStepCount(), 0);  // the fake wrote nothing: the table was empty
    AddItem(3, 3);
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kGroup));
    // The table holds an item this time, so the host writes the snapshot for redo and the redo
    // step is kept.
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(RedoStepCount(), 1);
    EXPECT_NE(host.written.back().find("/~Redo#"), std::string::npos);
}

TEST_F(UndoJournalTest, AMissingSnapshotClearsTheHistory) {
    AddItem(1, 1);
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kMove));
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kGroup));
    // The Group step on top loses its file. The Move step below needs none, yet it goes too: the
    // steps only fit the job when they are undone in order.
    std::remove(host.written.back().c_str());
    EXPECT_FALSE(UndoLastStep());
    EXPECT_EQ(UndoStepCount(), 0);
    EXPECT_EQ(RedoStepCount(), 0);
}

TEST_F(UndoJournalTest, GuardsFlagsAndCaptions) {
    AddItem(1, 1);
    // This kind takes a file handed over beforehand with SetPendingUndoFile instead of asking the
    // host for one, so without it the step is refused.
    ASSERT_TRUE(RecordUndoStep(UndoOperation::k2DFiducial) == false);  // no pending file
    const std::string pending = (env.root() / "fiducial.MVJ").string();
    std::ofstream(pending) << "x";
    SetPendingUndoFile(pending);
    ASSERT_TRUE(RecordUndoStep(UndoOperation::k2DFiducial));
    EXPECT_TRUE(TopUndoNeedsConfirmation());
    EXPECT_TRUE(CanUndo());
    host.cncMode = true;
    EXPECT_FALSE(CanUndo());
    host.cncMode = false;
    host.gcodeRunning = true;
    EXPECT_FALSE(CanUndoNow());
    // A refused undo keeps its step: the fiducial step is still one of the three counted further
    // down.
    EXPECT_FALSE(UndoLastStep());
    host.gcodeRunning = false;

    ASSERT_TRUE(RecordUndoStep(UndoOperation::kMove));
    EXPECT_FALSE(TopUndoNeedsConfirmation());
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kSelectionRegion));
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kNone));
    // Four steps are stored here, but kNone has no name, and the caption then shows 0 and no
    // operation.
    EXPECT_EQ(GetUndoCaptionText(), "Undo [0] ");  // unnamed top step
    // Takes the matching step out from below the top and returns how many went; the kNone step
    // stays on top.
    EXPECT_EQ(RemoveJournalSteps(UndoOperation::kSelectionRegion), 1);
    EXPECT_EQ(UndoStepCount(), 3);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kNone);

    // Suspending stops new steps from being recorded, while keeping the history turns
    // ClearUndoHistory into a call without effect. The count of 3 proves that neither touches the
    // stored steps.
    SetUndoSuspended(true);
    EXPECT_FALSE(RecordUndoStep(UndoOperation::kMove));
    SetUndoSuspended(false);
    SetUndoKeepHistory(true);
    ClearUndoHistory();
    EXPECT_EQ(UndoStepCount(), 3);
    SetUndoKeepHistory(false);
    ClearUndoHistory();
    EXPECT_EQ(UndoStepCount(), 0);

    using U = UndoOperation;
    // The counterpart is the kind of step that reverses an undo. Changes of placement or order
    // need only kMove; those that add or remove items, such as kClone, need the whole job and so
    // kGroup. Four kinds besides kMove map to themselves.
    const std::pair<U, U> counterparts[] = {{U::kNone, U::kNone},
                                            {U::kMove, U::kMove},
                                            {U::kImport, U::kGroup},
                                            {U::kClone, U::kGroup},
                                            {U::kSendToBottom, U::kMove},
                                            {U::kRotate, U::kMove},
                                            {U::kDelete, U::kGroup},
                                            {U::kSendToBottom2, U::kMove},
                                            {U::kMoveFiducial, U::kMove},
                                            {U::kRotateFiducial, U::kMove},
                                            {U::kNewProject, U::kGroup},
                                            {U::kVectorTextChanged, U::kVectorTextChanged},
                                            {U::kAutoFiducial, U::kMove},
                                            {U::k2DFiducial, U::kGroup},
                                            {U::kSelectionRegion, U::kSelectionRegion},
                                            {U::kDeleteHoles, U::kDeleteHoles}};
    for (const auto& [kind, counterpart] : counterparts)
        EXPECT_EQ(UndoCounterpartKind(kind), counterpart) << static_cast<int>(kind);
    EXPECT_STREQ(UndoOperationName(U::kSendToBottom), "Sent to Bottom");
    EXPECT_STREQ(UndoOperationName(U::kSendToBottom2), "Sent to Bottom");
    // A value without a name gives an empty string and not null, so the result can be printed
    // without a check.
    EXPECT_STREQ(UndoOperationName(static_cast<U>(23)), "");
}

TEST_F(UndoJournalTest, LongWorkFolderPathsAreKeptWhole) {
    // SetUp already started the journal in the short folder, so it must be shut down and reset
    // before it can take the new one.
    ShutdownUndoJournal();
    ResetUndoJournalForTesting();
    std::string deep = env.root().string();
    while (deep.size() < 400) deep += "/a-rather-long-folder-name";
    UseProgramFolder(deep);
    ASSERT_TRUE(InitUndoJournal());
    AddItem(1, 1);
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kGroup));
    EXPECT_GT(host.written.back().size(), 400u);
    ASSERT_TRUE(UndoLastStep());
    // The undo itself wrote a redo snapshot, so the recorded step's path is the first one in
    // written, no longer the last.
    EXPECT_EQ(host.restored.back().first.size(), host.written.front().size());
}

// The work files go at a close; a journal that outlived them (a second
// window in one process) makes its folder again, and a folder that cannot
// be made, or a snapshot that is not written, refuses the step and leaves
// the history as it was.
TEST_F(UndoJournalTest, ASnapshotFolderThatWentIsMadeAgainElseTheStepIsRefused) {
    AddItem(1, 1);
    const std::filesystem::path folder = UndoJournalFolder();
    // The parent goes as well, so the journal has to make more than one folder level again.
    std::filesystem::remove_all(folder.parent_path());
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kGroup));
    EXPECT_TRUE(std::filesystem::exists(host.written.back()));

    std::filesystem::remove_all(folder);
    // A plain file under the folder's name keeps the folder from being made, which forces the
    // failure without any change of access rights.
    std::ofstream(folder) << "a file where the folder was";
    EXPECT_FALSE(RecordUndoStep(UndoOperation::kGroup));
    EXPECT_FALSE(RecordUndoStep(UndoOperation::kUnGroup));
    EXPECT_TRUE(RecordUndoStep(UndoOperation::kMove)) << "a placement step needs no folder";
    // The first Group step and the Move step; the two refused ones left nothing behind.
    EXPECT_EQ(UndoStepCount(), 2);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kMove);
    std::filesystem::remove(folder);

    ClearUndoHistory();
    ObjectTable[0]->selected = 0;  // the fake writes no snapshot of nothing selected
    EXPECT_FALSE(RecordUndoStep(UndoOperation::kDelete));
    EXPECT_EQ(UndoStepCount(), 0);
}

}  // namespace

namespace {

// The journal over real project snapshots, without a window.
class FileHost : public UndoJournalHost {
public:
    bool WriteProjectSnapshot(const std::string& path, bool selectedOnly) override {
        // Any result but Written counts as a failure, so the journal refuses the step instead of
        // keeping one it could not undo.
        return WriteProjectFile(path, selectedOnly, ProjectSettings{}, nullptr) == ProjectWriteResult::Written;
    }
    // As the window does: an open keeps the job aside until the file loaded.
    bool RestoreProjectSnapshot(const std::string& path, bool import) override {
        ObjectTableSnapshot kept;
        // Only a restore that replaces the job sets the table aside; an import reads into the
        // table as it stands, next to the items already there.
        if (!import) kept = TakeObjectTable();
        const bool loaded = ReadProjectRecords(path, import, ProjectSettings{}, nullptr).succeeded;
        // The old items are freed only once the new ones have loaded. After a failure the same
        // objects go back, so pointers to them stay valid.
        if (!import && loaded) FreeObjectTableSnapshot(kept);
        if (!import && !loaded) RestoreObjectTable(kept);
        return loaded;
    }
};

// The job as a sorted list: placement (whole dots), angle and whether the
// item is grouped, and how many items share a layer with another.
std::string JobState() {
    std::vector<std::string> lines;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj* item = ObjectTable[i];
        char line[128];
        // Positions are rounded and the angle is cut to six decimals, so a tiny difference after a
        // trip through a file does not count as a change.
        std::snprintf(line, sizeof line, "%.0f %.0f %.6f %d", std::round(item->x), std::round(item->y), item->angle,
                      FindGroupOf(item) ? 1 : 0);
        lines.push_back(line);
    }
    // Sorting leaves the table order out of the comparison, as an item brought back by import need
    // not return to its old slot.
    std::sort(lines.begin(), lines.end());
    int shared = 0;
    // Counts ordered pairs: two items on one layer add 2, three add 6. A restore that gave each
    // item a layer of its own would show here.
    for (int i = 0; i < ObjectCount; ++i)
        for (int j = 0; j < ObjectCount; ++j) shared += i != j && ObjectTable[i]->Layer() == ObjectTable[j]->Layer();
    std::string state = "shared " + std::to_string(shared) + "\n";
    for (const std::string& line : lines) state += line + "\n";
    // Every registered group with its depth and members.
    lines.clear();
    for (const CNCObjGroup* group : RegisteredGroups())
        lines.push_back("group " + std::to_string(group->depth) + " " + std::to_string(group->Members().size()));
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) state += line + "\n";
    return state;
}

using UndoSnapshotTest = JournalTest<FileHost>;

TEST_F(UndoSnapshotTest, UndoAndRedoChainsOverMoveGroupDeleteAndImportRestoreTheTable) {
    MakeJob();
    const std::string other = (env.root() / "other.MVJ").string();
    // The file holds the job as it starts, so the import below adds a second copy of each item and
    // of the group.
    ASSERT_EQ(WriteProjectFile(other, false, ProjectSettings{}, nullptr), ProjectWriteResult::Written);
    std::vector<std::string> states = {JobState()};
    // Records first and changes second, then keeps the result: states[0] is the starting job and
    // states[i] the job after step i. A failed ASSERT in here leaves only the lambda, not the
    // test.
    auto operation = [&](UndoOperation kind, const std::function<void()>& change) {
        ASSERT_TRUE(RecordUndoStep(kind)) << static_cast<int>(kind);
        change();
        states.push_back(JobState());
    };
    operation(UndoOperation::kMove, [] { ObjectTable[0]->SetPosition(false, 777, 555); });
    operation(UndoOperation::kGroup, [] {
        auto* group = new CNCObjGroup(0);
        group->AddObject(ObjectTable[0]);
        group->AddObject(ObjectTable[1]);
    });
    operation(UndoOperation::kImport,
              [&] { ASSERT_TRUE(ReadProjectRecords(other, true, ProjectSettings{}, nullptr).succeeded); });
    // An item in no group, as the window deletes a grouped item with its
    // whole group.
    CNCObj* loose = nullptr;
    for (int i = 0; i < ObjectCount; ++i) {
        // A Delete snapshot holds the selected items, so a selection left on any other item would
        // bring that one back twice at undo.
        ObjectTable[i]->selected = 0;
        if (!loose && !FindGroupOf(ObjectTable[i])) loose = ObjectTable[i];
    }
    ASSERT_NE(loose, nullptr);
    loose->selected = 1;
    operation(UndoOperation::kDelete, [&] { DeleteObjectEverywhere(loose); });
    ASSERT_EQ(UndoStepCount(), 4);
    // Undoing step i must give states[i - 1], so i runs from 4 down to 1. The states are compared
    // as text because a restore from a file makes new objects, and old pointers such as loose no
    // longer hold.
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(UndoLastStep()) << i;
        EXPECT_EQ(JobState(), states[i - 1]) << "after undoing step " << i;
    }
    EXPECT_EQ(RedoStepCount(), 4);
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(RedoLastStep()) << i;
        EXPECT_EQ(JobState(), states[i]) << "after redoing step " << i;
    }
    EXPECT_EQ(RedoStepCount(), 0);
    EXPECT_EQ(UndoStepCount(), 4);
}

// A whole-job step whose snapshot no longer loads (changed on disk) leaves
// the job exactly as it was, the same items and groups, and clears the
// history; so does a missing one.
TEST_F(UndoSnapshotTest, AStepWhoseSnapshotDoesNotLoadChangesNothing) {
    MakeJob();
    for (bool missing : {false, true}) {
        ASSERT_TRUE(RecordUndoStep(UndoOperation::kGroup));
        auto* group = new CNCObjGroup(0);
        group->AddObject(ObjectTable[0]);
        group->AddObject(ObjectTable[1]);
        // The file numbers go on although the failed undo emptied the history, so the second
        // round's snapshot is number 2.
        const std::string snapshot = UndoJournalFolder() + "/~Undo#" + (missing ? "2" : "1") + ".MVJ";
        ASSERT_TRUE(std::filesystem::exists(snapshot));
        if (missing) {
            std::filesystem::remove(snapshot);
        } else {
            // Opening for both reading and writing keeps the contents, so just the one byte at
            // offset 40 is replaced and the file's length stays the same.
            std::fstream file(snapshot, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(40);
            file.put('\x7f');
        }
        // Pointers are kept next to the text state, since a job that was rebuilt with equal values
        // would pass the text comparison but not this one.
        const std::vector<CNCObj*> items(ObjectTable, ObjectTable + ObjectCount);
        const std::vector<CNCObjGroup*> groups = RegisteredGroups();
        const std::string state = JobState();
        EXPECT_FALSE(UndoLastStep()) << missing;
        EXPECT_EQ(std::vector<CNCObj*>(ObjectTable, ObjectTable + ObjectCount), items) << missing;
        EXPECT_EQ(RegisteredGroups(), groups) << missing;
        EXPECT_EQ(JobState(), state) << missing;
        EXPECT_EQ(UndoStepCount(), 0);
        EXPECT_EQ(RedoStepCount(), 0);
        // The failed undo left the group in place, so it is still valid here. Removing it frees
        // the two items for the group of the next round.
        DeleteGroup(group);
    }
}

}  // namespace
