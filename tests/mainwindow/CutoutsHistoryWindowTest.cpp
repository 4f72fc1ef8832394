// The cut-outs history in the main window, offscreen: created at the start
// and by the settings dialog while "COH" is on, freed when it goes off and
// at the close (deleting the switched-off sets), the "Cutouts History" menu
// with its states, a set saved once per change of the job when the
// programs are built for CNC mode, the used areas drawn under the items,
// and the dialog that switches the sets.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <set>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/DataFolders.h"
#include "app/core/IniSettings.h"
#include "app/core/ProgramClosing.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/mainwindow/CutoutsDrawing.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/SettingsDialogHook.h"
#include "app/mainwindow/TFormCutouts.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/CutoutsFile.h"
#include "app/writers/CutoutsHistory.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;
using mivra::test::ShownWindow;

// Contour units per inch, so one unit is a micrometre.
constexpr int32_t kInch = 25400;
constexpr const char* kCohOn = "[SettingsVRKE]\r\nCOH=1\r\n";
constexpr const char* kCohOff = "[SettingsVRKE]\r\nCOH=0\r\n";

// A square with its lower left corner at x, y, all in inches: Square(2, 2, 2) runs from 50800 to
// 101600 units on both axes. The path is left open; the last point does not repeat the first.
Path Square(double x, double y, double side) {
    const auto u = [](double v) { return static_cast<int32_t>(v * kInch); };
    return {IntPoint(u(x), u(y)), IntPoint(u(x + side), u(y)), IntPoint(u(x + side), u(y + side)),
            IntPoint(u(x), u(y + side))};
}

fs::path CutoutsFolder() {
    char folder[kDataPathSize] = "";
    // EXPECT, because a fatal assertion of gtest cannot stand in a function that returns a value.
    EXPECT_TRUE(GetWorkPath(folder, sizeof folder, "Cutouts"));
    return folder;
}

// Sets stored before the window starts, named as the history names them.
void StoreSets(const std::vector<std::string>& names) {
    const fs::path folder = CutoutsFolder();
    fs::create_directories(folder);
    // Each square is half an inch wide and starts an inch after the last one, so the sets never
    // touch and stay separate contours when united. The dialog test counts on that: three sets
    // switched on give three paths.
    double x = 1;
    for (const std::string& name : names) {
        ASSERT_TRUE(SavePco((folder / (name + ".PCO")).c_str(), {Square(x, 1, 0.5)}));
        x += 1;
    }
}

// The sets read by the history, one of them then switched off.
void StoreSetsOneSwitchedOff(const std::vector<std::string>& names, const std::string& off) {
    StoreSets(names);
    // The files were written past the history, so it has to read them before a name can be
    // switched off; the second Reload then leaves the paths of that set out.
    CutoutsHistory()->Reload();
    CutoutsHistory()->Uncheck(off);
    CutoutsHistory()->Reload();
}

std::set<std::string> StoredSets() {
    std::set<std::string> names;
    // No folder is made until something is stored, and directory_iterator would throw on a missing
    // one.
    if (!fs::exists(CutoutsFolder())) return names;
    for (const auto& entry : fs::directory_iterator(CutoutsFolder()))
        if (entry.path().extension() == ".PCO") names.insert(entry.path().stem().string());
    return names;
}

// Whether the two entries of the "Cutouts History" menu are enabled.
struct MenuStates {
    bool clear, setup;
};

MenuStates HistoryMenu(TFormCNC& window) {
    QMenu* history = window.menuBar()->findChild<QMenu*>("CutoutsHistory1");
    EXPECT_NE(history, nullptr);
    if (!history) return {};
    // The entries get their states when the menu is about to open. Nothing opens it here, so the
    // signal is sent by hand; without it the states of the last call would be read.
    Q_EMIT history->aboutToShow();
    return {history->findChild<QAction*>("ClearHistoryofCutouts1")->isEnabled(),
            history->findChild<QAction*>("CutoutsHistorySetup1")->isEnabled()};
}

// The settings dialog as a stand-in that switches "COH".
void InstallCohSwitch(bool on) {
    // The lambda holds its own copy of "on", as it runs later, at the click on the setup button,
    // when this function has long returned.
    SetSettingsDialogRunner([on](QWidget*) {
        ProgramMainSettings().coh = on;
        return SettingsDialogOutcome{};
    });
}

