// The DXF import dialog offscreen, alone and behind the main window's
// "Import DXF ..." command: layers to roles, a hole size to drilling (and
// out of the countersink trees), an added mill program, and "Import"
// making board items of the files.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

#include "app/core/ProgramClosing.h"
#include "app/dialogs/TFormDXFImport.h"
#include "app/geometry/DeskMargins.h"
#include "app/importers/DrillLayerSource.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/importers/DxfTestText.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A desk of 12 by 10 inches for the fit check.
struct Desk {
    // The member initialisers save the shared desk size before the constructor body overwrites it.
    double width = DeskWidth, height = DeskHeight;
    Desk() {
        DeskWidth = 12;
        DeskHeight = 10;
    }
    // Puts the saved size back, so later tests in the same process see the desk they would have
    // had.
    ~Desk() {
        DeskWidth = width;
        DeskHeight = height;
    }
};

// Sets a list entry as a user's tick would. The name must match exactly one entry; otherwise the
// test fails and nothing is ticked, but the caller carries on, since the assertion returns from
// this helper alone.
void Check(QListWidget* list, const char* name, bool on) {
    const auto items = list->findItems(QString::fromUtf8(name), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name;
    items[0]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Looks through the sizes under each layer for the first whose text begins with the caption, and
// returns its tick. A caption found nowhere is recorded as a failure, because the returned false
// would otherwise satisfy a caller that expects an unticked size.
bool TreeChecked(QTreeWidget* tree, const char* caption) {
    for (int p = 0; p < tree->topLevelItemCount(); ++p)
        for (int c = 0; c < tree->topLevelItem(p)->childCount(); ++c)
            if (tree->topLevelItem(p)->child(c)->text(0).startsWith(QString::fromUtf8(caption)))
                return tree->topLevelItem(p)->child(c)->checkState(0) == Qt::Checked;
    ADD_FAILURE() << caption;
    return false;
}

// Ticks 0.8 for drilling (after ticking it for top countersinking), adds
// "Mill 0.0050 (Top)" on the outline layer, cuts the outline and imports.
void AssignAndImport(TFormDXFImport& dialog) {
    EXPECT_EQ(dialog.ComboBoxDxfUnits->currentText(), "Millimeters");
    ASSERT_TRUE(dialog.TntSpeedButtonExport->isEnabled());
    Check(dialog.CheckListBoxLayersCut, "Outline", true);
    // The countersink tick comes first so that the drill tick below has something to take away.
    ASSERT_TRUE(dialog.CheckHole(dialog.TreeViewFrezenk, "Outline", 0.8, true));
    EXPECT_TRUE(TreeChecked(dialog.TreeViewFrezenk, "0.800"));
    // A size has one use at a time: ticking it for drilling must clear it from the top and bottom
    // countersink trees.
    ASSERT_TRUE(dialog.CheckHole(dialog.TreeViewDrill, "Outline", 0.8, true));
    EXPECT_TRUE(TreeChecked(dialog.TreeViewDrill, "0.800"));
    EXPECT_FALSE(TreeChecked(dialog.TreeViewFrezenk, "0.800"));
    EXPECT_FALSE(TreeChecked(dialog.TreeViewFrezenk2, "0.800"));

    // Stands in for the modal dialog that would wait for a user. The value 0.005 and side 1 become
    // the caption "Mill 0.0050 (Top)". The replacement stays in force until the DxfWindow
    // destructor puts the real dialog back.
    AddDxfMillProgramDialogRunner() = [](QWidget*, double& value, int& side, const DxfProgramTable&) {
        value = 0.005;
        side = 1;
        return true;
    };
    dialog.TntSpeedButtonAdd->click();
    // Adding must also select the new program, because the layer ticks that follow go to the
    // current program.
    ASSERT_NE(dialog.ListBoxInsulationPrograms->currentItem(), nullptr);
    EXPECT_EQ(dialog.ListBoxInsulationPrograms->currentItem()->text(), "Mill 0.0050 (Top)");
    Check(dialog.CheckListBoxInsulation, "Outline", true);
    // Pictures are taken only when the environment variable names a folder; the checks do not
    // depend on them.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        for (const int tab : {2, 3}) {
            dialog.PageControl->setCurrentIndex(tab);
            // Lets the newly chosen page be laid out and painted before it is grabbed.
            QCoreApplication::processEvents();
            dialog.grab().save(QString::fromUtf8(folder) + QStringLiteral("/dxf-import-dialog-%1.png").arg(tab));
        }
    }
    dialog.TntSpeedButtonExport->click();
}

// The main window's DXF dialog: the real dialog, shown, given the choices
// of `assign`; what it hands back is also kept in `seen`.
void InstallDxfDialog(std::function<void(TFormDXFImport&)> assign, DxfOutputSet& seen) {
    // The hook copies `assign` but holds `seen` by reference, so the caller's set must still exist
    // whenever the import command runs.
    ImportDialogs().dxfDialog = [assign, &seen](QWidget* owner, const std::string& path, DxfOutputSet& outputs) {
        TFormDXFImport dialog(owner, path);
        dialog.show();
        QCoreApplication::processEvents();
        assign(dialog);
        // An assertion that fails inside `assign` returns before the export click, so the dialog
        // ends unaccepted and the command gets no outputs.
        if (!dialog.Accepted()) return false;
        outputs = seen = dialog.Outputs();
        return true;
    };
}

