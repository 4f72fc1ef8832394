// Pictures of the main window for a person to look at, written only when
// MIVRA_SCREENSHOT_DIR names a folder: the small board's copper with its
// T1 tool paths and two rub-out regions; protel-pnp's top copper with its
// top components (one highlighted) and am-test's polygon and outline pads
// (from the corpus, skipped without it).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <filesystem>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/geometry/CanvasService.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/joblayer/CNCObject.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/PickAndPlaceList.h"
#include "tests/boarddraw/ProtelPickAndPlace.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(BoardScreenshot, ToolPathsAndTwoRuboutRegions) {
    const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR");
    if (!folder) GTEST_SKIP() << "MIVRA_SCREENSHOT_DIR is not set";
    mivra::test::ShownWindow shown;
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    joblayer::WaitUntilIdle();
    CNCObj* item = ObjectTable[0];
    w.SetZoom(false, 200);
    const BoardViewState& view = w.View();
    w.SetScrollOffsetX(40 - static_cast<int>(item->x / view.scale + view.originX));
    w.SetScrollOffsetY(40 - static_cast<int>(item->y / view.scale + view.originY));
    if (const char* mode = std::getenv("MIVRA_SCREENSHOT_DRAW_MODE"))
        if (auto* button = w.findChild<QToolButton*>(mode)) button->click();
    // The copper as drawn: everything not in the desk's colour.
    w.RepaintAll();
    const QImage& frame = w.FrameBuffer();
    const QRgb desk = frame.pixel(frame.width() - 2, frame.height() - 2);
    QRect box;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != desk) box |= QRect(x, y, 1, 1);
    ASSERT_FALSE(box.isEmpty());
    auto* select = w.findChild<QToolButton*>("TntSpeedButtonRuboutSelect");
    select->click();
    QWidget* canvas = w.CanvasForm();
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
    };
    const QPoint c = box.center();
    drag(box.topLeft() + QPoint(4, 4), c - QPoint(box.width() / 8, 0));
    drag(c + QPoint(box.width() / 8, box.height() / 8), box.bottomRight() - QPoint(4, 4));
    EXPECT_EQ(item->GetRuboutRegionCount(), 2);
    select->click();
    w.InvalidateBoardView();
    w.RepaintAll();
    QCoreApplication::processEvents();
    w.grab().save(QString::fromStdString((std::filesystem::path(folder) / "tool-paths-regions.png").string()));
}

// A corpus layer imported into the main window and fitted after `prepare`
// has changed its item; `inspect` looks at the drawn window, which is then
// saved as `name` when MIVRA_SCREENSHOT_DIR names a folder.  The desk has
// no extended strips, so that Fit draws the board at the size the counts
// below were made for.
template <typename Prepare, typename Inspect>
void ShowLayer(const std::filesystem::path& layer, const std::string& name, Prepare prepare, Inspect inspect) {
    mivra::test::ShownWindow shown("[SettingsVRKE]\r\nExtendedDesk[in]=0\r\n");
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(layer.string())) << layer;
    joblayer::WaitUntilIdle();
    ASSERT_GT(ObjectCount, 0);
    prepare(*ObjectTable[0]);
    w.ZoomToFit();
    w.InvalidateBoardView();
    w.RepaintAll();
    QCoreApplication::processEvents();
    inspect(w, *ObjectTable[0]);
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        w.grab().save(QString::fromStdString((std::filesystem::path(folder) / name).string()));
    ObjectChangeCount = 0;  // closed without the save question
}

// The list hangs on the item's copper layer: the window draws that layer's
// components (one of them highlighted), so pad dots show on the frame where
// their pads are (within a pixel) and nowhere without the list.  The T1
// paths are drawn after the copper and cover many of the dots at the fitted
// zoom, so only a share of them is asked for.
TEST(BoardScreenshot, ProtelPnpComponentsAndPolygonAndOutlinePads) {
    const auto csv = mivra::test::CorpusPath("gerbv/example/protel-pnp/Pick_Place_for_SE_SG_IF_V2.csv");
    const auto gtl = mivra::test::CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GTL");
    const auto pads = mivra::test::CorpusPath("gerbv/example/am-test/am-test.gbx");
    if (!csv || !gtl || !pads) GTEST_SKIP() << "corpus absent";
    TPickAndPlaceClass list = mivra::test::ReadProtelList(csv->string());
    list.AddToSelection(6, 0);  // R260 of the window's item drawing (object number 0)
    PnpFilter = PnpFilterState{};
    if (std::getenv("MIVRA_SCREENSHOT_DIR"))
        ShowLayer(*pads, "am-test-pads-window.png", [](CNCObj&) {}, [](TFormCNC&, CNCObj&) {});
    const QRgb padDot = QColorFromColorWord(kPnpPadDotColor).rgb() & 0xFFFFFF;
    auto countDots = [&](TFormCNC& w, CNCObj& item) {
        const QImage& frame = w.FrameBuffer();
        const CNCVector& copper = *item.Layer()->CopperLayer();
        int top = 0, shown = 0;
        for (const PNP_COMPONENT_STRUCT& c : list.Items) {
            if (c.Layer != 'T' || std::strncmp(c.Designator, "ZB", 2) == 0 || std::strcmp(c.Designator, "HEAD") == 0)
                continue;
            ++top;
            const CanvasPoint p = ViewRotatePoint(
                {ScreenTrunc(copper.ElementScreenX(c.PadX * 1000)), ScreenTrunc(copper.ElementScreenY(c.PadY * 1000))});
            bool found = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    found = found || (frame.valid(p.x + dx, p.y + dy) &&
                                      (frame.pixel(p.x + dx, p.y + dy) & 0xFFFFFF) == padDot);
            shown += found ? 1 : 0;
        }
        return std::pair{top, shown};
    };
    ShowLayer(*gtl, "protel-pnp-copper-window.png", [](CNCObj&) {}, [&](TFormCNC& w, CNCObj& item) {
        EXPECT_EQ(countDots(w, item).second, 0) << "pad dots without a list";
    });
    ShowLayer(
        *gtl, "protel-pnp-components-window.png",
        [&](CNCObj& item) { item.Layer()->CopperLayer()->PickAndPlaceList = &list; },
        [&](TFormCNC& w, CNCObj& item) {
            const auto [top, shown] = countDots(w, item);
            EXPECT_GT(top, 50);
            EXPECT_GE(shown, top / 10) << shown << " of " << top << " pad dots shown";
        });
}

}  // namespace