// The dialog runner, the history and the changed mark belong to the process and not to a window,
// so they are put back around each test, also when one stops at a failed assertion.
struct CutoutsWindowTest : testing::Test {
    void SetUp() override { ClearCutoutsChanged(); }
    void TearDown() override {
        SetSettingsDialogRunner(nullptr);
        FreeCutoutsHistory();
        ClearCutoutsChanged();
    }
};

// A main window of the private program, shown; closed when it goes.
struct OpenWindow {
    std::unique_ptr<TFormCNC> window;
    OpenWindow() {
        // The closing flag outlives a window. It is cleared before one is made and again after it
        // has gone, so that the next window does not start as if the program were ending.
        SetProgramClosing(false);
        window = std::make_unique<TFormCNC>();
        window->resize(1024, 768);
        window->show();
        QCoreApplication::processEvents();
    }
    ~OpenWindow() {
        // The test may have closed the window already, as the end of the first test does.
        window->close();
        window.reset();
        SetProgramClosing(false);
    }
};

// Two windows share one settings file. The first starts with "COH" off, has it switched on and off
// through the settings dialog, and saves it as on when it closes; the second must then create the
// history by itself.
TEST_F(CutoutsWindowTest, HistoryFollowsCohAtTheStartInTheSettingsAndAtTheClose) {
    mivra::test::PrivateProgram program;
    // Written before the window is made, which reads it at its start.
    mivra::test::WriteFileBytes(program.settingsFile(), kCohOff);
    {
        OpenWindow w;
        EXPECT_EQ(CutoutsHistory(), nullptr);
        MenuStates states = HistoryMenu(*w.window);
        EXPECT_FALSE(states.clear);
        EXPECT_FALSE(states.setup);

        // Stored while no history exists, so finding both names afterwards shows that a newly
        // created history reads the folder.
        StoreSets({"2025-03-07 14-05-09", "2025-03-07 14-05-10"});
        InstallCohSwitch(true);
        w.window->findChild<QToolButton*>("TntSpeedButtonSetup")->click();
        ASSERT_NE(CutoutsHistory(), nullptr) << "switched on in the settings";
        EXPECT_EQ(CutoutsHistory()->Names().size(), 2u);
        states = HistoryMenu(*w.window);
        EXPECT_TRUE(states.clear);
        EXPECT_TRUE(states.setup);

        // Every set switched off: listed (Setup) but nothing left to clear.
        CutoutsHistory()->Uncheck("2025-03-07 14-05-09");
        CutoutsHistory()->Uncheck("2025-03-07 14-05-10");
        CutoutsHistory()->Reload();
        states = HistoryMenu(*w.window);
        EXPECT_FALSE(states.clear);
        EXPECT_TRUE(states.setup);
        // One set is switched on again so that the freeing below has one to delete and one to
        // keep.
        CutoutsHistory()->Check("2025-03-07 14-05-10");
        CutoutsHistory()->Reload();

        // Switched off in the settings: freed, its switched-off set deleted.
        InstallCohSwitch(false);
        w.window->findChild<QToolButton*>("TntSpeedButtonSetup")->click();
        EXPECT_EQ(CutoutsHistory(), nullptr);
        EXPECT_EQ(StoredSets(), std::set<std::string>{"2025-03-07 14-05-10"});
        states = HistoryMenu(*w.window);
        EXPECT_FALSE(states.clear);
        EXPECT_FALSE(states.setup);
        ProgramMainSettings().coh = true;  // saved at the close
    }
    {
        OpenWindow w;
        ASSERT_NE(CutoutsHistory(), nullptr) << "created at the start";
        EXPECT_EQ(CutoutsHistory()->Names(), std::vector<std::string>{"2025-03-07 14-05-10"});
        CutoutsHistory()->Uncheck("2025-03-07 14-05-10");
        // Closed by hand while the window object still exists, so the history must go with the
        // close and not only with the destructor. No Reload is needed after Uncheck for the file
        // to be deleted.
        w.window->close();
        EXPECT_EQ(CutoutsHistory(), nullptr) << "freed at the close";
        EXPECT_TRUE(StoredSets().empty()) << "the switched-off set went with it";
    }
}