// The whole surroundings of an import test: private program data, a known desk and a shown main
// window. Members are destroyed in reverse order, so the window goes before the desk and the data
// it works with.
struct DxfWindow {
    mivra::test::PrivateProgram program;
    Desk desk;
    std::unique_ptr<TFormCNC> window;
    DxfWindow() {
        SetProgramClosing(false);
        // Answers No to each question, so that no message box can block the test, including when
        // the window closes.
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::No;
        };
        window = std::make_unique<TFormCNC>();
        window->resize(1024, 768);
        window->show();
        QCoreApplication::processEvents();
    }
    ~DxfWindow() {
        // The window is closed and destroyed while the hooks are still in place; resetting them
        // first would let closing ask a real question.
        if (window) window->close();
        window.reset();
        ResetProjectDialogs();
        ResetImportDialogs();
        // The runner for the added mill program is restored by hand next to the two resets, as
        // AssignAndImport replaces it.
        AddDxfMillProgramDialogRunner() = &ShowAddDxfMillProgramDialog;
        SetProgramClosing(false);
    }
};

}  // namespace

TEST(DxfImportDialog, ImportMakesBoardItemsOfTheAssignedRoles) {
    DxfWindow w;
    const fs::path drawing = mivra::test::TestDataPath("dxf/chains.dxf");
    ImportDialogs().chooseFile = [&](QWidget*, const std::string& title, const std::string&, const std::string&) {
        EXPECT_EQ(title, "Open DXF");
        return drawing.string();
    };
    DxfOutputSet seen;
    InstallDxfDialog(AssignAndImport, seen);
    // The table is counted before the import and compared by difference, so objects already in it
    // do not matter.
    const int before = ObjectCount;
    QAction* item = w.window->findChild<QAction*>("ImportDXF1");
    ASSERT_NE(item, nullptr);
    // Runs the command with the hooks above: the file choice, then the dialog, then the making of
    // board items.
    item->trigger();
    QCoreApplication::processEvents();

    ASSERT_FALSE(seen.cut.empty());
    ASSERT_EQ(seen.programs.size(), 1u);
    EXPECT_EQ(fs::path(seen.programs[0].path).filename(), "chains Mill 0.0050 (Top).GBR");
    // A search backwards from position 0 can match only at the start, so this asks that the output
    // folder's name begins with a tilde.
    EXPECT_EQ(fs::path(seen.cut).parent_path().filename().string().rfind("~", 0), 0u);
    const std::string drill = mivra::test::ReadFileBytes(seen.drill);
    // The 0.8 mm hole is written in inches: 0.8 / 25.4 = 0.0315 to four decimals.
    EXPECT_NE(drill.find("T1C0.0315"), std::string::npos) << drill;
    // The cut outline, the top copper of the mill program and the drill.
    EXPECT_EQ(ObjectCount, before + 3);
    // The folder of the chosen drawing is remembered for the next time a DXF file is opened.
    EXPECT_EQ(ProgramMainSettings().openPathDxf, drawing.parent_path().string());
}

TEST(DxfImportDialog, EveryWrittenProgramBecomesABoardItem) {
    DxfWindow w;
    const fs::path drawing = mivra::test::TestDataPath("dxf/chains.dxf");
    ImportDialogs().chooseFile = [&](QWidget*, const std::string&, const std::string&, const std::string&) {
        return drawing.string();
    };
    DxfOutputSet seen;
    InstallDxfDialog(
        [](TFormDXFImport& dialog) {
            Check(dialog.CheckListBoxLayersCut, "Outline", true);
            // No size is ticked for drilling here, since that would take it out of the countersink
            // trees: 2.0 is sunk from the top and 0.8 from the bottom.
            ASSERT_TRUE(dialog.CheckHole(dialog.TreeViewFrezenk, "Outline", 2.0, true));
            ASSERT_TRUE(dialog.CheckHole(dialog.TreeViewFrezenk2, "Outline", 0.8, true));
            // Two insulation programs on top, one below, an engraving on top.
            for (const char* name :
                 {"Insulation #1 (Top)", "Insulation #2 (Top)", "Insulation #1 (Bottom)", "Engraving #1 (Top)"}) {
                const auto found =
                    dialog.ListBoxInsulationPrograms->findItems(QString::fromUtf8(name), Qt::MatchExactly);
                ASSERT_EQ(found.size(), 1) << name;
                // The program is made current before the tick, because the layer list belongs to
                // the current program. The same "Outline" entry is thus ticked four times, once
                // for each program.
                dialog.ListBoxInsulationPrograms->setCurrentItem(found[0]);
                Check(dialog.CheckListBoxInsulation, "Outline", true);
            }
            dialog.TntSpeedButtonExport->click();
        },
        seen);
    const int before = ObjectCount;
    w.window->findChild<QAction*>("ImportDXF1")->trigger();
    QCoreApplication::processEvents();

    ASSERT_EQ(seen.programs.size(), 4u);
    // The engraving was ticked last and is also the last program handed back; it has its own file
    // type.
    EXPECT_EQ(fs::path(seen.programs[3].path).extension(), ".PNC");
    // The cut outline, the four programs and the two countersink files; the
    // drill file holds no hole.
    ASSERT_EQ(ObjectCount, before + 7);
    std::vector<std::tuple<int, int, int>> made;  // kind, side, countersink
    for (int i = before; i < ObjectCount; ++i) {
        // Items without a layer, or whose layer does not come from a drill file, get -1, which
        // keeps them apart from drills with a countersink value.
        const TDrill* drill = ObjectTable[i]->Layer() ? DrillOfSource(ObjectTable[i]->Layer()->Drill()) : nullptr;
        made.emplace_back(LayerKindNumber(ObjectTable[i]->kind), ObjectTable[i]->layerGroup,
                          drill ? drill->CounterSink : -1);
    }
    // Sorting removes the order in which the items were made from the comparison, so the expected
    // list has to be written in ascending order too.
    std::sort(made.begin(), made.end());
    // Copper twice on top and once below, the countersinks on their sides,
    // the outline below with the bottom copper, the engraving as a
    // vector-program item on top.
    const std::vector<std::tuple<int, int, int>> expected = {
        {2, kTopSide, -1}, {2, kTopSide, -1},   {2, kBottomSide, -1}, {3, kTopSide, 1},
        {3, kBottomSide, 1}, {5, kBottomSide, -1}, {8, kTopSide, -1}};
    EXPECT_EQ(made, expected);
}

