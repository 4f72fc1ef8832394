// The main window's layer import, offscreen: a drill file handed to the
// window opens as one drill item over a copper layer, on the side
// "DefDrillLayer" names, as one undo step that Ctrl+Z takes back; the drill
// side menu; the holes drawn over the copper; the "ExcellonImport" format
// loaded at start-up and saved at close.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/core/JobToolWidths.h"
#include "app/importers/DrillLayerSource.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "platform/IniFile.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A private program whose settings file holds the given text, with a shown
// main window; undo questions are answered Yes, the question to save the
// job at the close No.  The journal stays as earlier windows left it.
struct ImportWindow {
    mivra::test::PrivateProgram program;
    std::unique_ptr<TFormCNC> window;
    std::vector<std::string> errors;

    explicit ImportWindow(const std::string& settings) {
        SetProgramClosing(false);
        ExcellonDefaults() = ExcellonFormat{};
        std::ofstream(program.settingsFile(), std::ios::binary) << settings;
        ProjectDialogs().ask = [](QWidget*, const std::string& title, const std::string&, bool) {
            return title == "Mivra -> Undo!" ? ProjectDialogHooks::Yes : ProjectDialogHooks::No;
        };
        ProjectDialogs().showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        window = std::make_unique<TFormCNC>();
        window->resize(1024, 768);
        window->show();
        QCoreApplication::processEvents();
    }
    ~ImportWindow() {
        if (window) window->close();
        window.reset();
        ResetProjectDialogs();
        SetProgramClosing(false);
        ExcellonDefaults() = ExcellonFormat{};
    }
    // The file as the command line hands it over, opened as the timer does.
    bool Open(const fs::path& path) {
        const std::string arguments = "open=\"" + path.string() + "\"";
        if (!HandOffOpenFile(arguments.c_str(), false)) return false;
        return window->OpenPendingFile();
    }
    std::string Setting(const char* key) const {
        return mivra::platform::GetPrivateProfileText("ExcellonImport", key, "(none)",
                                                      program.settingsFile().string().c_str());
    }
};

const TDrill* DrillOf(const CNCObj* item) {
    return item && item->Layer() ? DrillOfSource(item->Layer()->Drill()) : nullptr;
}

struct DrillCase {
    const char* name;
    std::optional<fs::path> copper, drill;
    const char* excellonSettings;  // the format the file needs, where it declares none
    int holes;
    int side;
};

TEST(LayerImportWindow, DrillFileOverCopperIsOneDrillItemAndOneUndoStep) {
    const DrillCase cases[] = {
        {"fixture", mivra::test::TestDataPath("excellon/board-F_Cu.gbr"),
         mivra::test::TestDataPath("excellon/board-in-leading.drl"), "Ints=2\r\nDecs=4\r\nZOF=76\r\nInches=1\r\n", 73,
         kBottomSide},
        {"corpus", mivra::test::CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GTL"),
         mivra::test::CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.TXT"),
         "Ints=2\r\nDecs=3\r\nZOF=84\r\nInches=1\r\n", 427, kTopSide},
    };
    for (const DrillCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.copper || !c.drill) {
            std::printf("corpus not present: the %s case is skipped\n", c.name);
            continue;
        }
        ImportWindow w("[SettingsVRKE]\r\nDefDrillLayer=" + std::to_string(c.side) + "\r\n[ExcellonImport]\r\n" +
                       c.excellonSettings);
        ASSERT_TRUE(w.Open(*c.copper));
        ASSERT_EQ(ObjectCount, 1);
        CNCObj* copper = ObjectTable[0];
        EXPECT_FALSE(w.window->HasVectorData(copper));
        const int stepsBefore = UndoStepCount();

        ASSERT_TRUE(w.Open(*c.drill));
        ASSERT_EQ(ObjectCount, 2);
        CNCObj* drillItem = ObjectTable[1];
        const TDrill* drill = DrillOf(drillItem);
        ASSERT_NE(drill, nullptr);
        EXPECT_TRUE(w.window->HasVectorData(drillItem));
        EXPECT_EQ(drill->Holes()->Count(), c.holes);
        EXPECT_EQ(drillItem->layerGroup, c.side);
        EXPECT_EQ(UndoStepCount(), stepsBefore + 1);
        EXPECT_EQ(w.window->findChild<QAction*>("Undo1")->text().toStdString(), "Undo [2] -> Import ");

        QTest::keyClick(w.window.get(), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(ObjectCount, 1);
        EXPECT_EQ(ObjectTable[0], copper);
        EXPECT_EQ(UndoStepCount(), stepsBefore);
        for (const std::string& error : w.errors) ADD_FAILURE() << error;
    }
}

