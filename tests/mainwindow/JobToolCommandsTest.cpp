// The job tool commands of the main window: the view buttons switch the PCB
// and stencil items, the stencil tool recomputes the stencil items and names
// itself on its button, the tool choices run the installed tool dialogs (a
// dialog nobody installed is a logged stand-in), the work regions, and the
// forced-insulation button in CNC mode.

#include <gtest/gtest.h>

// The job tool settings name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/core/JobToolWidths.h"
#include "app/core/Length.h"
#include "app/core/ToolKey.h"
// clang-format off
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QToolButton>
// clang-format on

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/JobToolState.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WriterGlobals.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

bool Recorded(const std::string& call) {
    for (const std::string& entry : RecordedServiceCalls())
        if (entry == call) return true;
    return false;
}

TEST(JobToolEntries, RoundTripThroughTheSettingsFileAndMissingEntriesKeepTheTools) {
    mivra::test::TestEnvironment env;
    const std::string file = (env.root() / "Mivra.INI").string();
    JobToolSettings job = InitialJobToolSettings();
    JobToolSettings initial = job;
    ToolRecord router{};
    ReadJobToolEntries(file.c_str(), job, router);
    // Without its entry the cut tool takes the size of "CutTool[mil]",
    // 62.5 mil when that is missing too.
    initial.tools.cutTool.Diameter = Length::FromMil(62.5).Inch();
    EXPECT_EQ(std::memcmp(&job, &initial, sizeof job), 0) << "no entries: only the cut tool's size is set";

    job.slots.tool[3].Diameter = 0.009;
    job.slots.enabled[3] = 1;
    job.slots.tool[5].Diameter = 0.02;
    job.slots.enabled[5] = 0;
    job.tools.cutTool.Diameter = 0.0315;
    job.tools.cutTool.Type = kToolTypeRouter;
    job.tools.singleTool.Diameter = 0.01;
    job.tools.markingDrillTool.Diameter = 0.012;
    router.Diameter = 0.0394;
    router.Type = kToolTypeRouter;
    router.Operation = 4;
    WriteJobToolEntries(file.c_str(), job, router);

    JobToolSettings read = initial;
    ToolRecord readRouter{};
    ReadJobToolEntries(file.c_str(), read, readRouter);
    EXPECT_DOUBLE_EQ(read.slots.tool[3].Diameter, 0.009);
    EXPECT_EQ(read.slots.enabled[3], 1);
    EXPECT_DOUBLE_EQ(read.slots.tool[5].Diameter, 0.02);
    EXPECT_EQ(read.slots.enabled[5], 0);
    EXPECT_EQ(read.slots.enabled[0], 1);
    EXPECT_DOUBLE_EQ(read.tools.cutTool.Diameter, 0.0315);
    EXPECT_EQ(read.tools.cutTool.Type, kToolTypeRouter);
    EXPECT_DOUBLE_EQ(read.tools.singleTool.Diameter, 0.01);
    EXPECT_DOUBLE_EQ(read.tools.markingDrillTool.Diameter, 0.012);
    EXPECT_DOUBLE_EQ(readRouter.Diameter, 0.0394);
}

struct JobToolWindow : ::testing::Test {
    mivra::test::ShownWindow shown{"[SettingsVRKE]\r\nDNRT=1\r\n"};
    TFormCNC& w = *shown.window;

    void TearDown() override { SetJobToolDialogHooks({}); }
    QToolButton* Button(const char* name) { return w.findChild<QToolButton*>(name); }
    QAction* Item(const char* name) { return w.findChild<QAction*>(name); }
    // Two copies of the small board; the second a top stencil layer.
    void BoardAndStencil() {
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        ObjectTable[1]->Layer()->StencilFlag = 1;
        ObjectTable[1]->Layer()->LayerGroup = 0;
        w.UpdateViewButtons();
    }
};

