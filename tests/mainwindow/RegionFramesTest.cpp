// The frames of rectangles dragged on an item (rub-out and contour
// rectangles) and the mechanical edit mode on the canvas: press, drag and
// the objects pop-up's contour commands.

#include <gtest/gtest.h>

#define QT_NO_KEYWORDS

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QToolButton>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;
using mivra::test::TestDataPath;

QImage Picture(TFormCNC& w) {
    return w.FrameBuffer().copy(w.CanvasForm()->rect()).convertToFormat(QImage::Format_RGB32);
}

QRect FrameOf(TFormCNC& w, CNCObj* item) {
    w.RefreshCurrentViewRecord();
    int32_t r[4] = {};
    EXPECT_TRUE(item->GetBoundsRect(r, 0, false, 0));
    return QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
}

void Settle(TFormCNC& w) {
    w.RepaintAll();
    QCoreApplication::processEvents();
}

// The pixels that differ between two pictures.
std::vector<QPoint> Changed(const QImage& a, const QImage& b) {
    std::vector<QPoint> points;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) points.push_back({x, y});
    return points;
}

int SelectedContours(const CNCVector& layer) {
    int n = 0;
    for (int i = 0; i < layer.ContourList->Count(); ++i) {
        ContourRecord r{};
        if (layer.ContourList->GetAt(i, &r)) n += r.state.selected != 0;
    }
    return n;
}

// The rub-out rectangle's frame lies on the dragged rectangle (the item is
// not turned, so the way through the item comes back to the same pixels),
// a second draw erases it to the byte, and the release erases it too.
TEST(RegionFrames, TheRuboutFrameLiesOnTheDragAndXorTwiceLeavesTheBufferUnchanged) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    CNCObj* item = w.AddGerberObject(TestDataPath("excellon/board-F_Cu.gbr").string(), LayerKind::kCopper, 0, false);
    ASSERT_TRUE(item);
    w.ZoomToFit();
    Settle(w);
    EXPECT_FALSE(w.DrawRuboutRegionFrame()) << "no pending rectangle";
    auto* select = w.findChild<QToolButton*>("TntSpeedButtonRuboutSelect");
    ASSERT_TRUE(select);
    select->click();
    const QRect frame = FrameOf(w, item);
    const QPoint from = frame.center() - QPoint(frame.width() / 4, frame.height() / 4);
    const QPoint to = frame.center() + QPoint(frame.width() / 5, frame.height() / 6);
    const QImage before = Picture(w);
    w.FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, from.x(), from.y());
    w.FormPaintMouseMove(Qt::NoModifier, to.x(), to.y());
    ASSERT_TRUE(w.Overlays().ruboutFrame.shown);
    const QImage drawn = Picture(w);
    const std::vector<QPoint> changed = Changed(before, drawn);
    const QRect dragged = QRect(from, to).normalized();
    int off = 0;
    for (const QPoint& p : changed) {
        const bool onVertical = (std::abs(p.x() - dragged.left()) <= 1 || std::abs(p.x() - dragged.right()) <= 1) &&
                                p.y() >= dragged.top() - 1 && p.y() <= dragged.bottom() + 1;
        const bool onHorizontal = (std::abs(p.y() - dragged.top()) <= 1 || std::abs(p.y() - dragged.bottom()) <= 1) &&
                                  p.x() >= dragged.left() - 1 && p.x() <= dragged.right() + 1;
        if (!onVertical && !onHorizontal) ++off;
    }
    EXPECT_EQ(off, 0) << changed.size() << " pixels changed";
    EXPECT_GT(static_cast<int>(changed.size()), (dragged.width() + dragged.height()) * 2 * 9 / 10);
    // Drawn twice the frame is gone to the byte; a third draw brings it back.
    ASSERT_TRUE(w.DrawRuboutRegionFrame());
    EXPECT_EQ(Picture(w), before);
    ASSERT_TRUE(w.DrawRuboutRegionFrame());
    EXPECT_EQ(Picture(w), drawn);
    // The release adds the region and leaves no frame behind.
    w.FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, to.x(), to.y());
    EXPECT_FALSE(w.Overlays().ruboutFrame.shown);
    EXPECT_EQ(item->GetRuboutRegionCount(), 1);
    EXPECT_FALSE(w.DrawRuboutRegionFrame());
}

// A press beside every item starts no rub-out rectangle.
TEST(RegionFrames, APressBesideTheItemsStartsNoRuboutRectangle) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    CNCObj* item = w.AddGerberObject(TestDataPath("excellon/board-F_Cu.gbr").string(), LayerKind::kCopper, 0, false);
    ASSERT_TRUE(item);
    w.ZoomToFit();
    Settle(w);
    w.findChild<QToolButton*>("TntSpeedButtonRuboutSelect")->click();
    const QRect frame = FrameOf(w, item);
    w.FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, frame.right() + 30, frame.bottom() + 30);
    w.FormPaintMouseMove(Qt::NoModifier, frame.center().x(), frame.center().y());
    EXPECT_FALSE(w.Overlays().ruboutFrame.shown);
    w.FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, frame.center().x(), frame.center().y());
    EXPECT_EQ(item->GetRuboutRegionCount(), 0);
}