TEST(LayerImportWindow, CopperAndDrillSetIsOneGroupAndTheSideMenuMovesTheDrill) {
    ImportWindow w("[SettingsVRKE]\r\nDefDrillLayer=0\r\n");
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    request.drills[0] = mivra::test::TestDataPath("excellon/board-in-leading.drl").string();
    ImportPlacement placement;
    request.placement = &placement;
    // Without drill items the drill tool table button says so and is off.
    auto* drillTools = w.window->findChild<QToolButton*>("TntSpeedButtonDrillToolTable");
    ASSERT_NE(drillTools, nullptr);
    EXPECT_EQ(drillTools->text().toStdString(), "drill tools: none");
    EXPECT_FALSE(drillTools->isEnabled());
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 2);
    ASSERT_NE(placement.group, nullptr);
    // The board's hole sizes, each drilled by a drill of its size, and the
    // drill-layer menu on the button.
    EXPECT_EQ(drillTools->text().toStdString(), "drill tools: 15.7, 31.5, 39.4, 47.2, 126.0");
    EXPECT_TRUE(drillTools->isEnabled());
    EXPECT_EQ(drillTools->toolTip().toStdString().rfind("drill tools:\r\nHole 1 0.016\"", 0), 0u);
    EXPECT_EQ(drillTools->menu(), w.window->findChild<QMenu*>("PopupMenuDrillLayer"));
    // The Tools menu's item opens the drill tool table as the button does.
    int tableShown = 0;
    w.window->BuildMenus();
    JobDialogs().drillToolTable = [&](QWidget*, DrillToolTableRequest&) { return ++tableShown > 0; };
    auto* drillItem1 = w.window->findChild<QAction*>("DrillToolTable1");
    ASSERT_NE(drillItem1, nullptr);
    drillItem1->trigger();
    EXPECT_EQ(tableShown, 1);
    drillTools->click();
    EXPECT_EQ(tableShown, 2);
    JobDialogs().drillToolTable = nullptr;
    CNCObj* drillItem = ObjectTable[1];
    ASSERT_NE(DrillOf(drillItem), nullptr);
    // The drill lies on the copper item's place, its holes in the copper's frame.
    EXPECT_EQ(drillItem->x, ObjectTable[0]->x);
    EXPECT_EQ(drillItem->y, ObjectTable[0]->y);
    EXPECT_EQ(drillItem->layerGroup, kTopSide);

    // The board view draws the holes, all of them within the copper's extent.
    TFormCNC& window = *w.window;
    window.ZoomToFit();
    window.RepaintAll();
    const QImage picture = window.FrameBuffer().copy(window.CanvasForm()->rect());
    const QRgb holeColour = QColorFromColorWord(MapColor(kColorDrill)).rgb() | 0xFF000000u;
    QRect holes;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) | 0xFF000000u) == holeColour) holes |= QRect(x, y, 1, 1);
    ASSERT_FALSE(holes.isEmpty());
    const CNCObj& copper = *ObjectTable[0];
    const BoardViewState& view = window.View();
    auto px = [&](double dots, double origin, int offset) {
        return static_cast<int>(std::lround(dots / view.scale + origin + offset));
    };
    const QRect extent(QPoint(px(copper.x, view.originX, view.offsetX), px(copper.y, view.originY, view.offsetY)),
                       QPoint(px(copper.x + copper.GetWidthDots(), view.originX, view.offsetX),
                              px(copper.y + copper.GetHeightDots(), view.originY, view.offsetY)));
    EXPECT_TRUE(extent.contains(holes)) << "holes " << holes.left() << "," << holes.top() << " " << holes.width() << "x"
                                        << holes.height() << " extent " << extent.left() << "," << extent.top() << " "
                                        << extent.width() << "x" << extent.height();

    auto* menu = w.window->findChild<QMenu*>("PopupMenuDrillLayer");
    ASSERT_NE(menu, nullptr);
    QAction* top = w.window->findChild<QAction*>("DrillonTopLayer1");
    QAction* bottom = w.window->findChild<QAction*>("DrillonBottomLayer1");
    ASSERT_TRUE(top && bottom);
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(top->isChecked());
    EXPECT_FALSE(bottom->isChecked());

    bottom->trigger();
    EXPECT_EQ(drillItem->layerGroup, kBottomSide);
    EXPECT_EQ(ObjectTable[0]->layerGroup, kTopSide);  // copper keeps its side
    EXPECT_EQ(ProgramMainSettings().defDrillLayer, 1);
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(top->isChecked());
    EXPECT_TRUE(bottom->isChecked());
    // A second switch to the same side moves nothing.
    EXPECT_FALSE(w.window->SetDrillLayerSide(kBottomSide, true));
}