TEST_F(JobToolWindow, ViewButtonsSwitchPcbAndStencilAndTheStencilToolRecomputesItsItems) {
    ASSERT_NO_FATAL_FAILURE(BoardAndStencil());
    Button("TntSpeedButtonSetStencilTop")->click();
    EXPECT_EQ(w.ViewModes().viewState, 1);
    EXPECT_EQ(ObjectTable[0]->enabled, 0);
    EXPECT_EQ(ObjectTable[1]->enabled, 1);
    EXPECT_FALSE(Button("TntSpeedButtonSetStencilBottom")->isEnabled());
    EXPECT_FALSE(w.SetBoardView(2) && w.ViewModes().viewState == 2) << "no bottom stencil: the PCB view";
    EXPECT_EQ(w.ViewModes().viewState, 0);
    EXPECT_EQ(ObjectTable[0]->enabled, 1);
    EXPECT_EQ(ObjectTable[1]->enabled, 0);

    // The stencil diameter is accepted up to 62.5 mils.
    EXPECT_FALSE(w.ComputeStencil(true, 0, 62.6));
    EXPECT_TRUE(w.ComputeStencil(true, 0, 62.5));
    EXPECT_TRUE(w.ComputeStencil(true, 0, 8));
    const CNCVector* paths = ObjectTable[1]->Layer()->GetToolLayer(0);
    ASSERT_NE(paths, nullptr);
    EXPECT_DOUBLE_EQ(paths->PathToolWidth, 8 * 0.001 * CurrentJobLayerSettings().layerResolution);
    EXPECT_EQ(Button("TntSpeedButtonStencilTool")->text().toStdString(), "Stencil:  8.00 + 2.00 mil");
    const std::string hint = Button("TntSpeedButtonStencilTool")->toolTip().toStdString();
    // The stencil tool by the number the set calls it: the board's
    // insulation tool holds T1, the cut tool T2.
    EXPECT_EQ(hint.rfind("stencil tool:\r\nT3 ", 0), 0u) << hint;
    EXPECT_NE(hint.find("\r\nstencil tool offset: 2.0mil/0.051mm"), std::string::npos) << hint;

    // Without a stencil tool dialog the button is a logged stand-in.
    ClearRecordedServiceCalls();
    Button("TntSpeedButtonStencilTool")->click();
    EXPECT_TRUE(Recorded("stand-in ShowStencilToolDialog"));
    // A dialog that chooses a 10-mil tool recomputes the stencil items; it
    // is told the stencil layer's narrowest aperture, its 12-mil tracks.
    JobToolDialogHooks hooks;
    double smallest = -1;
    hooks.stencilTool = [&smallest](QWidget*, ToolRecord& tool, const StencilFeature& narrowest) {
        smallest = narrowest.widthInch;
        tool.Diameter = 0.010;
        return true;
    };
    SetJobToolDialogHooks(hooks);
    Item("StencilTool1")->trigger();
    EXPECT_NEAR(smallest, 0.012, 0.0002) << "the tracks, grown as copper";
    EXPECT_DOUBLE_EQ(MainJobToolState().stencilDiameterMil, 10.0);
    EXPECT_DOUBLE_EQ(ObjectTable[1]->Layer()->GetToolLayer(0)->PathToolWidth,
                     10 * 0.001 * CurrentJobLayerSettings().layerResolution);
    EXPECT_TRUE(w.isEnabled());
}

