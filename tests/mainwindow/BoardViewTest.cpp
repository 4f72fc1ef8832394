// The main window as a user meets it: its panels, controls and menus, the
// board view's keys, wheel, zoom box and scrolling, and a layer file opened
// on the canvas.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "platform/IniFile.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

// Gives the place of the first matching call, or -1 if it was not recorded; later repeats of the
// same call do not count.
int IndexOf(const std::vector<std::string>& calls, const std::string& call) {
    auto found = std::find(calls.begin(), calls.end(), call);
    return found == calls.end() ? -1 : static_cast<int>(found - calls.begin());
}

TEST(BoardView, NewUserSeesEveryPanelControlAndMenuAndTheCloseSavesLast) {
    // The record outlives a window, so it is emptied before the start-up calls come in. The block
    // below ends the window's life, which puts the shutdown calls into the record before it is
    // read.
    ClearRecordedServiceCalls();
    {
        ShownWindow shown;
        TFormCNC& w = *shown.window;
        // findChild searches the whole tree of children by object name, so renaming a control or
        // leaving its name unset fails here. Asking for QWidget accepts whatever widget class
        // carries the name.
        for (const char* name : {"PanelStatus",
                                 "StatusBar",
                                 "ProgressBar",
                                 "PanelTools_L",
                                 "PanelPanorame",
                                 "PaintBoxPanorame",
                                 "PanelLayers",
                                 "TreeViewObjects",
                                 "PanelInfo",
                                 "MemoInfo",
                                 "PanelStencilViewButtons",
                                 "PanelTools_RT",
                                 "PanelPaint",
                                 "PanelHorz",
                                 "ScrollBarHorz",
                                 "PanelCorner",
                                 "PaintBoxServiceLights",
                                 "PanelVert",
                                 "ScrollBarVert",
                                 "PanelMessage",
                                 "PanelTools_R",
                                 "PanelNC_L",
                                 "PanelTTY",
                                 "PanelNC_R",
                                 "PanelVideoButtons",
                                 "MemoG",
                                 "PanelToolBar1",
                                 "ComboBoxZoom",
                                 "ComboBoxView1",
                                 "ComboBoxView2",
                                 "FormPaint",
                                 "TntSpeedButtonZoomPlus",
                                 "TntSpeedButtonZoomMinus",
                                 "TntSpeedButtonPanToFit",
                                 "TntSpeedButtonSetup",
                                 "TntSpeedButtonCNCMachine",
                                 "TntSpeedButtonArrow",
                                 "TntSpeedButtonMechanical",
                                 "TntSpeedButtonOptions",
                                 "TntSpeedButtonOpenProject",
                                 "TntSpeedButtonSaveAsProject",
                                 "TntSpeedButtonDrawMode20",
                                 "TntSpeedButton83"})
            EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
        // Here the class counts as well as the name: the entry must be a QMenu. The commands after
        // it are QAction objects, which are not widgets and need their own lookup.
        for (const char* name : {"File1", "CAM1", "CNC1", "Tools1", "Language1"})
            EXPECT_NE(w.findChild<QMenu*>(name), nullptr) << name;
        for (const char* name : {"ImportDXF1", "OpenProject1", "SaveAsProject1", "NewProject1", "ExitMivra1",
                                 "ImportProject1", "MaterialArea1", "Setup1", "File11", "File81", "Undo1", "Run1"})
            EXPECT_NE(w.findChild<QAction*>(name), nullptr) << name;
        EXPECT_TRUE(w.PanelPaint->isVisible());
        EXPECT_TRUE(shown.canvas()->isVisible());
        EXPECT_FALSE(w.PanelTools_R->isVisible());
        // No item yet: what needs one is disabled.
        EXPECT_FALSE(w.findChild<QAction*>("SaveAsProject1")->isEnabled());
        EXPECT_FALSE(w.findChild<QToolButton*>("TntSpeedButtonArrow")->isEnabled());
        // These are as many entries as a limit of 20000 % offers, whose last index is 29.
        EXPECT_EQ(w.ComboBoxZoom->count(), 30);
    }
    const std::vector<std::string>& calls = RecordedServiceCalls();
    const int order[] = {IndexOf(calls, "LoadExtendedDeskSettings"), IndexOf(calls, "LoadColorMap"),
                         IndexOf(calls, "InitViewRecord"),           IndexOf(calls, "SimStart"),
                         IndexOf(calls, "CreateBoardCanvas"),        IndexOf(calls, "SyncAllBridges"),
                         IndexOf(calls, "FreeObjectTable"),          IndexOf(calls, "SimStop"),
                         IndexOf(calls, "SaveMainSettings")};
    // A missing call must be caught here, because the order check alone can miss it: a -1 in first
    // place still counts as sorted.
    for (int i = 0; i < static_cast<int>(std::size(order)); ++i) EXPECT_GE(order[i], 0) << i;
    EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order)));
}