// Two copper layers and two drill files: one group of four, the members in
// the set's order (top copper, bottom copper, the drills by slot), every
// layer on the first one's place; "Drill on Bottom Layer" moves both drills
// and neither copper layer.  The journal's file steps (group, ungroup) work
// in this window whatever an earlier window left behind.
TEST(LayerImportWindow, TwoCopperLayersAndTwoDrillsAreOneGroupInSetOrder) {
    ImportWindow w("[SettingsVRKE]\r\nDefDrillLayer=0\r\n");
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    request.bottomCopper = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    request.drills[0] = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();
    request.drills[1] = mivra::test::TestDataPath("excellon/board-mm-decimal.drl").string();
    ImportPlacement placement;
    request.placement = &placement;
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 4);
    ASSERT_NE(placement.group, nullptr);
    EXPECT_EQ(placement.item, nullptr);

    std::vector<CNCObj*> members;
    for (const CNCObjGroup::Member& member : placement.group->Members()) members.push_back(member.Item());
    ASSERT_EQ(members.size(), 4u);
    CNCObj* top = members[0];
    CNCObj* bottom = members[1];
    ASSERT_TRUE(top && bottom && members[2] && members[3]);
    EXPECT_EQ(top->Layer()->SourceName, request.topCopper);
    EXPECT_EQ(bottom->Layer()->SourceName, request.bottomCopper);
    EXPECT_EQ(top->layerGroup, kTopSide);
    EXPECT_EQ(bottom->layerGroup, kBottomSide);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const TDrill* drill = DrillOf(members[2 + k]);
        ASSERT_NE(drill, nullptr);
        EXPECT_EQ(std::string(drill->Path()), request.drills[k]);
        EXPECT_EQ(drill->Holes()->Count(), 73);
        EXPECT_EQ(members[2 + k]->layerGroup, kTopSide);
    }
    // Every layer puts the files' origin on one board point (its place plus
    // its layer origin); the rasters differ in size, so the places differ.
    const CNCVector& topLayer = *top->Layer()->CopperLayer();
    for (CNCObj* item : members) {
        const CNCVector& layer = *item->Layer()->CopperLayer();
        EXPECT_NEAR(item->x + layer.OriginX, top->x + topLayer.OriginX, 1e-9);
        EXPECT_NEAR(item->y + layer.OriginY, top->y + topLayer.OriginY, 1e-9);
    }
    EXPECT_NE(bottom->x, top->x);

    w.window->findChild<QAction*>("DrillonBottomLayer1")->trigger();
    EXPECT_EQ(members[2]->layerGroup, kBottomSide);
    EXPECT_EQ(members[3]->layerGroup, kBottomSide);
    EXPECT_EQ(top->layerGroup, kTopSide);
    EXPECT_EQ(bottom->layerGroup, kBottomSide);
    EXPECT_FALSE(w.window->SetDrillLayerSide(kBottomSide, true)) << "a second switch to the same side";

    // The group's members are selected by the import; ungrouping is a file
    // step whose snapshot lands in the journal's folder.
    const int steps = UndoStepCount();
    for (CNCObj* item : members) item->selected = 1;
    w.window->Ungroupselectedobjects1Click();
    EXPECT_EQ(UndoStepCount(), steps + 1);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kUnGroup);
    for (const std::string& error : w.errors) ADD_FAILURE() << error;
}