// KiCad's paste layers draw their pads as rounded-rectangle macros, turned
// on the bottom of StickHub: the narrowest is the smallest pad side pcbnew
// gives (its pad data beside each layer), whatever the turn, and the place
// names the aperture that draws it.
TEST_F(JobToolWindow, TheSmallestStencilFeatureIsTheNarrowestPasteAperture) {
    EXPECT_EQ(w.FindSmallestStencilFeature().widthInch, 0) << "no stencil layer";
    auto smallestPadSide = [](const char* pads) {
        double smallest = 1e9;
        std::ifstream file(mivra::test::TestDataPath(pads));
        for (std::string line; std::getline(file, line);) {
            std::istringstream fields(line);
            std::string reference, pin, x, y, kind;
            double width = 0, height = 0;
            fields >> reference >> pin >> x >> y >> kind >> width >> height;
            smallest = std::min({smallest, width, height});
        }
        return smallest;
    };
    LayerImportRequest top;
    top.stencilTop = mivra::test::TestDataPath("stencil/StickHub-F_Paste.gbr").string();
    ASSERT_TRUE(w.ImportLayerFile(top));
    ASSERT_EQ(smallestPadSide("stencil/StickHub-F_Paste.pads"), 0.36);
    EXPECT_NEAR(w.FindSmallestStencilFeature().widthInch * 25.4, 0.36, 0.001);
    // With the bottom layer too, its turned pads are the narrowest.
    LayerImportRequest bottom;
    bottom.stencilBottom = mivra::test::TestDataPath("stencil/StickHub-B_Paste.gbr").string();
    ASSERT_TRUE(w.ImportLayerFile(bottom));
    ASSERT_EQ(smallestPadSide("stencil/StickHub-B_Paste.pads"), 0.225);
    const StencilFeature narrowest = w.FindSmallestStencilFeature();
    EXPECT_NEAR(narrowest.widthInch * 25.4, 0.225, 0.001);
    EXPECT_EQ(narrowest.place.rfind("D", 0), 0u) << narrowest.place;
    EXPECT_NE(narrowest.place.find("of StickHub-B_Paste.gbr"), std::string::npos) << narrowest.place;
}

