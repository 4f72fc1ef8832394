// The 2D fiducial transformation as one undo step of the main window: the
// transformation executed from its window, then Undo and Redo from the main
// menu.  Undo gives back the job as it was (every item, its place, its
// layers as the written programs show them, and the Undo caption); Redo
// gives back the transformed job.

#define QT_NO_KEYWORDS  // the job tool settings have a field named "slots"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QToolButton>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/importers/DrillReaders.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormSurfaceTransFiducials.h"
#include "app/objects/SelectionMoves.h"
#include "app/project/UndoJournal.h"
#include "app/writers/SurfaceTransform.h"
#include "tests/mainwindow/FiducialExecution.h"
#include "tests/mainwindow/JobDump.h"
#include "tests/mainwindow/JobPrograms.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

using mivra::test::JobDumpOptions;

// What one undo must give back: the items (not their ids, which a reload
// makes anew), the groups, every program and the main Undo caption.
struct JobState {
    std::string items;
    std::vector<std::string> programs;
    std::string undoCaption;
};

// The lines of a dump in sorted order and without table indices: the items
// and group members whatever their order in the table (a reloaded project
// lists them group by group).
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::regex_replace(line, std::regex(R"(^( *item) [0-9]+)"), "$1"));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The same items, programs (tool numbers included) and Undo caption.
void ExpectJob(const JobState& got, const JobState& want) {
    EXPECT_EQ(SortedLines(got.items), SortedLines(want.items));
    EXPECT_EQ(got.programs, want.programs);
    EXPECT_EQ(got.undoCaption, want.undoCaption);
}

// A main window with a KiCad board whose copper item was moved (an undo
// step before the transformation); questions are answered Yes.
struct TransformWindow : mivra::test::ShownWindow {
    JobLayerSettings layerSettings = CurrentJobLayerSettings();

    TransformWindow() : ShownWindow("[SettingsVRKE]\r\nDNRT=1\r\nUndoAsk=1\r\n") {
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::Yes;
        };
        InstallDrillLayerReaders();
        LayerImportRequest board = mivra::test::KicadBoardImport();
        EXPECT_TRUE(window->ImportLayerFile(board));
        window->SelectAll(false);
        RecordUndoStep(UndoOperation::kMove);
        EXPECT_TRUE(window->MoveSelectedItems({0.25, 0.125}));
        window->UpdateUndoMenu();
    }
    ~TransformWindow() {
        mivra::test::CloseFiducialTransformation();
        ResetProjectDialogs();
        SetJobLayerSettings(layerSettings);
        ResetToolStores();
    }
    QAction* action(const char* name) const { return window->findChild<QAction*>(name); }
    JobState State() const {
        const JobDumpOptions options{false, false, false, false};
        return {mivra::test::DumpItems(options) + mivra::test::DumpGroups(options),
                mivra::test::JobProgramTexts(*window), action("Undo1")->text().toStdString()};
    }
    // The state after a command of the main menu.
    JobState Take(const char* name) {
        action(name)->trigger();
        QCoreApplication::processEvents();
        return State();
    }
    void ExecuteTransformation() { mivra::test::ExecuteFiducialTransformation(*window); }
};

TEST(FiducialTransformationUndo, OneUndoGivesBackTheJobAndRedoTheTransformedOne) {
    TransformWindow w;
    ASSERT_GE(ObjectCount, 4);
    const JobState before = w.State();
    ASSERT_EQ(before.undoCaption, "Undo [1] -> Move ");
    ASSERT_FALSE(before.programs.empty());

    w.ExecuteTransformation();
    const JobState transformed = w.State();
    ASSERT_NE(transformed.programs, before.programs) << "the transformation moved nothing";
    EXPECT_EQ(transformed.undoCaption, "Undo [2] -> 2D Fiducial Transformation ");

    ExpectJob(w.Take("Undo1"), before);
    EXPECT_EQ(w.action("Redo1")->text().toStdString(), "Redo [1] -> Undo 2D Fiducial Transformation ");

    // Redo replaces the job by the one written at undo time, its tools
    // numbered as then; undo then goes back through the step redo left.
    ExpectJob(w.Take("Redo1"), transformed);
    EXPECT_EQ(w.action("Redo1")->text().toStdString(), "Redo [0] ");
    ExpectJob(w.Take("Undo1"), before);
}

}  // namespace