TEST(LayerImportWindow, ExcellonFormatIsLoadedAtStartAndTheRememberedOneSavedAtClose) {
    ImportWindow w("[ExcellonImport]\r\nInts=3\r\nDecs=3\r\nZOF=84\r\nInches=0\r\nAbs=1\r\n");
    const ExcellonFormat loaded = ExcellonDefaults();
    EXPECT_EQ(loaded.IntegerDigits, 3);
    EXPECT_EQ(loaded.DecimalDigits, 3);
    EXPECT_EQ(loaded.ZeroMode, 'T');
    EXPECT_EQ(loaded.Inches, 0);
    // A file that names its units: the import keeps its format as the default.
    ASSERT_TRUE(w.window->ImportLayerFile(mivra::test::TestDataPath("excellon/board-in-decimal.drl").string()));
    const ExcellonFormat remembered = ExcellonDefaults();
    EXPECT_EQ(remembered.Inches, 1);
    w.window->close();
    EXPECT_EQ(w.Setting("Ints"), std::to_string(remembered.IntegerDigits));
    EXPECT_EQ(w.Setting("Decs"), std::to_string(remembered.DecimalDigits));
    EXPECT_EQ(w.Setting("ZOF"), std::to_string(remembered.ZeroMode));
    EXPECT_EQ(w.Setting("Inches"), "1");
}

}  // namespace

