// The undo history of the main window over a board: a mixed run of edits
// through the window's commands (move, rotate, group, clone an item and a
// group, a nested group, ungroup, delete, insert), then every step undone and
// every step redone.
// After each undo and each redo the items and the group list equal, field
// by field, what they were at that point of the run; a whole-job step whose
// snapshot cannot be loaded changes nothing and says so.

#define QT_NO_KEYWORDS  // the job tool settings have a field named "slots"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/importers/DrillReaders.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/objects/SelectionMoves.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/JobDump.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::JobDumpOptions;

// A window with a KiCad board; questions are answered Yes (undo asks before
// it takes some steps back).
struct UndoWindow : mivra::test::ShownWindow {
    JobLayerSettings layerSettings = CurrentJobLayerSettings();
    std::vector<std::string> errors;

    UndoWindow() {
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::Yes;
        };
        ProjectDialogs().showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        InstallDrillLayerReaders();
        LayerImportRequest board = mivra::test::KicadBoardImport();
        EXPECT_TRUE(window->ImportLayerFile(board));
        // The set comes as one group; its items are edited one by one here.
        window->SelectAll(false);
        window->Ungroupselectedobjects1Click();
        EXPECT_TRUE(RegisteredGroups().empty());
        ClearUndoHistory();
    }
    ~UndoWindow() {
        ResetProjectDialogs();
        SetJobLayerSettings(layerSettings);
        ResetToolStores();
    }
    TFormCNC* operator->() { return window.get(); }
    // Only these items selected, a grouped one with its whole group as a
    // click selects it.
    void Select(std::initializer_list<int> indices) {
        window->DeselectAll(false);
        for (int i : indices) {
            if (CNCObjGroup* group = FindGroupOf(ObjectTable[i]))
                group->SelectMembers(true);
            else
                ObjectTable[i]->selected = 1;
        }
    }
    // The items with their ids, and the group list; the selection is not
    // part of the job, and what an item remembers of its last turn is held
    // by no undo step.
    static std::string State() {
        const JobDumpOptions options{false, true, false, false};
        return mivra::test::DumpItems(options) + mivra::test::DumpGroups(options);
    }
};

TEST(UndoHistory, UndoAllThenRedoAllGivesTheItemsAndGroupsOfEveryStep) {
    UndoWindow w;
    ASSERT_GE(ObjectCount, 4);
    std::vector<std::string> states = {UndoWindow::State()};
    std::vector<std::string> names;
    const auto edit = [&](const char* name, const std::function<void()>& command) {
        const int steps = UndoStepCount();
        command();
        ASSERT_EQ(UndoStepCount(), steps + 1) << name << " recorded no step";
        states.push_back(UndoWindow::State());
        ASSERT_NE(states.back(), states[states.size() - 2]) << name << " changed nothing";
        names.push_back(name);
    };
    // As the Move To dialog and the rotate dialog do: a step, then the change.
    edit("move", [&] {
        w.Select({1});
        RecordUndoStep(UndoOperation::kMove);
        ASSERT_TRUE(w->MoveSelectedItems({0.25, 0.125}));
    });
    edit("rotate", [&] {
        w.Select({3});
        RecordUndoStep(UndoOperation::kRotate);
        ASSERT_TRUE(w->RotateSelection(0.5));
    });
    edit("group", [&] {
        w.Select({0, 2});
        w->Groupselectedobjects1Click();
    });
    edit("clone", [&] {
        w.Select({1});
        w->CloneSelectedobjects1Click();
    });
    edit("clone a group", [&] {
        w.Select({0});
        w->CloneSelectedobjects1Click();
    });
    edit("group a group and an item", [&] {
        w.Select({0, ObjectCount - 1});
        w->Groupselectedobjects1Click();
    });
    edit("ungroup", [&] {
        w.Select({0});
        w->Ungroupselectedobjects1Click();
    });
    edit("delete", [&] {
        w.Select({3});
        w->DeleteSelectedObjects1Click();
    });
    edit("insert a hole", [&] { ASSERT_TRUE(w->InsertHole(0.025, 2.0, 3.0)); });
    edit("group the hole", [&] {
        w.Select({1, ObjectCount - 1});
        w->Groupselectedobjects1Click();
    });

    const int steps = static_cast<int>(names.size());
    for (int i = steps; i > 0; --i) {
        ASSERT_TRUE(w->UndoCommand()) << "undo " << names[i - 1];
        EXPECT_EQ(UndoWindow::State(), states[i - 1]) << "after undoing " << names[i - 1];
    }
    EXPECT_EQ(RedoStepCount(), steps);
    for (int i = 1; i <= steps; ++i) {
        ASSERT_TRUE(w->RedoCommand()) << "redo " << names[i - 1];
        EXPECT_EQ(UndoWindow::State(), states[i]) << "after redoing " << names[i - 1];
    }
    // Select All reaches what the job holds and nothing else.
    w->SelectAll2Click();
    for (const CNCObjGroup* group : RegisteredGroups()) EXPECT_TRUE(group->HasMembers() && !group->Members().empty());
    EXPECT_TRUE(w.errors.empty()) << w.errors[0];
}

// A "Group" step whose snapshot was changed on the disk: the undo is
// refused with a message naming the damaged record, and the job keeps the
// very same items and groups.
TEST(UndoHistory, AGroupStepWhoseSnapshotDoesNotLoadChangesNothingAndSaysSo) {
    UndoWindow w;
    w.Select({0, 2});
    w->Groupselectedobjects1Click();
    ASSERT_EQ(TopUndoOperation(), UndoOperation::kGroup);
    fs::path snapshot;
    int newest = 0;
    for (const auto& entry : fs::directory_iterator(UndoJournalFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("~Undo#", 0) == 0 && std::stoi(name.substr(6)) > newest) {
            newest = std::stoi(name.substr(6));
            snapshot = entry.path();
        }
    }
    ASSERT_FALSE(snapshot.empty());
    std::string bytes = mivra::test::ReadFileBytes(snapshot);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x08);
    mivra::test::WriteFileBytes(snapshot, bytes);
    const JobDumpOptions same{true, true};
    const std::string before = mivra::test::DumpItems(same) + mivra::test::DumpGroups(same);

    EXPECT_FALSE(w->UndoCommand());
    EXPECT_EQ(mivra::test::DumpItems(same) + mivra::test::DumpGroups(same), before);
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_NE(w.errors[0].find("Undo \"Group\" could not be done"), std::string::npos) << w.errors[0];
    EXPECT_NE(w.errors[0].find("The checksum record at byte "), std::string::npos) << w.errors[0];
    EXPECT_EQ(UndoStepCount(), 0);
}

}  // namespace
