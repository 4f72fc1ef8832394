// Changes of the job and the object commands around them, offscreen: the
// change count, the cut tool's caption, one Gerber layer as an item, the
// mechanical edit mode on a traced outline, and a V-cut layer of the layer
// import coming back as a vector-program item from "~Temp/NAME.V-Cut".

#include <gtest/gtest.h>

#define QT_NO_KEYWORDS

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/core/JobToolWidths.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/core/WorkFolder.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/PncProgram.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;
using mivra::test::TestDataPath;

// Copies the contour records out by value, so a caller holds a snapshot: call it again after each
// command to see new states. Records GetAt refuses are left out, which can make the result shorter
// than Count(). ContourList is used without a check, so the layer must have one.
std::vector<ContourRecord> Contours(const CNCVector& layer) {
    std::vector<ContourRecord> all;
    for (int i = 0; i < layer.ContourList->Count(); ++i) {
        ContourRecord r{};
        if (layer.ContourList->GetAt(i, &r)) all.push_back(r);
    }
    return all;
}

TEST(ObjectChanges, TheChangeCountRisesWithItemsAndIsZeroWithout) {
    ShownWindow w;
    // A value other than zero goes in first, so that the zero read below is the work of
    // MarkJobChanged and not just the starting state.
    ObjectChangeCount = 5;
    w.window->MarkJobChanged();
    EXPECT_EQ(ObjectChangeCount.load(), 0);  // an empty table
    ASSERT_NE(w.window->AddGerberObject(TestDataPath("excellon/board-F_Cu.gbr").string(), LayerKind::kCopper, 0, false),
              nullptr);
    // Adding the layer may have moved the count already, so the rise by one is measured from here
    // and not from zero.
    const int32_t before = ObjectChangeCount.load();
    w.window->MarkJobChanged();
    EXPECT_EQ(ObjectChangeCount.load(), before + 1);
    EXPECT_TRUE(w.window->JobChanged());
}

TEST(ObjectChanges, AGerberLayerThatDoesNotLoadLeavesNothing) {
    ShownWindow w;
    // Two ways to fail: a file that exists but holds no Gerber data, and a path with no file at
    // all. Both must return null and leave no half-made item in the table.
    const fs::path bad = w.program.env.root() / "bad.gbr";
    mivra::test::WriteFileBytes(bad, "this is no Gerber file\n");
    EXPECT_EQ(w.window->AddGerberObject(bad.string(), LayerKind::kCopper, 0, false), nullptr);
    EXPECT_EQ(w.window->AddGerberObject((w.program.env.root() / "missing.gbr").string(), LayerKind::kCopper, 0, false),
              nullptr);
    EXPECT_EQ(ObjectCount, 0);
    // A good file after the two failures shows that they did not spoil the table. Kind and group
    // differ from the earlier calls, so the checks below prove that the arguments reach the item.
    CNCObj* item =
        w.window->AddGerberObject(TestDataPath("excellon/board-F_Cu.gbr").string(), LayerKind::kMechanical, 1, false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ObjectCount, 1);
    EXPECT_EQ(item->Layer()->Kind, LayerKind::kMechanical);
    EXPECT_EQ(item->layerGroup, 1);
}

TEST(ObjectChanges, TheCutCaptionShowsTheSizeAndAFinalCut) {
    ShownWindow w;
    // Kept before the first cut size is set and put back on the last line, so that this test's
    // settings do not carry over into later ones.
    const JobLayerSettings before = CurrentJobLayerSettings();
    auto* button = w.window->findChild<QToolButton*>("TntSpeedButtonCutTool");
    ASSERT_NE(button, nullptr);
    ProgramMainSettings().unitsMm = 0;
    ASSERT_TRUE(w.window->ComputeMechanicalCut(true, false, Length::FromMil(62.5)));
    EXPECT_EQ(button->text().toStdString(), "Cut: 62.50 mil");
    ProgramMainSettings().unitsMm = 1;
    // Writing unitsMm is a plain assignment, so the caption needs this call to follow it. The size
    // is still 62.5 mil: 62.5 x 0.0254 = 1.5875 mm, shown with three decimals as 1.588.
    w.window->UpdateCutCaption();
    EXPECT_EQ(button->text().toStdString(), "Cut: 1.588 mm");
    // Out of range: refused, the caption stays.
    EXPECT_FALSE(w.window->ComputeMechanicalCut(true, false, Length::FromMil(400)));
    EXPECT_EQ(button->text().toStdString(), "Cut: 1.588 mm");
    // The cut program names the tool's size as the caption does.
    LayerImportRequest request;
    request.mechanical1 = TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    // The programs are built from the imported layer, so its work has to be finished first.
    joblayer::WaitUntilIdle();
    ProgramSlots programs;
    w.window->BuildJobPrograms(programs);
    // The cut may be in the top or the bottom slot. The top one is taken when it has text,
    // otherwise the bottom one; with neither the pointer is null and the ASSERT below stops the
    // test.
    const std::string* cut =
        programs.Text(kProcessCutTop) ? programs.Text(kProcessCutTop) : programs.Text(kProcessCutBottom);
    ASSERT_TRUE(cut);
    // The program gives the size in both units although unitsMm is 1 here: 62.5 mil is 0.0625 inch
    // and 1.5875 mm, rounded to 1.588.
    EXPECT_NE(cut->find("0.0625\"/1.588mm"), std::string::npos) << *cut;
    SetJobLayerSettings(before);
}

