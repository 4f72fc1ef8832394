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
#include "app/writers/SurfaceTransform.h"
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

// The programs with every tool number taken out.
std::vector<std::string> WithoutToolNumbers(std::vector<std::string> programs) {
    for (std::string& text : programs) text = std::regex_replace(text, std::regex(R"(\bT[0-9]+\b|Tool [0-9]+:)"), "T");
    return programs;
}

// The same items, programs (their cuts alone unless `toolNumbers`) and
// Undo caption.
void ExpectJob(const JobState& got, const JobState& want, bool toolNumbers) {
    EXPECT_EQ(SortedLines(got.items), SortedLines(want.items));
    if (toolNumbers) {
        EXPECT_EQ(got.programs, want.programs);
    } else {
        EXPECT_EQ(WithoutToolNumbers(got.programs), WithoutToolNumbers(want.programs));
    }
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
        RecordUndoStep(kUndoMove);
        EXPECT_TRUE(window->MoveSelectedItems({0.25, 0.125}));
        window->UpdateUndoMenu();
    }
    ~TransformWindow() {
        delete FiducialTransformWindow();
        DestroySurfaceTransform();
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
    // Three pairs, each found off its place by its own offset, executed
    // from the transformation window as the operator does.
    void ExecuteTransformation() {
        action("ShowFiducialTransformation1")->trigger();
        QCoreApplication::processEvents();
        TFormSurfaceTransFiducials* dialog = FiducialTransformWindow();
        ASSERT_NE(dialog, nullptr);
        TSurfaceTrans* surface = CurrentSurfaceTransform();
        ASSERT_NE(surface, nullptr);
        surface->Clear();
        const double pairs[][4] = {{0.5, 0.5, 0.02, -0.01}, {2.0, 0.5, 0.03, 0.01}, {1.2, 1.8, -0.02, 0.02}};
        for (const auto& p : pairs) surface->AddPair(p[0], p[1], p[0] + p[2], p[1] + p[3]);
        dialog->RefreshGrid(false);
        QToolButton* execute = dialog->TntSpeedButtonExecute;
        ASSERT_TRUE(execute->isEnabled());
        execute->click();
        QCoreApplication::processEvents();
    }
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

    ExpectJob(w.Take("Undo1"), before, true);
    EXPECT_EQ(w.action("Redo1")->text().toStdString(), "Redo [1] -> Undo 2D Fiducial Transformation ");

    // Redo replaces the job by the one written at undo time, which numbers
    // the tools afresh; undo then goes back through the step redo left.
    ExpectJob(w.Take("Redo1"), transformed, false);
    EXPECT_EQ(w.action("Redo1")->text().toStdString(), "Redo [0] ");
    ExpectJob(w.Take("Undo1"), before, false);
}

}  // namespace