TEST_F(CutoutsWindowTest, ClearDeletesEverySetAndDisablesTheMenu) {
    ShownWindow w(kCohOn);
    ASSERT_NE(CutoutsHistory(), nullptr);
    // "b" is switched off first to show that clearing deletes its file too, and not only the sets
    // in use.
    StoreSetsOneSwitchedOff({"a", "b", "c"}, "b");
    ASSERT_TRUE(HistoryMenu(*w.window).clear);
    w.window->menuBar()->findChild<QAction*>("ClearHistoryofCutouts1")->trigger();
    EXPECT_TRUE(StoredSets().empty());
    const MenuStates states = HistoryMenu(*w.window);
    EXPECT_FALSE(states.clear);
    EXPECT_FALSE(states.setup);
}

// An Edge.Cuts outline (80 x 60 mm) as the job's mechanical item, all its
// contours selected.
bool ImportSelectedOutline(TFormCNC& window) {
    LayerImportRequest request;
    request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    // With exactly one object in the table, ObjectTable[0] below is sure to be the outline just
    // imported.
    if (!window.ImportLayerFile(request) || ObjectCount != 1) return false;
    CNCVector* outline = ObjectTable[0]->Layer()->GetToolLayer(0);
    return outline && outline->SelectContours(false, true) > 0;
}

TEST_F(CutoutsWindowTest, ProgramsBuiltTwiceWithoutAChangeSaveOneSet) {
    ShownWindow w(kCohOn);
    ASSERT_TRUE(ImportSelectedOutline(*w.window));
    // CutoutsChanged() is 1 once the present job has been stored and 0 while a save is still due.
    // Clearing it after the import gives the first build a defined start.
    ClearCutoutsChanged();
    w.window->BuildProgramsForCncMode();
    EXPECT_EQ(CutoutsChanged(), 1);
    ASSERT_EQ(StoredSets().size(), 1u);
    ASSERT_FALSE(IsPathListEmpty(CutoutsHistory()));
    // Kept to compare with the contour after the second save.
    const size_t points = CutoutsHistory()->Paths()[0].size();
    w.window->BuildProgramsForCncMode();
    EXPECT_EQ(CutoutsChanged(), 1) << "no second set without a change of the job";
    EXPECT_EQ(StoredSets().size(), 1u);

    w.window->MarkJobChanged();
    EXPECT_EQ(CutoutsChanged(), 0);
    w.window->BuildProgramsForCncMode();
    // The files are not counted again: set names go down to the second only, so two quick saves
    // may share one. The mark and the united contour do not depend on the clock.
    EXPECT_EQ(CutoutsChanged(), 1) << "saved again after the change";
    EXPECT_EQ(CutoutsHistory()->Paths()[0].size(), points) << "the same area united with itself";
}

TEST_F(CutoutsWindowTest, ProgramsBuiltWithCohOffSaveNothing) {
    ShownWindow w(kCohOff);
    ASSERT_TRUE(ImportSelectedOutline(*w.window));
    w.window->BuildProgramsForCncMode();
    // The mark stays at 0 because nothing was stored, not because nothing was selected: the same
    // outline gives a set when "COH" is on.
    EXPECT_EQ(CutoutsChanged(), 0);
    EXPECT_TRUE(StoredSets().empty());
}

// ---- the drawing -----------------------------------------------------------------------

QRgb Rgb(ColorWord word) {
    return QColorFromColorWord(word).rgb();
}