struct OutlineBoard {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    CNCObj* item = nullptr;
    CNCVector* contours = nullptr;
    OutlineBoard() {
        LayerImportRequest request;
        request.mechanical1 = TestDataPath("excellon/board-Edge_Cuts.gbr").string();
        EXPECT_TRUE(w.ImportLayerFile(request));
        item = ObjectCount == 1 ? ObjectTable[0] : nullptr;
        contours = item ? item->Layer()->GetToolLayer(0) : nullptr;
        w.ZoomToFit();
        Settle(w);
    }
};

// In the mechanical edit mode a drag over the outline item draws the
// contour frame and selects the contours inside it; the release erases the
// frame.
TEST(RegionFrames, MechanicalModeDragSelectsTheContoursInside) {
    OutlineBoard b;
    ASSERT_TRUE(b.item && b.contours && b.contours->ContourList && b.contours->ContourList->Count() > 0);
    TFormCNC& w = b.w;
    w.findChild<QToolButton*>("TntSpeedButtonMechanical")->click();
    ASSERT_TRUE(w.MechanicalEditModeOn());
    const QRect frame = FrameOf(w, b.item);
    const QImage before = Picture(w);
    w.FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, frame.left() + 1, frame.top() + 1);
    ASSERT_TRUE(w.InputState().contourRect.item == b.item) << "the press starts a contour rectangle";
    EXPECT_EQ(SelectedContours(*b.contours), 0);
    w.FormPaintMouseMove(Qt::NoModifier, frame.center().x(), frame.center().y());
    EXPECT_TRUE(w.Overlays().contourFrame.shown);
    EXPECT_EQ(SelectedContours(*b.contours), 0) << "half the board holds no whole contour";
    w.FormPaintMouseMove(Qt::NoModifier, frame.right() + 2, frame.bottom() + 2);
    EXPECT_EQ(SelectedContours(*b.contours), b.contours->ContourList->Count());
    // Where a user looks for it, when asked: the outline's contours
    // highlighted under the contour frame.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        w.grab().save(QString::fromUtf8(folder) + "/mechanical-contour-frame.png");
    w.FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, frame.right() + 2, frame.bottom() + 2);
    EXPECT_FALSE(w.Overlays().contourFrame.shown);
    EXPECT_FALSE(w.InputState().contourRect.item);
    Settle(w);
    EXPECT_NE(Picture(w), before) << "selected contours are drawn highlighted";

    // Without Ctrl a new rectangle clears the selection first.
    w.FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, frame.left() + 1, frame.top() + 1);
    w.FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, frame.left() + 1, frame.top() + 1);
    EXPECT_EQ(SelectedContours(*b.contours), 0);
}

// A canvas rectangle as the item's board rectangle: one inside the item
// comes back where it was dragged; one dragged past the item's raster is
// clamped to the raster, however far past it reaches.
TEST(RegionFrames, ABoardRectangleIsClampedToTheItemsRaster) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    CNCObj* item = w.AddGerberObject(TestDataPath("excellon/board-F_Cu.gbr").string(), LayerKind::kCopper, 0, false);
    ASSERT_TRUE(item && item->Layer() && item->Layer()->CopperLayer());
    w.ZoomToFit();
    Settle(w);
    const QRect frame = FrameOf(w, item);
    const CNCVector& layer = *item->Layer()->CopperLayer();
    const double dpi = w.View().dotsPerInch;
    auto backOnCanvas = [&](double xInch, double yInch) {
        double x = xInch * dpi, y = yInch * dpi;
        layer.WorldToScreen(&x, &y);
        return QPoint(static_cast<int>(x), static_cast<int>(y));
    };

    const QPoint c = frame.center();
    const int32_t inside[4] = {c.x() - 20, c.y() - 15, c.x() + 25, c.y() + 10};
    double board[4];
    ASSERT_TRUE(w.ScreenRectToBoardRect(item, inside, board));
    const QPoint a = backOnCanvas(board[0], board[1]), b = backOnCanvas(board[2], board[3]);
    const QRect back = QRect(a, b).normalized();
    EXPECT_LE((back.topLeft() - QPoint(inside[0], inside[1])).manhattanLength(), 2) << back.x() << "," << back.y();
    EXPECT_LE((back.bottomRight() - QPoint(inside[2], inside[3])).manhattanLength(), 2);

    double past[4], farther[4];
    const int32_t pastRect[4] = {frame.left() - 40, frame.top() - 40, frame.right() + 40, frame.bottom() + 40};
    const int32_t fartherRect[4] = {frame.left() - 200, frame.top() - 150, frame.right() + 200, frame.bottom() + 150};
    ASSERT_TRUE(w.ScreenRectToBoardRect(item, pastRect, past));
    ASSERT_TRUE(w.ScreenRectToBoardRect(item, fartherRect, farther));
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(past[k], farther[k]) << k;
    EXPECT_EQ(past[0], 0);
    EXPECT_EQ(past[1], 0);
    EXPECT_GT(past[2], board[2]);
    EXPECT_GT(past[3], board[3]);
    // The clamped rectangle is the raster: inside the item's frame, which
    // holds the item's border evenly round it.
    const QRect clamped = QRect(backOnCanvas(past[0], past[1]), backOnCanvas(past[2], past[3])).normalized();
    EXPECT_TRUE(frame.contains(clamped));
    EXPECT_LE(std::abs((clamped.left() - frame.left()) - (frame.right() - clamped.right())), 2);
    EXPECT_LE(std::abs((clamped.top() - frame.top()) - (frame.bottom() - clamped.bottom())), 2);
}