TEST(BoardView, MaxZoomLimitsTheBoxAndTheMainCommandClamps) {
    // The settings text is in place before the window is built, so the box is filled under the
    // limit from the start: indexes 0 to 19.
    ShownWindow shown("[SettingsVRKE]\r\nMaxZoom=4000\r\n");
    TFormCNC& w = *shown.window;
    EXPECT_EQ(w.ComboBoxZoom->count(), 20);
    EXPECT_EQ(w.ComboBoxZoom->itemText(19), " 4000%");
    // The command carries the wanted zoom as its last argument. 5 lies below the smallest entry
    // and ends at 12; 50000 further down ends at the 4000 from the settings, not at the table's
    // own end.
    SendToMainWindow(UM_MAIN_COMMAND, kMainCommandZoom, 5);
    EXPECT_DOUBLE_EQ(shown.zoom(), 12);
    EXPECT_FALSE(w.findChild<QToolButton*>("TntSpeedButtonZoomMinus")->isEnabled());
    // The handler is called directly, since a disabled button would not pass on a click. It has to
    // hold the limit by itself.
    w.TntSpeedButtonZoomMinusClick();
    EXPECT_DOUBLE_EQ(shown.zoom(), 12);
    SendToMainWindow(UM_MAIN_COMMAND, kMainCommandZoom, 50000);
    EXPECT_DOUBLE_EQ(shown.zoom(), 4000);
    EXPECT_FALSE(w.findChild<QToolButton*>("TntSpeedButtonZoomPlus")->isEnabled());
    w.TntSpeedButtonZoomPlusClick();
    EXPECT_DOUBLE_EQ(shown.zoom(), 4000);
    // A typed value that is no entry applies on Enter; leaving the box
    // without Enter restores the zoom in force.
    w.ComboBoxZoom->setEditText("250");
    // The key goes to the box's inner line edit, the widget that receives typing in an editable
    // combo box.
    QTest::keyClick(w.ComboBoxZoom->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(shown.zoom(), 250);
    // Setting the edit text alone applies nothing. ReapplyZoom then writes the zoom in force back
    // in its padded form, so 777 is dropped.
    w.ComboBoxZoom->setEditText("777");
    w.ReapplyZoom();
    EXPECT_EQ(w.ComboBoxZoom->currentText(), "  250%");
    EXPECT_DOUBLE_EQ(shown.zoom(), 250);
}

TEST(BoardView, KeysAndWheelZoomAndPanTheCanvas) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    // The import has to succeed for the rest to mean anything, so a failure ends the test here.
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    // One item: what needs one is enabled now.
    EXPECT_TRUE(w.findChild<QAction*>("SaveAsProject1")->isEnabled());
    EXPECT_TRUE(w.findChild<QToolButton*>("TntSpeedButtonArrow")->isEnabled());
    // Having an item is not enough for this action, unlike the two above.
    EXPECT_FALSE(w.findChild<QAction*>("ImportGcode1")->isEnabled());
    w.SetZoom(false, 100);
    TFormPaint* canvas = shown.canvas();
    QTest::keyClick(canvas, Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(shown.zoom(), 150);
    // The keys walk the table's entries, so two steps down from 150 give 100 and then 75. The
    // wheel's factor of 1.5 would give about 66.7 for the second step.
    QTest::keyClick(canvas, Qt::Key_PageDown);
    QTest::keyClick(canvas, Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(shown.zoom(), 75);

    // Both scroll panels must be showing, so that the arrow keys have room to move the view in
    // either direction.
    w.SetZoom(false, 400);  // the desk is now far larger than the canvas
    ASSERT_TRUE(w.PanelHorz->isVisible() && w.PanelVert->isVisible());
    const int x0 = w.View().offsetX, y0 = w.View().offsetY;
    QTest::keyClick(canvas, Qt::Key_Right);
    // Moving the view to the right slides the desk to the left under it, so the offset falls, here
    // by 16 pixels a key press.
    EXPECT_EQ(w.View().offsetX, x0 - 16);
    QTest::keyClick(canvas, Qt::Key_Down);
    EXPECT_EQ(w.View().offsetY, y0 - 16);
    QTest::keyClick(canvas, Qt::Key_Left);
    QTest::keyClick(canvas, Qt::Key_Up);
    EXPECT_EQ(w.View().offsetX, x0);
    EXPECT_EQ(w.View().offsetY, y0);

    w.SetZoom(false, 100);
    // The event is built by hand to choose the angle delta freely; one notch of an ordinary wheel
    // is 120. sendEvent delivers it before returning, so the zoom can be read at once.
    auto wheel = [&](int delta, QPoint at) {
        QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(canvas, &event);
    };
    const QPoint centre(canvas->width() / 2, canvas->height() / 2);
    // A delta of 10 stays below the wheel's threshold and must leave the zoom alone.
    wheel(10, centre);
    EXPECT_DOUBLE_EQ(shown.zoom(), 100);
    // The board point under the pointer comes to the centre.
    const QPoint at = centre + QPoint(40, 30);
    double bx, by;
    // The board point has to be read before the wheel turns, as the same pixel stands for another
    // point afterwards.
    ViewToBoard(w.View(), at.x(), at.y(), bx, by);
    wheel(120, at);
    EXPECT_DOUBLE_EQ(shown.zoom(), 150);
    double cx, cy;
    // The canvas size is asked for again after the zoom, because the scroll bars can change it.
    ViewToBoard(w.View(), canvas->width() / 2, canvas->height() / 2, cx, cy);
    // The scale is dots per pixel and 1000 dots make an inch, so this allows two pixels, expressed
    // in inches: about 0.014 at 150 %.
    EXPECT_NEAR(cx, bx, 2 * w.View().scale / 1000);
    EXPECT_NEAR(cy, by, 2 * w.View().scale / 1000);
    wheel(-120, centre);
    EXPECT_DOUBLE_EQ(shown.zoom(), 100);
}

TEST(BoardView, MessageMapRoutesEveryNumberAndStandInsLogTheirCall) {
    ShownWindow shown;
    // Showing the window records calls of its own, which must not be counted against the messages.
    ClearRecordedServiceCalls();
    struct Case {
        uint32_t number;
        uintptr_t w;
        intptr_t l;
        const char* logged;  // null: nothing is recorded
    } cases[] = {
        {UM_SPINDLE_FAIL, 5, 0, nullptr},         // the run thread waits for nothing: no question
        {UM_TOOL_CHANGE_PROMPT, 0, 0, nullptr},   // no prompt asked for: nothing shows
        {UM_OPEN_BRIDGE_HANDOFF, 0, 1, nullptr},  // no hand-over file of that tick: nothing taken
        {UM_REBUILD_PROGRAMS, 0, 0, nullptr},     // outside CNC mode there are no programs to rebuild
        {UM_REFRESH_TEMPERATURE_PANEL, 0, 0, nullptr},
        {UM_APPLY_SURFACE_TRANSFORM, kSurfaceTransformGuard, 1, nullptr},
        {UM_MAIN_COMMAND, 99, 0, nullptr},
        {3235, 0, 0, nullptr},
        {UM_REDRAW_BOARD, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Emptying the record for each row ties a recorded call to the message that caused it.
        ClearRecordedServiceCalls();
        EXPECT_EQ(SendToMainWindow(c.number, c.w, c.l), 0) << c.number;
        const std::vector<std::string>& calls = RecordedServiceCalls();
        if (c.logged)
            EXPECT_EQ(calls, std::vector<std::string>{c.logged}) << c.number;
        else
            EXPECT_TRUE(calls.empty()) << c.number;
    }
    // The units label follows the rotation.
    shown.window->SetRotation(1);
    // One quarter turn shows as 90 in the label. indexOf gives -1 when the text is absent, and the
    // leading blank keeps a longer number ending in 90 from matching.
    EXPECT_NE(shown.window->StatusBar->findChild<QLabel*>("StatusBarUnits")->text().indexOf(" 90"), -1);
    shown.window->SetRotation(0);
}

TEST(BoardView, WindowStateAndPlacementAreStoredAtTheClose) {
    using mivra::platform::GetPrivateProfileText;
    std::string ini;
    {
        ShownWindow shown;  // no stored state: the window comes up maximised
        // The path is kept in a string because the settings are read back by file name, past the
        // window's own state.
        ini = shown.program.settingsFile().string();
        EXPECT_TRUE(shown.window->isMaximized());
        // An explicit close writes the settings while the fixture still exists, so the file can be
        // read within this block.
        shown.window->close();
        EXPECT_EQ(GetPrivateProfileText("Window", "Maximized", "", ini.c_str()), "1");
        // The fallback text stands for a missing key: a window closed while maximised stores no
        // width.
        EXPECT_EQ(GetPrivateProfileText("Window", "Width", "(none)", ini.c_str()), "(none)");
    }
    {
        ShownWindow shown("[Window]\r\nMaximized=0\r\n");
        ini = shown.program.settingsFile().string();
        EXPECT_FALSE(shown.window->isMaximized());
        shown.window->close();
        EXPECT_EQ(GetPrivateProfileText("Window", "Maximized", "", ini.c_str()), "0");
        // A window closed at its normal size does store its width. The value depends on the
        // screen, so only its presence is checked.
        EXPECT_NE(GetPrivateProfileText("Window", "Width", "(none)", ini.c_str()), "(none)");
    }
}

// The image the canvas shows, over its own rectangle.
QImage CanvasPicture(TFormCNC& w) {
    // copy makes an image with its own pixels, so a picture taken earlier stays as it was when the
    // frame buffer is painted again.
    return w.FrameBuffer().copy(w.CanvasForm()->rect());
}

// Scrolling may reuse pixels already drawn and paint just the uncovered strips. The test compares
// that result with a complete repaint at the same offsets, for each quarter turn.
TEST(BoardView, ScrollPlusStripRepaintEqualsFullRepaintAtEachRotation) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    for (int rotation = 0; rotation < 4; ++rotation) {
        w.SetRotation(rotation);
        // The board is wider than the canvas, so it crosses the uncovered
        // strips at the canvas's edges.
        w.SetZoom(false, 1500);
        const BoardViewState& view = w.View();
        // A dot position maps to dots / scale + origin + offset. Solving for the offset puts the
        // item's corner at pixel 60 in both directions, before any rotation.
        w.SetScrollOffsetX(60 - static_cast<int>(ObjectTable[0]->x / view.scale + view.originX));
        w.SetScrollOffsetY(60 - static_cast<int>(ObjectTable[0]->y / view.scale + view.originY));
        w.RepaintAll();
        // The two shifts have opposite signs and unequal amounts, so strips open at opposite edges
        // and a mix-up of x and y would show.
        for (const QPoint shift : {QPoint(-37, -23), QPoint(41, 29)}) {
            const QImage before = CanvasPicture(w);
            EXPECT_EQ(w.ScrollView(shift.x(), shift.y()), 3);
            const QImage scrolled = CanvasPicture(w);
            // The offsets are not touched between the two pictures, so a difference can come only
            // from the way they were painted.
            w.RepaintAll();
            const QImage full = CanvasPicture(w);
            EXPECT_TRUE(scrolled == full) << "rotation " << rotation << " shift " << shift.x();
            // Without this check the comparison above would also pass on an empty canvas or on a
            // scroll that did nothing.
            EXPECT_FALSE(before == full) << "rotation " << rotation << ": the scroll moved nothing";
        }
    }
}

TEST(BoardView, LayerFileOnTheCommandLineShowsItsCopperWhereItsExtentMaps) {
    const auto layer = mivra::test::CorpusPath("gerbv/example/eaglecad1/top-cop.gbx");
    // The layer comes from a separate collection of sample files, so its absence skips the test
    // instead of failing it.
    if (!layer) GTEST_SKIP() << "corpus not present";
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(layer->string()));
    w.ZoomToFit();
    w.HideSelectionFrame();  // the desk's frame is no copper
    // Pending paint and layout events must run first, or the grab could show an older state.
    QCoreApplication::processEvents();
    const QImage picture = shown.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The alpha bits are forced on here and in the loop, so that pixels are compared by colour
    // alone.
    const QRgb background = QColorFromColorWord(MapColor(kColorDesktop)).rgb() | 0xFF000000u;
    // Starts empty and grows with each pixel that differs from the background, ending as the
    // bounding box of what was drawn.
    QRect copper;
    long long copperPixels = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) | 0xFF000000u) != background) {
                copper |= QRect(x, y, 1, 1);
                ++copperPixels;
            }
    // With hardly any pixels drawn the bounding box would say nothing about the place of the
    // copper, so the test stops here.
    ASSERT_GT(copperPixels, 100);
    CNCObj* item = ObjectTable[0];
    // The layer's extent at the item's place, as the view maps dots.
    const BoardViewState& view = w.View();
    // Repeats the view's mapping independently of the drawing code. At 100 %, 1000 dots are 96
    // pixels, and with an origin of 144 and no offset they land on pixel 240.
    auto px = [&](double dots, double origin, int offset) {
        return static_cast<int>(std::lround(dots / view.scale + origin + offset));
    };
    const QRect extent(QPoint(px(item->x, view.originX, view.offsetX), px(item->y, view.originY, view.offsetY)),
                       QPoint(px(item->x + item->GetWidthDots(), view.originX, view.offsetX),
                              px(item->y + item->GetHeightDots(), view.originY, view.offsetY)));
    // Three pixels of slack on each side take up the rounding of line edges and of the extent's
    // corners.
    EXPECT_TRUE(extent.adjusted(-3, -3, 3, 3).contains(copper))
        << "copper " << copper.left() << "," << copper.top() << " " << copper.width() << "x" << copper.height()
        << " extent " << extent.left() << "," << extent.top() << " " << extent.width() << "x" << extent.height();
    // The copper spans nearly the whole extent (the border of the extent is
    // the Gerber border, empty).
    EXPECT_GT(copper.width(), extent.width() * 0.8);
    // Lying inside the extent is not enough, since a layer drawn too small would pass that too.
    // For an extent 500 pixels high the copper has to cover more than 400.
    EXPECT_GT(copper.height(), extent.height() * 0.8);
}

}  // namespace