TEST_F(CutoutsWindowTest, UsedAreasAreCutOutOfTheMaterialAreaOrOutlinedDashed) {
    ShownWindow w(kCohOn);
    ASSERT_NE(CutoutsHistory(), nullptr);
    // The view is fixed first, as the screen points taken below hold only for this zoom.
    w.window->ZoomToFit();
    // The callback supplies the area in place of a job: a square from 2 to 4 inches on both axes.
    ASSERT_TRUE(CutoutsHistory()->AddCurrent(false, [](Paths& out) {
        out = {Square(2, 2, 2)};
        return true;
    }));
    const QRgb material = Rgb(static_cast<ColorWord>(ProgramMainSettings().materialAreaColor));
    const QRgb desk = Rgb(MapColor(kColorDesktop));
    const QPoint inside = w.window->BoardToScreen(3, 3);
    const QPoint corner = w.window->BoardToScreen(2, 2);
    // Outside the used square but inside the material area added later, which spans 1 to 6 by 1 to
    // 5 inches.
    const QPoint aside = w.window->BoardToScreen(5, 3);

    // No material area: a dashed outline in its colour, the inside left alone.
    w.window->RepaintAll();
    const QImage& frame = w.window->FrameBuffer();
    EXPECT_EQ(frame.pixel(inside), desk);
    int onEdge = 0, offEdge = 0;
    // Both ends of the square's lower edge. The loop takes their minimum and maximum, so it works
    // whichever way the board's X runs on the screen, and leaves out two dots at each end to keep
    // clear of the side edges.
    const QPoint right = w.window->BoardToScreen(2, 2), left = w.window->BoardToScreen(4, 2);
    for (int x = std::min(left.x(), right.x()) + 2; x < std::max(left.x(), right.x()) - 2; ++x)
        (frame.pixel(x, corner.y()) == material ? onEdge : offEdge)++;
    EXPECT_GT(onEdge, 0) << "the outline is drawn";
    EXPECT_GT(offEdge, 0) << "in dashes";

    // A material area around it: filled, the used area cut out of it.
    ASSERT_TRUE(w.window->AddMaterialAreaPoint(1, 1));
    // The second point completes the rectangle, as the corner opposite to the first.
    ASSERT_TRUE(w.window->AddMaterialAreaPoint(6, 5));
    w.window->RepaintAll();
    EXPECT_EQ(w.window->FrameBuffer().pixel(aside), material);
    EXPECT_EQ(w.window->FrameBuffer().pixel(inside), desk) << "the used area shows the board background";
    EXPECT_EQ(w.window->FrameBuffer().pixel(corner), material) << "outlined in the material colour";

    // Cleared: nothing is cut out any more.
    ASSERT_TRUE(CutoutsHistory()->Clear());
    w.window->RepaintAll();
    // The same dot that showed the desk a moment ago.
    EXPECT_EQ(w.window->FrameBuffer().pixel(inside), material);
}

// The work-area regions over the used areas: the overlay dashed green on
// the rectangles' union, drawn last; undo and redo of the journal take a
// rectangle back and bring it again; Clear All Regions drops the overlay.
TEST_F(CutoutsWindowTest, WorkAreaOverlayOverTheUsedAreasWithUndoAndRedo) {
    ShownWindow w(kCohOn);
    w.window->ZoomToFit();
    ASSERT_TRUE(CutoutsHistory()->AddCurrent(false, [](Paths& out) {
        out = {Square(2, 2, 2), Square(5, 1.5, 1)};
        return true;
    }));
    ASSERT_TRUE(w.window->AddMaterialAreaPoint(1, 1));
    ASSERT_TRUE(w.window->AddMaterialAreaPoint(8, 6));
    QAction* add = w.window->findChild<QAction*>("AddContoursandHoles1");
    ASSERT_NE(add, nullptr);
    // The menu action creates the selection that the rectangles are added to.
    add->trigger();
    TCNCSelect* select = w.window->CncSelection();
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(w.window->CncSelectionOutlineShown());
    // Corners in inches. This one and the next overlap from 3 to 3.5 by 2.5 to 3, so their union
    // is a single area.
    ASSERT_TRUE(select->AddRect(1.5, 1.5, 3.5, 3));
    // One step per rectangle, so that a single undo takes back only the second.
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kSelectionRegion));
    ASSERT_TRUE(select->AddRect(3, 2.5, 6.5, 4.5));
    ASSERT_TRUE(RecordUndoStep(UndoOperation::kSelectionRegion));
    w.window->RepaintAll();

    const QRgb green = qRgb(0, 255, 0);
    // Dashes along an edge: some of its dots green, none far off it.
    auto greenAlong = [&](double x0, double x1, double y) {
        // Counts green dots on three screen rows around the edge, which allows for a line that is
        // rounded one dot up or down. Three dots at each end are left out, so that edges crossing
        // there do not count.
        const QPoint a = w.window->BoardToScreen(x0, y), b = w.window->BoardToScreen(x1, y);
        int count = 0;
        for (int x = std::min(a.x(), b.x()) + 3; x < std::max(a.x(), b.x()) - 3; ++x)
            for (int dy = -1; dy <= 1; ++dy) count += w.window->FrameBuffer().pixel(x, a.y() + dy) == green;
        return count;
    };
    EXPECT_GT(greenAlong(1.5, 3.5, 1.5), 0) << "the first rectangle's lower edge";
    EXPECT_GT(greenAlong(3, 6.5, 4.5), 0) << "the second rectangle's upper edge";
    // This stretch lies within the overlap of the two rectangles.
    EXPECT_EQ(greenAlong(3.2, 3.4, 2.8), 0) << "no edge inside the union";
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        w.window->FrameBuffer().save(QString::fromUtf8(folder) + "/workarea-over-cutouts.png");

    ASSERT_TRUE(UndoLastStep());
    // The first rectangle stays: the count goes from 2 to 1, and redo brings it back to 2.
    EXPECT_EQ(select->Count(), 1);
    w.window->RepaintAll();
    EXPECT_EQ(greenAlong(3, 6.5, 4.5), 0) << "taken back";
    ASSERT_TRUE(RedoLastStep());
    EXPECT_EQ(select->Count(), 2);

    w.window->ClearContoursandHolesAll1Click();
    // The window no longer has a selection, so the pointer "select" is not used from here on.
    EXPECT_EQ(w.window->CncSelection(), nullptr);
    EXPECT_EQ(UndoStepCount(), 0) << "the regions' steps go with them";
    w.window->RepaintAll();
    EXPECT_EQ(greenAlong(1.5, 3.5, 1.5), 0);
}