// In the mechanical edit mode a press on a contour's line toggles that
// contour's selection and a second press gives it back; a press beside
// every contour toggles nothing. With "MRO" on and no long operation the
// tool paths are recomputed after a toggle.
TEST(RegionFrames, MechanicalModePressOnAContourTogglesItsSelection) {
    OutlineBoard b;
    ASSERT_TRUE(b.item && b.contours && b.contours->ContourList && b.contours->ContourList->Count() > 0);
    TFormCNC& w = b.w;
    w.findChild<QToolButton*>("TntSpeedButtonMechanical")->click();
    ASSERT_TRUE(w.MechanicalEditModeOn());
    ProgramMainSettings().mro = true;
    w.RefreshCurrentViewRecord();
    b.item->UpdateView(nullptr);
    ContourRecord contour{};
    ASSERT_TRUE(b.contours->ContourList->GetAt(0, &contour));
    double x = 0, y = 0;
    ASSERT_TRUE(CNCVector::GetFirstElementStart(contour, &x, &y));
    b.contours->WorldToScreen(&x, &y);
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    auto selected = [&] {
        ContourRecord now{};
        EXPECT_TRUE(b.contours->ContourList->GetAt(0, &now));
        return now.state.selected != 0;
    };

    auto press = [&](Qt::KeyboardModifiers keys, int x, int y) {
        w.FormPaintMouseDown(Qt::LeftButton, keys, x, y);
        w.FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, x, y);
    };

    int32_t changes = ObjectChangeCount.load();
    w.FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, px, py);
    EXPECT_FALSE(w.InputState().contourRect.item) << "a toggle starts no rectangle";
    w.FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, px, py);
    EXPECT_TRUE(selected());
    EXPECT_EQ(SelectedContours(*b.contours), 1);
    EXPECT_NE(ObjectChangeCount.load(), changes) << "with MRO on the tool paths are recomputed";

    // The second press gives the selection back; without MRO nothing is recomputed.
    ProgramMainSettings().mro = false;
    changes = ObjectChangeCount.load();
    press(Qt::NoModifier, px, py);
    EXPECT_FALSE(selected());
    EXPECT_EQ(ObjectChangeCount.load(), changes);

    // Beside every contour (the middle of the board, inside the outline) a
    // press with Ctrl toggles nothing.
    press(Qt::NoModifier, px, py);
    ASSERT_TRUE(selected());
    const QRect frame = FrameOf(w, b.item);
    press(Qt::ControlModifier, frame.center().x(), frame.center().y());
    EXPECT_TRUE(selected());
    EXPECT_EQ(SelectedContours(*b.contours), 1);
    ProgramMainSettings().mro = true;
}

// The objects pop-up carries the contour commands as twins of the CAM menu,
// enabled only in the mechanical edit mode.
TEST(RegionFrames, ThePopupsMechanicalSubmenuWorksLikeItsCamTwin) {
    OutlineBoard b;
    ASSERT_TRUE(b.item && b.contours && b.contours->ContourList);
    TFormCNC& w = b.w;
    QMenu* popup = w.TntPopupMenuObjects->findChild<QMenu*>("Mechanical1");
    ASSERT_TRUE(popup);
    const char* names[] = {"Showselectedcontours1", "Hideselectedcontours1", "ToolT0", "ToolT1",
                           "Invertselection1", "Selectallcontours1", "Clearsellection1"};
    Q_EMIT popup->aboutToShow();
    for (const char* name : names) {
        QAction* action = popup->findChild<QAction*>(name);
        ASSERT_TRUE(action) << name;
        EXPECT_FALSE(action->isEnabled()) << name << " outside the mechanical edit mode";
    }
    w.findChild<QToolButton*>("TntSpeedButtonMechanical")->click();
    Q_EMIT popup->aboutToShow();
    popup->findChild<QAction*>("Selectallcontours1")->trigger();
    EXPECT_EQ(SelectedContours(*b.contours), b.contours->ContourList->Count());
    popup->findChild<QAction*>("Invertselection1")->trigger();
    EXPECT_EQ(SelectedContours(*b.contours), 0);
}

}  // namespace
