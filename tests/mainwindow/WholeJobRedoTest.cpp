// Redo of a step that gives back the whole job (the steps that write a
// project snapshot and replace the job by it): after do, Undo, Redo the
// export writes the very programs it wrote after the do, tool numbers
// included, whatever the step.  The tool calls are also read out of the
// texts, so that a failure names the numbers that moved.

#define QT_NO_KEYWORDS  // the job tool settings have a field named "slots"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "app/importers/DrillReaders.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/objects/CNCObjGroup.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/FiducialExecution.h"
#include "tests/mainwindow/JobDump.h"
#include "tests/mainwindow/JobPrograms.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A main window with the KiCad board (imported as one group); questions
// are answered Yes.
struct WholeJobWindow : mivra::test::ShownWindow {
    JobLayerSettings layerSettings = CurrentJobLayerSettings();

    WholeJobWindow() : ShownWindow("[SettingsVRKE]\r\nDNRT=1\r\nUndoAsk=1\r\n") {
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::Yes;
        };
        InstallDrillLayerReaders();
        LayerImportRequest board = mivra::test::KicadBoardImport();
        EXPECT_TRUE(window->ImportLayerFile(board));
        ClearUndoHistory();
    }
    ~WholeJobWindow() {
        mivra::test::CloseFiducialTransformation();
        ResetImportDialogs();
        ResetProjectDialogs();
        SetJobLayerSettings(layerSettings);
        ResetToolStores();
    }
    // Only the item at `index` selected, with its whole group when it has one.
    void SelectOne(int index) {
        window->DeselectAll(false);
        if (CNCObjGroup* group = FindGroupOf(ObjectTable[index]))
            group->SelectMembers(true);
        else
            ObjectTable[index]->selected = 1;
    }
};

// Every tool call of a program ("T<n>" wherever it stands), in order.
std::vector<std::string> ToolCalls(const std::string& text) {
    std::vector<std::string> calls;
    static const std::regex call(R"(\bT[0-9]+\b)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        calls.push_back(it->str());
    return calls;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += word + " ";
    return text;
}

struct WholeJobStep {
    const char* name;
    UndoOperation kind;    // the step the command records
    bool changesPrograms;  // Group and UnGroup change the items' order only
    std::function<void(WholeJobWindow&)> command;
};

const WholeJobStep kWholeJobSteps[] = {
    {"UnGroup", UndoOperation::kUnGroup, false,
     [](WholeJobWindow& w) {
         w.window->SelectAll(false);
         w.window->Ungroupselectedobjects1Click();
     }},
    {"Group", UndoOperation::kGroup, false,
     [](WholeJobWindow& w) {
         w.window->SelectAll(false);
         SetUndoSuspended(true);
         w.window->Ungroupselectedobjects1Click();
         SetUndoSuspended(false);
         w.window->SelectAll(false);
         w.window->Groupselectedobjects1Click();
     }},
    {"Clone", UndoOperation::kClone, true,
     [](WholeJobWindow& w) {
         w.SelectOne(0);
         w.window->CloneSelectedobjects1Click();
     }},
    {"Delete", UndoOperation::kDelete, true,
     [](WholeJobWindow& w) {
         w.window->SelectAll(false);
         SetUndoSuspended(true);
         w.window->Ungroupselectedobjects1Click();
         SetUndoSuspended(false);
         w.SelectOne(0);
         w.window->DeleteSelectedObjects1Click();
     }},
    // A second drill file, in millimetres, through the Gerber and drill
    // import: its sizes join the project drill tools.
    {"Import", UndoOperation::kImport, true,
     [](WholeJobWindow& w) {
         ImportDialogs().gerberDialog = [](QWidget*, GerberImportChoice& choice) {
             choice.request.drills[0] = mivra::test::TestDataPath("excellon/board-mm-leading.drl").string();
             return true;
         };
         w.window->ImportGerberDrillExporer1Click();
     }},
    {"Insert Hole", UndoOperation::kInsertHole, true,
     [](WholeJobWindow& w) { ASSERT_TRUE(w.window->InsertHole(0.04, 2.0, 3.0)); }},
    {"2D Fiducial Transformation", UndoOperation::k2DFiducial, true,
     [](WholeJobWindow& w) { mivra::test::ExecuteFiducialTransformation(*w.window); }},
};

TEST(WholeJobRedo, RedoWritesTheProgramsOfTheStepWithTheirToolNumbers) {
    for (const WholeJobStep& step : kWholeJobSteps) {
        SCOPED_TRACE(step.name);
        WholeJobWindow w;
        ASSERT_GE(ObjectCount, 4);
        const std::vector<std::string> before = mivra::test::JobProgramTexts(*w.window);
        step.command(w);
        QCoreApplication::processEvents();
        ASSERT_EQ(TopUndoOperation(), step.kind) << "the command recorded another step";
        const std::vector<std::string> done = mivra::test::JobProgramTexts(*w.window);
        ASSERT_FALSE(done.empty());
        if (step.changesPrograms) {
            ASSERT_TRUE(done != before) << "the step changed no program";
        }

        ASSERT_TRUE(w.window->UndoCommand());
        QCoreApplication::processEvents();
        const std::vector<std::string> undone = mivra::test::JobProgramTexts(*w.window);
        ASSERT_EQ(undone.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(mivra::test::FirstDifference(undone[i], before[i]), "") << "after Undo, program " << i;
        ASSERT_TRUE(w.window->RedoCommand());
        QCoreApplication::processEvents();
        const std::vector<std::string> redone = mivra::test::JobProgramTexts(*w.window);
        ASSERT_EQ(redone.size(), done.size());
        for (size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(Joined(ToolCalls(redone[i])), Joined(ToolCalls(done[i]))) << "program " << i;
            EXPECT_EQ(mivra::test::FirstDifference(redone[i], done[i]), "") << "program " << i;
        }
    }
}

}  // namespace