TEST_F(CutoutsWindowTest, TheSavedAreaIsDrawnWhereTheOutlineLies) {
    ShownWindow w(kCohOn);
    ASSERT_TRUE(ImportSelectedOutline(*w.window));
    w.window->ZoomToFit();
    w.window->BuildProgramsForCncMode();
    ASSERT_FALSE(IsPathListEmpty(CutoutsHistory()));
    ASSERT_TRUE(w.window->AddMaterialAreaPoint(-10, -10));
    // From -10 to 30 inches on both axes, far larger than the board of 80 x 60 mm, so material
    // lies on all four sides of it.
    ASSERT_TRUE(w.window->AddMaterialAreaPoint(30, 30));
    w.window->RepaintAll();
    int32_t box[4] = {};
    // The outline's own bounds on the screen serve as the measure: a saved area that was shifted
    // or mirrored away from the outline would miss the probes below.
    ASSERT_TRUE(ObjectTable[0]->GetBoundsRect(box, 0, false, 0));
    const QRect drawn(QPoint(box[0], box[1]), QPoint(box[2], box[3]));
    // A board only a few dots wide would make the probes meaningless.
    ASSERT_GT(drawn.width(), 40);
    const QRgb material = Rgb(static_cast<ColorWord>(ProgramMainSettings().materialAreaColor));
    const QRgb desk = Rgb(MapColor(kColorDesktop));
    const QImage& frame = w.window->FrameBuffer();
    EXPECT_EQ(frame.pixel(drawn.center()), desk) << "the board's area is used";
    // Ten dots beyond the middle of each side, where the material must still be whole.
    for (const QPoint outside : {drawn.center() - QPoint(drawn.width() / 2 + 10, 0),
                                 drawn.center() + QPoint(drawn.width() / 2 + 10, 0),
                                 drawn.center() - QPoint(0, drawn.height() / 2 + 10),
                                 drawn.center() + QPoint(0, drawn.height() / 2 + 10)})
        EXPECT_EQ(frame.pixel(outside), material) << outside.x() << "," << outside.y();
}