// The narrowest place of a paste layer is the least width across its
// outlines, whatever draws it: a turned rounded rectangle's short side, a
// region's narrow leg; and the user learns which aperture draws it, where.
TEST_F(JobToolWindow, TheNarrowestStencilPlaceIsTheLeastWidthAcrossEveryShape) {
    // The second layer's leg is narrower than the first layer's pad: each
    // import the narrowest place of all stencil layers.
    const struct {
        const char* file;
        double widthMm;
        const char* drawnBy;
        double xMm, yMm;  // the narrowest place, as the file counts (Y up)
        double toleranceMm;
    } cases[] = {
        {"stencil/turned-roundrect.gbr", 0.225, "D10", 5.0, 5.0, 0.45},
        {"stencil/leg-region.gbr", 0.1, "a region", 0.5, 1.5, 0.55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LayerImportRequest request;
        request.stencilTop = mivra::test::TestDataPath(c.file).string();
        ASSERT_TRUE(w.ImportLayerFile(request));
        const StencilFeature narrowest = w.FindSmallestStencilFeature();
        EXPECT_NEAR(narrowest.widthInch * 25.4, c.widthMm, 0.002);
        ASSERT_EQ(narrowest.place.rfind(std::string(c.drawnBy) + " at X ", 0), 0u) << narrowest.place;
        double x = 0, y = 0;
        char xUnit[8] = {}, yUnit[8] = {};
        ASSERT_EQ(std::sscanf(narrowest.place.c_str() + std::strlen(c.drawnBy), " at X %lf %7[a-z], Y %lf %7[a-z]", &x,
                              xUnit, &y, yUnit),
                  4)
            << narrowest.place;
        const double toMm = std::string(xUnit) == "mm" ? 1 : 25.4;
        EXPECT_NEAR(x * toMm, c.xMm, c.toleranceMm) << narrowest.place;
        EXPECT_NEAR(y * toMm, c.yMm, c.toleranceMm) << narrowest.place;
    }
}

// The narrowest place is kept between two openings of the stencil dialog
// until the stencil layers change: after each kind of change it is what a
// search made afresh finds, and an opening with no change between unites
// nothing.
TEST_F(JobToolWindow, TheNarrowestStencilPlaceIsKeptUntilAStencilLayerChanges) {
    auto itemOf = [](const char* file) -> CNCObj* {
        for (int i = 0; i < ObjectCount; ++i)
            if (ObjectTable[i]->name.find(file) != std::string::npos) return ObjectTable[i];
        return nullptr;
    };
    auto import = [&](const char* file) {
        LayerImportRequest request;
        request.stencilTop = mivra::test::TestDataPath(std::string("stencil/") + file).string();
        ASSERT_TRUE(w.ImportLayerFile(request));
    };
    const struct {
        const char* what;
        std::function<void()> change;
        double widthMm;  // the narrowest width after it, as the files draw
    } changes[] = {
        {"a paste layer imported", [&] { import("turned-roundrect.gbr"); }, 0.225},
        {"a narrower one imported", [&] { import("leg-region.gbr"); }, 0.1},
        {"the display unit switched", [&] { ProgramMainSettings().unitsMm = 1 - ProgramMainSettings().unitsMm; }, 0.1},
        {"the layer renamed", [&] { itemOf("leg-region")->Layer()->DisplayName = "renamed.gbr"; }, 0.1},
        {"the narrower one deleted",
         [&] {
             for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = ObjectTable[i] == itemOf("leg-region");
             ASSERT_TRUE(w.DeleteSelectedObjects(false, true, true));
         },
         0.225},
        // An edit of the shape records that counts no change, as the region
        // delete's removal of its marked records: every record gone.
        {"the records of the first removed in place",
         [&] {
             Tarray* shapes = itemOf("turned-roundrect")->Layer()->CopperLayer()->ArrayVectorInfo;
             while (shapes->Count() > 0) ASSERT_TRUE(shapes->DeleteAt(shapes->Count() - 1));
         },
         0},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const StencilFeature before = w.FindSmallestStencilFeature();
        const int searches = w.StencilFeatureSearches().Computations();
        const StencilFeature again = w.FindSmallestStencilFeature();
        EXPECT_EQ(w.StencilFeatureSearches().Computations(), searches) << "an opening without a change searched";
        EXPECT_EQ(again.widthInch, before.widthInch);
        EXPECT_EQ(again.place, before.place);

        c.change();
        joblayer::WaitUntilIdle();
        const StencilFeature shown = w.FindSmallestStencilFeature();
        EXPECT_EQ(w.StencilFeatureSearches().Computations(), searches + 1);
        EXPECT_NEAR(shown.widthInch * 25.4, c.widthMm, 0.002) << shown.place;
        EXPECT_TRUE(shown.widthInch != before.widthInch || shown.place != before.place) << "the change shows nothing";
        // A search made afresh: the kept place dropped by a counted change.
        CountObjectChange();
        const StencilFeature fresh = w.FindSmallestStencilFeature();
        EXPECT_EQ(w.StencilFeatureSearches().Computations(), searches + 2);
        EXPECT_EQ(shown.widthInch, fresh.widthInch);
        EXPECT_EQ(shown.place, fresh.place);
    }
}

TEST_F(JobToolWindow, ToolChoicesRunTheInstalledDialogs) {
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    // Nothing installed: each command logs its stand-in and confirms nothing.
    ClearRecordedServiceCalls();
    EXPECT_FALSE(w.ChooseInsulationTools(&w));
    EXPECT_FALSE(w.ChooseCutTool(&w, CutToolDialogStart::kCutTool));
    EXPECT_FALSE(w.ChooseRuboutTools(&w));
    for (const char* call :
         {"stand-in ShowInsulationToolsDialog", "stand-in ShowSingleToolDialog", "stand-in ShowRuboutToolTableDialog"})
        EXPECT_TRUE(Recorded(call)) << call;

    int insulationRuns = 0;
    std::optional<CutToolDialogStart> cutStart;
    JobToolDialogHooks hooks;
    hooks.insulationTools = [&](QWidget*, JobToolSlots& toolSlots, InsulationToolOptions&) {
        ++insulationRuns;
        toolSlots.tool[1].Diameter = 0.016;
        toolSlots.tool[1].Type = kToolTypeEndMill;
        toolSlots.enabled[1] = 1;
        return true;
    };
    hooks.cutTool = [&](QWidget*, ToolRecord& tool, CutToolDialogStart start) {
        cutStart = start;
        tool.Diameter = 0.0315;
        return true;
    };
    SetJobToolDialogHooks(hooks);
    Item("InsulateTools1")->trigger();
    EXPECT_EQ(insulationRuns, 1);
    const JobToolSlots& slots = GetToolStores().job.slots;
    int enabled16 = 0;
    for (int t = 0; t < 8; ++t) enabled16 += slots.enabled[t] && slots.tool[t].Diameter == 0.016 ? 1 : 0;
    EXPECT_EQ(enabled16, 1);
    EXPECT_NE(Button("TntSpeedButtonInsulateTool")->toolTip().toStdString().find("0.0160\""), std::string::npos);

    Item("CutTool1")->trigger();
    EXPECT_EQ(cutStart, CutToolDialogStart::kCutTool);
    EXPECT_DOUBLE_EQ(JobCutWidth().Mil(), 31.5);
    // The cut tool by the number the set calls it (never T0): the two
    // insulation tools hold T1 and T2.
    EXPECT_NE(Button("TntSpeedButtonInsulateTool")->toolTip().toStdString().find("T2 0.0160\""), std::string::npos);
    EXPECT_NE(Button("TntSpeedButtonCutTool")->toolTip().toStdString().find("T3 0.0315\""), std::string::npos);
    EXPECT_TRUE(w.isEnabled());
}

TEST_F(JobToolWindow, WorkRegionsAndTheForcedInsulationButton) {
    Item("AddContoursandHoles1")->trigger();
    EXPECT_TRUE(w.WorkRegionPick());
    ASSERT_NE(w.CncSelection(), nullptr);
    EXPECT_EQ(WriterGlobals.WorkArea, w.CncSelection());
    Item("AddContoursandHoles1")->trigger();
    EXPECT_FALSE(w.WorkRegionPick());
    EXPECT_NE(w.CncSelection(), nullptr) << "the selection stays until cleared";

    Item("ClearAllRegions1")->trigger();
    EXPECT_EQ(w.CncSelection(), nullptr);
    EXPECT_EQ(WriterGlobals.WorkArea, nullptr);

    // Outside CNC mode the button toggles forced insulation.
    QToolButton* forced = Button("TntSpeedButtonForcedInsulation");
    ASSERT_NE(forced, nullptr);
    w.TntSpeedButtonForcedInsulationClick();
    EXPECT_TRUE(w.ForcedInsulationOn());
    w.ResetForcedInsulation();
    EXPECT_FALSE(w.ForcedInsulationOn());
}

// "Clear All Regions" in CNC mode builds the programs again only when work
// regions had limited them.
TEST_F(JobToolWindow, ClearAllRegionsInCncModeRebuildsOnlyAfterRegions) {
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    Button("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.CncMode());
    ASSERT_GE(w.ComboBoxCNCProcess->count(), 1);
    w.ComboBoxCNCProcess->clear();
    w.ClearContoursandHolesAll1Click();
    EXPECT_EQ(w.ComboBoxCNCProcess->count(), 0) << "no regions: nothing rebuilt";

    Item("AddContoursandHoles1")->trigger();
    ASSERT_NE(w.CncSelection(), nullptr);
    w.CncSelection()->AddRect(0, 0, 1, 1);
    w.ClearContoursandHolesAll1Click();
    EXPECT_GE(w.ComboBoxCNCProcess->count(), 1) << "the programs are built again";
    EXPECT_EQ(w.CncSelection(), nullptr);

    // In CNC mode the forced-insulation button does nothing.
    w.TntSpeedButtonForcedInsulationClick();
    EXPECT_FALSE(w.ForcedInsulationOn());
    Button("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
}

}  // namespace
