// What a project load does in the main window beyond the records: the tool
// tables the window saves and gets back, the overlays and the progress
// window around the load, the drill side, the forced-insulation switch, the
// items computed again with the project's tool size, and breakout tabs cut
// into the loaded outline again, and the work regions that go with the job
// an open replaces.

#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <functional>
#include <vector>

#include "app/core/JobToolWidths.h"
#include "app/core/ModalBrackets.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/importers/DrillReaders.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/mainwindow/MainWindowToolHost.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/ProjectFile.h"
#include "app/writers/WorkAreaSelection.h"
#include "app/writers/WriterGlobals.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/ContourBytes.h"

namespace {

std::string TestFile(const char* relative) {
    return mivra::test::TestDataPath(relative).string();
}

// A shown window; the program-wide settings a load changes are put back.
// Messages are collected, never shown.
struct LoadWindow : mivra::test::ShownWindow {
    JobLayerSettings layerSettings = CurrentJobLayerSettings();
    ProgramSettings programs = WriterGlobals.Programs;
    std::vector<std::string> errors;

    LoadWindow() {
        ProjectDialogs().showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
    }
    ~LoadWindow() {
        ResetProjectDialogs();
        SetJobLayerSettings(layerSettings);
        WriterGlobals.Programs = programs;
        ResetToolStores();
    }
    std::string Path(const char* name) const { return (program.folder / name).string(); }
    TFormCNC* operator->() { return window.get(); }
    // A fresh job, then the file opened as the open command does.
    bool Open(const std::string& path, bool import = false) {
        if (!import) window->ResetProject(false);
        return window->LoadProject(path, path, false, import);
    }
};

void PutDrillEntry(Tarray& list, double holeInch, double toolInch, int32_t toolId = 0) {
    char entry[kDrillToolEntrySize] = {};
    ToolRecord tool{};
    tool.ToolID = toolId;
    tool.Diameter = toolInch;
    tool.Type = kToolTypeDrill;
    std::snprintf(tool.Comment, sizeof tool.Comment, "drill %.4f", toolInch);
    std::memcpy(entry + kDrillEntryHoleOffset, &holeInch, sizeof holeInch);
    std::memcpy(entry + kDrillEntryToolOffset, &tool, sizeof tool);
    list.Put(entry, static_cast<uint64_t>(holeInch * 10000 + 0.5));
}

struct DrillEntry {
    double hole;
    ToolRecord tool;
};

std::vector<DrillEntry> DrillEntries(Tarray& list) {
    std::vector<DrillEntry> entries;
    char entry[kDrillToolEntrySize];
    for (int i = 0; i < list.Count(); ++i) {
        list.GetAt(i, entry);
        DrillEntry e{};
        std::memcpy(&e.hole, entry + kDrillEntryHoleOffset, sizeof e.hole);
        std::memcpy(&e.tool, entry + kDrillEntryToolOffset, sizeof e.tool);
        entries.push_back(e);
    }
    return entries;
}

TEST(ProjectLoad, SavedProjectCarriesTheToolTablesAndAnOpenGivesThemBack) {
    LoadWindow w;
    ASSERT_TRUE(w->ImportLayerFile(TestFile("joblayer/small-board.gbr")));
    JobToolSettings& job = GetToolStores().job;
    job.slots.tool[0].Diameter = 0.007;
    std::snprintf(job.slots.tool[0].Comment, sizeof job.slots.tool[0].Comment, "V 30 {Z0.004\"");
    job.slots.enabled[2] = 1;
    job.slots.tool[2].Diameter = 0.031;
    job.tools.cutTool.Diameter = 0.0625;
    job.stencil.offsetMil = 3.5;  // the tool settings' copy of "Offset[mil]"
    ProgramMainSettings().stencilOffsetMil = 3.5;
    Tarray& drills = *w->ProjectTools().DrillToolList();
    PutDrillEntry(drills, 0.035, 0.0354, 7);
    PutDrillEntry(drills, 0.0125, 0.0118, 3);
    ProgramMainSettings().defDrillLayer = 1;
    const std::string path = w.Path("tools.MVJ");
    ASSERT_TRUE(w->SaveProjectAs(path));

    // Everything changed, then the file opened: the tables as saved, the
    // drill tools with the numbers they were saved with (the programs call
    // them as before).
    job = InitialJobToolSettings();
    ProgramMainSettings().stencilOffsetMil = 2;
    w->ProjectTools().ClearProjectToolList();
    PutDrillEntry(drills, 0.05, 0.05);
    ProgramMainSettings().defDrillLayer = 0;
    ASSERT_TRUE(w.Open(path));
    EXPECT_DOUBLE_EQ(job.slots.tool[0].Diameter, 0.007);
    EXPECT_STREQ(job.slots.tool[0].Comment, "V 30 {Z0.004\"");
    EXPECT_EQ(job.slots.enabled[2], 1);
    EXPECT_DOUBLE_EQ(job.slots.tool[2].Diameter, 0.031);
    EXPECT_DOUBLE_EQ(job.tools.cutTool.Diameter, 0.0625);
    EXPECT_DOUBLE_EQ(job.stencil.offsetMil, 3.5);
    EXPECT_DOUBLE_EQ(ProgramMainSettings().stencilOffsetMil, 3.5);
    EXPECT_EQ(ProgramMainSettings().defDrillLayer, 1);
    const std::vector<DrillEntry> loaded = DrillEntries(drills);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_DOUBLE_EQ(loaded[0].hole, 0.0125);
    EXPECT_DOUBLE_EQ(loaded[0].tool.Diameter, 0.0118);
    EXPECT_STREQ(loaded[0].tool.Comment, "drill 0.0118");
    EXPECT_EQ(loaded[0].tool.ToolID, 3);
    EXPECT_DOUBLE_EQ(loaded[1].hole, 0.035);
    EXPECT_EQ(loaded[1].tool.ToolID, 7);

    // An import keeps the job's tools and adds the drill sizes it lacks.
    job.slots.tool[0].Diameter = 0.01;
    w->ProjectTools().ClearProjectToolList();
    PutDrillEntry(drills, 0.035, 0.04);
    ASSERT_TRUE(w.Open(path, true));
    EXPECT_DOUBLE_EQ(job.slots.tool[0].Diameter, 0.01);
    const std::vector<DrillEntry> merged = DrillEntries(drills);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_DOUBLE_EQ(merged[1].tool.Diameter, 0.04) << "the job's own entry wins";
    // Numbers from two jobs: the merged list is numbered anew.
    EXPECT_EQ(merged[0].tool.ToolID, 1);
    EXPECT_EQ(merged[1].tool.ToolID, 2);
}

TEST(ProjectLoad, OverlaysAreHiddenAndTheProgressWindowShownWhileLoading) {
    LoadWindow w;
    ASSERT_TRUE(w->ImportLayerFile(TestFile("joblayer/small-board.gbr")));
    ObjectTable[0]->selected = 1;
    const std::string path = w.Path("overlays.MVJ");
    ASSERT_TRUE(w->SaveProjectAs(path));
    w->ShowOverlays();
    ASSERT_TRUE(w->Overlays().itemFrames.shown);

    // The progress window pumps once when it opens: the state seen then is
    // the state of the load.
    DestroyProcessForm();
    int seen = 0;
    bool progressShown = false, framesShown = true;
    QTimer::singleShot(0, [&] {
        ++seen;
        progressShown = IsProcessFormVisible();
        framesShown = w->Overlays().itemFrames.shown;
    });
    ASSERT_TRUE(w->LoadProject(path, path, false, true));
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(framesShown);
    EXPECT_FALSE(IsProcessFormVisible());
    EXPECT_TRUE(w->Overlays().itemFrames.shown) << "shown again after the load";

    // Suppressed, the progress window never opens.
    DestroyProcessForm();
    {
        DepthScope quiet(ProgressWindowSuppressDepth);
        ASSERT_TRUE(w->LoadProject(path, path, false, true));
    }
    EXPECT_EQ(GetProcessForm(), nullptr);
}

// A file without the drill table: the drill side is the first drill item's.
TEST(ProjectLoad, WithoutADrillTableTheDrillSideIsTheFirstDrillItems) {
    LoadWindow w;
    InstallDrillLayerReaders();  // as the program does at its start
    ASSERT_TRUE(w->ImportLayerFile(TestFile("excellon/board-in-leading.drl")));
    ASSERT_TRUE(w->SetDrillLayerSide(1, false));
    const std::string path = w.Path("drill.MVJ");
    ProjectSettings settings;
    ASSERT_EQ(WriteProjectFile(path, false, settings, nullptr), ProjectWriteResult::Written);
    ProgramMainSettings().defDrillLayer = 0;
    ASSERT_TRUE(w.Open(path)) << (w.errors.empty() ? "" : w.errors[0]);
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_EQ(ObjectTable[0]->layerGroup, 1);
    EXPECT_EQ(ProgramMainSettings().defDrillLayer, 1);
}

TEST(ProjectLoad, ForcedInsulationFollowsTheOpenedFileButNotAnImport) {
    LoadWindow w;
    ASSERT_TRUE(w->ImportLayerFile(TestFile("joblayer/small-board.gbr")));
    w->TntSpeedButtonForcedInsulationClick();
    ASSERT_TRUE(w->ForcedInsulationOn());
    const std::string on = w.Path("forced-on.MVJ"), off = w.Path("forced-off.MVJ");
    ASSERT_TRUE(w->SaveProjectAs(on));
    w->TntSpeedButtonForcedInsulationClick();
    ASSERT_FALSE(w->ForcedInsulationOn());
    ASSERT_TRUE(w->SaveProjectAs(off));

    struct Case {
        bool before;
        const std::string& file;
        bool import;
        bool after;
    };
    const Case cases[] = {
        {false, on, false, true},
        {true, off, false, false},
        {false, on, true, false},
        {true, off, true, true},
    };
    for (const Case& c : cases) {
        if (w->ForcedInsulationOn() != c.before) w->TntSpeedButtonForcedInsulationClick();
        ASSERT_TRUE(w.Open(c.file, c.import)) << c.file;
        EXPECT_EQ(w->ForcedInsulationOn(), c.after) << c.file << " import " << c.import;
        EXPECT_EQ(WriterGlobals.Programs.ForcedInsulation, c.after) << c.file << " import " << c.import;
    }
}

// The open takes the project's insulation tool and computes every item
// with it before the load returns.
TEST(ProjectLoad, OpenedItemsAreComputedWithTheProjectsInsulationTool) {
    LoadWindow w;
    ASSERT_TRUE(w->ImportLayerFile(TestFile("joblayer/small-board.gbr")));
    ToolRecord& first = GetToolStores().job.slots.tool[0];
    SetToolDiameter(first, Length::FromMil(12));
    const std::string path = w.Path("tool.MVJ");
    ASSERT_TRUE(w->SaveProjectAs(path));
    SetToolDiameter(first, Length::FromMil(6));
    ASSERT_TRUE(w.Open(path));
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_DOUBLE_EQ(JobInsulationWidth().Mil(), 12);
    CNCObj* item = ObjectTable[0];
    EXPECT_EQ(item->job.busy.load(), 0);
    const CNCVector* t1 = item->Layer()->GetToolLayer(0);
    ASSERT_NE(t1, nullptr);
    EXPECT_NEAR(t1->ToolWidth, 12, 0.01) << "T1 traced again at 12 mil (dots at 1000 dpi)";
    EXPECT_TRUE(item->Layer()->ToolTraced[0].load());
}

TEST(ProjectLoad, BreakoutTabsAreOnTheOutlineAgainAfterAnOpen) {
    LoadWindow w;
    SetToolDiameter(GetToolStores().job.tools.cutTool, Length::FromMil(78.74));  // a 2 mm router
    LayerImportRequest request;
    request.mechanical1 = TestFile("excellon/board-Edge_Cuts.gbr");
    ASSERT_TRUE(w->ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 1);
    ASSERT_EQ(ObjectTable[0]->kind, LayerKind::kMechanical);
    CNCVector* t1 = ObjectTable[0]->Layer()->GetToolLayer(0);
    ASSERT_TRUE(t1 && t1->ContourList);
    const auto tabFree = mivra::test::ContourBytes(*t1);
    ASSERT_TRUE(mivra::test::InsertTabOnOuterTop(*t1));
    const auto tabbed = mivra::test::ContourBytes(*t1);
    ASSERT_NE(tabbed, tabFree);
    const BreakoutTab tab = t1->BreakoutTabs.at(0);
    const std::string path = w.Path("tabs.MVJ");
    ASSERT_TRUE(w->SaveProjectAs(path));

    ASSERT_TRUE(w.Open(path));
    ASSERT_EQ(ObjectCount, 1);
    t1 = ObjectTable[0]->Layer()->GetToolLayer(0);
    ASSERT_NE(t1, nullptr);
    ASSERT_EQ(t1->BreakoutTabs.size(), 1u);
    EXPECT_NEAR(t1->BreakoutTabs[0].tabX, tab.tabX, 1e-9);
    EXPECT_NEAR(t1->BreakoutTabs[0].tabY, tab.tabY, 1e-9);
    EXPECT_NE(t1->BreakoutTabs[0].firstX, 0) << "cut into the contour";
    EXPECT_EQ(mivra::test::ContourBytes(*t1), tabbed);
    EXPECT_TRUE(t1->HasBreakoutTabs(false));
    EXPECT_EQ(mivra::test::ContourBytes(*t1), tabFree);
}

// The work regions were drawn over the job: an open that replaces it and
// New Project clear them; an import, a refused file and the journal's
// snapshot keep them, with the job.
TEST(ProjectLoad, WorkRegionsGoWithAnOpenThatReplacesTheJobAndWithANewProject) {
    LoadWindow w;
    ASSERT_TRUE(w->ImportLayerFile(TestFile("joblayer/small-board.gbr")));
    const std::string path = w.Path("regions.MVJ");
    ASSERT_TRUE(w->SaveProjectAs(path));
    const std::string damaged = w.Path("damaged.MVJ");
    mivra::test::WriteFileBytes(damaged, "not a project");
    QAction* addRegions = w->findChild<QAction*>("AddContoursandHoles1");
    ASSERT_NE(addRegions, nullptr);
    const struct {
        const char* name;
        std::function<bool()> action;
        bool kept;
    } cases[] = {
        {"import", [&] { return w->LoadProject(path, path, false, true); }, true},
        {"the journal's snapshot", [&] { return w->LoadProject(path, path, true, false); }, true},
        {"open", [&] { return w->LoadProject(path, path, false, false); }, false},
        {"refused file", [&] { return !w->LoadProject(damaged, damaged, false, false); }, true},
        {"new project",
         [&] {
             ObjectChangeCount = 0;
             return w->NewProject();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!w->CncSelection()) addRegions->trigger();
        TCNCSelect* select = w->CncSelection();
        ASSERT_NE(select, nullptr);
        ASSERT_TRUE(w->WorkRegionPick());
        ASSERT_TRUE(select->AddRect(0, 0, 1, 1));
        ASSERT_EQ(WriterGlobals.WorkArea, select);
        EXPECT_TRUE(c.action());
        if (c.kept) {
            EXPECT_EQ(w->CncSelection(), select);
            EXPECT_EQ(WriterGlobals.WorkArea, select);
            EXPECT_TRUE(w->WorkRegionPick());
        } else {
            EXPECT_EQ(w->CncSelection(), nullptr);
            EXPECT_EQ(WriterGlobals.WorkArea, nullptr) << "the writers keep no freed selection";
            EXPECT_FALSE(w->WorkRegionPick());
            EXPECT_FALSE(addRegions->isChecked());
        }
    }
}

}  // namespace