TEST(CutoutsDrawing, PointsFollowTheViewAndStopAt65535) {
    BoardViewState view;
    view.dotsPerInch = 1000;
    view.inverseScale = 0.1;  // 100 pixels per inch
    view.deskHeightIn = 10;
    view.originX = 5, view.originY = 7;
    view.offsetX = -20, view.offsetY = -30;
    const CutoutsView v = MakeCutoutsView(view, 0, 0, true);
    // The second point is 127 units right of the origin, which is 0.005 inch or half a pixel:
    // floor(5 + 0.5 - 20 + 0.5) = -14. Its Y is one unit further out than half a pixel, 128 units,
    // so that the sum 978.004 does not sit on the rounding limit.
    const std::vector<CanvasPoint> points =
        CutoutViewPoints({IntPoint(kInch, 2 * kInch), IntPoint(kInch / 200, -kInch / 200 - 1)}, v);
    ASSERT_EQ(points.size(), 2u);
    // X = floor(5 + 100 - 20 + 0.5), Y = floor(7 + (1000 - 200) - 30 + 0.5)
    EXPECT_EQ(points[0], (CanvasPoint{85, 777}));
    // X: 0.5 pixel, rounded half up; Y: 0.5039 pixel below the desk's edge.
    EXPECT_EQ(points[1], (CanvasPoint{-14, 978}));
    const Path long_(70000, IntPoint(0, 0));
    // A longer contour is cut off at 65535 points and not refused.
    EXPECT_EQ(CutoutViewPoints(long_, v).size(), 65535u);
}

// ---- the dialog ------------------------------------------------------------------------

std::vector<std::pair<std::string, bool>> Listed(const TFormCutouts& form) {
    // Name and check mark of each row, from the top down, so that a comparison covers the order as
    // well.
    std::vector<std::pair<std::string, bool>> rows;
    for (int row = 0; row < form.CheckListBoxNames->count(); ++row) {
        const QListWidgetItem* item = form.CheckListBoxNames->item(row);
        rows.emplace_back(item->text().toStdString(), item->checkState() == Qt::Checked);
    }
    return rows;
}

TEST_F(CutoutsWindowTest, DialogListsTheNewestFirstAndSwitchesTheSets) {
    ShownWindow w(kCohOn);
    ASSERT_NE(CutoutsHistory(), nullptr);
    StoreSetsOneSwitchedOff({"2025-01-01 10-00-00", "2025-01-02 10-00-00", "2025-01-03 10-00-00"},
                            "2025-01-02 10-00-00");
    {
        // In a block of its own, so this dialog has gone before the menu opens another one.
        TFormCutouts form(w.window.get());
        EXPECT_EQ(form.windowTitle(), "Cutouts History");
        EXPECT_EQ(form.size(), QSize(254, 257));
        using Rows = std::vector<std::pair<std::string, bool>>;
        EXPECT_EQ(Listed(form), (Rows{{"2025-01-03 10-00-00", true},
                                      {"2025-01-02 10-00-00", false},
                                      {"2025-01-01 10-00-00", true}}));
        EXPECT_EQ(form.CheckListBoxNames->currentRow(), 0);

        // Changing the mark is enough: the dialog passes it to the history and reloads it at once.
        // With the second set off from the start, one of three remains.
        form.CheckListBoxNames->item(0)->setCheckState(Qt::Unchecked);
        EXPECT_TRUE(CutoutsHistory()->IsUnchecked("2025-01-03 10-00-00"));
        EXPECT_EQ(CutoutsHistory()->Paths().size(), 1u) << "reloaded with one set on";

        form.TntSpeedButtonUnCheckAll->click();
        EXPECT_TRUE(CutoutsHistory()->Paths().empty());
        EXPECT_EQ(CutoutsHistory()->UncheckedNames().size(), 3u);
        form.TntSpeedButtonCheckAll->click();
        // Three paths again, as the stored squares do not touch.
        EXPECT_EQ(CutoutsHistory()->Paths().size(), 3u);
        EXPECT_TRUE(CutoutsHistory()->UncheckedNames().empty());
    }
    // From the menu: modal, closed by OK, its placement kept.
    bool shown = false;
    // Set up before the trigger, because the modal dialog does not return until it is closed. The
    // timer fires inside the dialog's own event loop and presses OK there; "shown" stays false if
    // another widget is the modal one.
    QTimer::singleShot(0, w.window.get(), [&] {
        auto* form = qobject_cast<TFormCutouts*>(QApplication::activeModalWidget());
        shown = form != nullptr;
        if (form) form->TntSpeedButtonOK->click();
    });
    w.window->menuBar()->findChild<QAction*>("CutoutsHistorySetup1")->trigger();
    EXPECT_TRUE(shown);
    // The size the dialog had when it opened. The default of 0 would show that nothing was stored.
    EXPECT_EQ(IniReadInt("Cutouts", "Width", 0), 254);
    EXPECT_EQ(IniReadInt("Cutouts", "Height", 0), 257);
}

}  // namespace