TEST(DxfImportDialog, UnitsFromTheDrawingAndNoUnitDisablesConversion) {
    mivra::test::PrivateProgram program;
    Desk desk;
    TFormDXFImport measured(nullptr, mivra::test::TestDataPath("dxf/measurement_mm.dxf").string());
    EXPECT_EQ(measured.ComboBoxDxfUnits->currentText(), "Millimeters");
    // With no unit in the drawing the box stays without a choice, and both export buttons wait for
    // one.
    TFormDXFImport bare(nullptr, mivra::test::TestDataPath("dxf/no_units.dxf").string());
    EXPECT_EQ(bare.ComboBoxDxfUnits->currentIndex(), -1);
    EXPECT_FALSE(bare.TntSpeedButtonExport->isEnabled());
    EXPECT_FALSE(bare.TntSpeedButtonExport2Gerber->isEnabled());
    bare.ComboBoxDxfUnits->setCurrentIndex(0);
    // The handler is called directly, so the test does not depend on which signal of the box leads
    // to it.
    bare.ComboBoxDxfUnitsChange();
    EXPECT_TRUE(bare.TntSpeedButtonExport->isEnabled());
    // A file that cannot be read leaves nothing to convert.
    TFormDXFImport missing(nullptr, (program.env.root() / "none.dxf").string());
    EXPECT_EQ(missing.CheckListBoxLayers->count(), 0);
    EXPECT_FALSE(missing.TntSpeedButtonExport->isEnabled());
}

// A drawing of 5.7 KB whose nested insertions expand to 2,560,000 lines:
// the dialog says it is refused and why, at once, and shows nothing.
TEST(DxfImportDialog, ADrawingExpandingBeyondTheBoundIsRefusedWithItsCount) {
    mivra::test::PrivateProgram program;
    const fs::path path = program.env.root() / "nested.dxf";
    // Four levels of 40 insertions give 40 * 40 * 40 * 40 = 2,560,000 entities. Three levels would
    // give 64,000 and stay below the bound of 1,000,000.
    mivra::test::WriteFileBytes(path, NestedInsertsDxf(40, 4));
    TFormDXFImport dialog(nullptr, path.string());
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.LabelWarning->text().toStdString(),
              "The drawing is refused: its block insertions expand it to 2560000 entities, more than the 1000000 a "
              "drawing may hold.");
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        dialog.grab().save(QString::fromUtf8(folder) + QStringLiteral("/dxf-import-refused.png"));
}

TEST(DxfImportDialog, UncheckedVisibleLayerLeavesTheRoleListsAndTrees) {
    mivra::test::PrivateProgram program;
    TFormDXFImport dialog(nullptr, mivra::test::TestDataPath("dxf/chains.dxf").string());
    // The layer must be present at first, or its absence further down would prove nothing.
    ASSERT_EQ(dialog.CheckListBoxLayersCut->findItems("Outline", Qt::MatchExactly).size(), 1);
    EXPECT_EQ(dialog.TreeViewDrill->topLevelItemCount(), 1);
    // The tick alone has to update the role lists and the trees; no refresh is called between it
    // and the checks.
    Check(dialog.CheckListBoxLayers, "Outline", false);
    EXPECT_EQ(dialog.CheckListBoxLayersCut->findItems("Outline", Qt::MatchExactly).size(), 0);
    EXPECT_EQ(dialog.CheckListBoxInsulation->findItems("Outline", Qt::MatchExactly).size(), 0);
    EXPECT_EQ(dialog.TreeViewDrill->topLevelItemCount(), 0);
}