namespace {

// The canvas's picture with nothing selected.
QImage BoardPicture(TFormCNC& window) {
    window.TntSpeedButtonArrowClick(true);
    window.RepaintAll();
    return window.FrameBuffer().copy(window.CanvasForm()->rect());
}

// The rectangle of the copper a picture shows over an empty one: the pixels
// of the colour at the middle of what changed (the tool paths around the
// copper have colours of their own).
QRect Drawn(const QImage& before, const QImage& after) {
    QRect changed;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixel(x, y) != before.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    if (changed.isEmpty()) return changed;
    const QRgb copper = after.pixel(changed.center());
    QRect drawn;
    for (int y = changed.top(); y <= changed.bottom(); ++y)
        for (int x = changed.left(); x <= changed.right(); ++x)
            if (after.pixel(x, y) == copper) drawn |= QRect(x, y, 1, 1);
    return drawn;
}

// "UseOrigin": the board whose lower-left is its file's origin is drawn with
// that corner on OriginX/OriginY of the desk (board inches, Y up; shifted by
// the tool's allowance), as the canvas shows it; Ctrl+Z puts it back where
// the import without the origin puts it.
TEST(LayerImportWindow, UseOriginPutsTheBoardsCornerOnTheOriginAndUndoTakesItBack) {
    ImportWindow w("[SettingsVRKE]\r\nUseOrigin=0\r\nOriginX[inch]=1.5\r\nOriginY[inch]=1.25\r\n");
    TFormCNC& window = *w.window;
    QAction* undo = window.findChild<QAction*>("Undo1");
    ASSERT_NE(undo, nullptr);
    window.ZoomToFit();
    const QImage empty = BoardPicture(window);
    const fs::path board = mivra::test::TestDataPath("mainwindow/board-at-origin.gbr");
    ASSERT_TRUE(w.Open(board));
    const QRect centred = Drawn(empty, BoardPicture(window));
    undo->trigger();
    ASSERT_EQ(ObjectCount, 0);

    ProgramMainSettings().useOrigin = true;
    ASSERT_TRUE(w.Open(board));
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kMove) << "the placement is a step of its own";
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        window.grab().save(QString::fromUtf8(folder) + "/use-origin.png");
    const QRect drawn = Drawn(empty, BoardPicture(window));
    ASSERT_FALSE(drawn.isEmpty());
    const BoardViewState& view = window.View();
    double left = 0, bottom = 0, right = 0, top = 0;
    ViewToBoard(view, drawn.left(), drawn.bottom() + 1, left, bottom);
    ViewToBoard(view, drawn.right() + 1, drawn.top(), right, top);
    const double pixel = view.scale / view.dotsPerInch, tool = JobInsulationWidth().Inch();
    // Within the pixels at the fitted zoom (about 23 mil each).
    EXPECT_NEAR(left, 1.5 - tool, 2.5 * pixel);
    EXPECT_NEAR(bottom, 1.25 + tool, 2.5 * pixel);
    EXPECT_NEAR(right - left, 20 / 25.4, 3 * pixel);
    EXPECT_NEAR(top - bottom, 10 / 25.4, 3 * pixel);
    EXPECT_GT((drawn.topLeft() - centred.topLeft()).manhattanLength(), 20);

    undo->trigger();
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kImport);
    EXPECT_EQ(Drawn(empty, BoardPicture(window)), centred);

    // A hole inserted at a point stays there, one step, with either setting.
    ProgramMainSettings().razirezo = true;
    ASSERT_TRUE(window.InsertHole(0.02, 3.0, 2.0));
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kInsertHole);
    EXPECT_TRUE(ProgramMainSettings().useOrigin && ProgramMainSettings().razirezo) << "both come back";
    const CNCObj& hole = *ObjectTable[ObjectCount - 1];
    double cx = 0, cy = 0;
    ASSERT_TRUE(hole.GetFrameCentre(cx, cy));
    EXPECT_NEAR(cx / view.dotsPerInch, 3.0, 1e-6);
    EXPECT_NEAR(view.deskHeightIn - cy / view.dotsPerInch, 2.0, 1e-6);
    ProgramMainSettings().useOrigin = ProgramMainSettings().razirezo = false;
    for (const std::string& error : w.errors) ADD_FAILURE() << error;
}

// The notes box after an import names a paste layer cut short and the rows
// a list left out.
TEST(LayerImportWindow, ImportNotesNameACutPasteLayerAndTheRowsAListLeftOut) {
    ImportWindow w("");
    std::vector<std::string> shown;
    ImportDialogs().showWarning = [&shown](QWidget*, const std::string& title, const std::string& text) {
        shown.push_back(title + ": " + text);
    };
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("mainwindow/board-at-origin.gbr").string();
    request.stencilTop = mivra::test::TestDataPath("stencil/cut-short.gbr").string();
    request.pickAndPlace = mivra::test::TestDataPath("pnp/fixed-footer.txt").string();
    EXPECT_TRUE(w.window->ImportLayerFile(request));
    ResetImportDialogs();
    EXPECT_EQ(ObjectCount, 3);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              "Mivra -> Import: cut-short.gbr: the file ends before its end code (M02): it is cut short\n\n"
              "fixed-footer.txt: 1 row gives no position (X and Y) and is no component: line 7");
}

}  // namespace