// An Edge.Cuts outline: the mechanical mode's commands pick, invert and
// clear its contours, give them a tool and end with the select button.
TEST(ObjectChanges, TheMechanicalEditModeWorksOnTheOutlinesContours) {
    ShownWindow w;
    const JobLayerSettings before = CurrentJobLayerSettings();
    LayerImportRequest request;
    request.mechanical1 = TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 1);
    CNCVector* t1 = ObjectTable[0]->Layer()->GetToolLayer(0);
    ASSERT_TRUE(t1 && t1->ContourList && t1->ContourList->Count() > 0);
    // Reads the list afresh at each call, so the same lambda serves before and after every
    // command.
    auto selected = [&] {
        int n = 0;
        for (const ContourRecord& c : Contours(*t1)) n += c.state.selected != 0;
        return n;
    };
    auto* mech = w.window->findChild<QToolButton*>("TntSpeedButtonMechanical");
    ASSERT_NE(mech, nullptr);
    // The click leaves select mode for the mechanical mode; the menu commands below are tested in
    // that mode.
    mech->click();
    EXPECT_TRUE(w.window->MechanicalEditModeOn());
    EXPECT_FALSE(w.window->SelectModeOn());
    QMenu* menu = w.window->menuBar()->findChild<QMenu*>("Mechanical2");
    ASSERT_NE(menu, nullptr);
    // The menu is not opened on screen, so its signal is sent by hand. Whatever updates the
    // actions on opening has then run before trigger() looks at isEnabled().
    Q_EMIT menu->aboutToShow();
    auto trigger = [&](const char* name) {
        // A missing or disabled action fails the ASSERT and returns from the lambda, so it is
        // reported by name and not triggered.
        QAction* action = menu->findChild<QAction*>(name);
        ASSERT_TRUE(action && action->isEnabled()) << name;
        action->trigger();
    };
    // A full selection must reach this number; the commands below change the state of the
    // contours, not how many there are.
    const int contours = t1->ContourList->Count();
    trigger("Selectallcontours2");
    EXPECT_EQ(selected(), contours);
    trigger("ToolT1_2");
    for (const ContourRecord& c : Contours(*t1)) EXPECT_EQ(c.state.toolCode, 9);
    // Hiding clears the "on" state but keeps the contours selected. The show command works on the
    // selection too, so it could not bring them back otherwise.
    trigger("Hideselectedcontours2");
    for (const ContourRecord& c : Contours(*t1)) EXPECT_EQ(c.state.on, 0);
    trigger("Showselectedcontours2");
    for (const ContourRecord& c : Contours(*t1)) EXPECT_EQ(c.state.on, 1);
    // All contours are selected at this point, so inverting must leave none.
    trigger("Invertselection2");
    EXPECT_EQ(selected(), 0);
    // Inverting the empty selection selects everything again, which gives the clear command
    // something to clear.
    trigger("Invertselection2");
    trigger("Clearsellection2");
    EXPECT_EQ(selected(), 0);
    // The select button ends the mode.
    trigger("Selectallcontours2");
    // Everything was selected just before, so the zero below shows that ending the mode drops the
    // selection as well.
    w.window->TntSpeedButtonArrowClick(true);
    EXPECT_FALSE(w.window->MechanicalEditModeOn());
    EXPECT_FALSE(mech->isChecked());
    EXPECT_EQ(selected(), 0);
    SetJobLayerSettings(before);
}

// The layer import's V-cut slot: the lines file in "~Temp" and one
// vector-program item whose strokes are the three lines.
TEST(ObjectChanges, AVCutLayerBecomesAVectorProgramItem) {
    ShownWindow w;
    LayerImportRequest request;
    // No other layer of the request is filled, so the single item counted below must come from
    // this slot.
    request.extras[9] = TestDataPath("mainwindow/vcut-lines.gbr").string();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 1);
    CNCObj* item = ObjectTable[0];
    EXPECT_EQ(item->Layer()->Kind, LayerKind::kVectorText);
    EXPECT_EQ(item->layerGroup, 0);
    ASSERT_NE(item->Layer()->VectorText(), nullptr);
    const CNCVector* layer = item->Layer()->CopperLayer();
    ASSERT_TRUE(layer && layer->HasPncProgram());
    char list[1040];
    // The name is the source file's full name, extension included, with ".V-Cut" added.
    ASSERT_TRUE(MakeTempFilePath(list, sizeof list, "vcut-lines.gbr.V-Cut"));
    ASSERT_TRUE(fs::exists(list));
    // The program is loaded again from disk and not taken from the item, so the written file is
    // checked on its own.
    TPNCClass program(list);
    ASSERT_TRUE(program.Load());
    Tarray* strokes = program.Paths();
    ASSERT_EQ(strokes->Count(), 3);
    // Every stroke is one of the lines: 2 inches across or 1.5 inches up.
    for (int i = 0; i < strokes->Count(); ++i) {
        PncPathRecord path{};
        ASSERT_TRUE(strokes->GetAt(i, &path));
        // The extents are read only once the record says they are valid.
        ASSERT_TRUE(path.extentsValid);
        // Inside this loop w is the stroke's width and hides the window of the same name. A level
        // line measures 2 x 0 and an upright one 0 x 1.5; a slanted stroke would fail both halves
        // of the check.
        const double w = path.maxX - path.minX, h = path.maxY - path.minY;
        EXPECT_TRUE((std::abs(w - 2) < 1e-4 && h < 1e-4) || (std::abs(h - 1.5) < 1e-4 && w < 1e-4))
            << i << ": " << w << " x " << h;
    }
    // The item is as large as its program.
    EXPECT_NEAR(item->textMaxX - item->textMinX, 2, 1e-4);
    // The box around all strokes takes its width from the level lines and its height from the
    // upright ones, which gives 2 x 1.5 inches.
    EXPECT_NEAR(item->textMaxY - item->textMinY, 1.5, 1e-4);
}

}  // namespace
