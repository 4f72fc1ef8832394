// The Gerber view's region delete, offscreen: a drag marks on every move and
// deletes on release, the undo button takes it back, "All layers" acts on
// every layer and switching it drops the histories.

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "app/boarddraw/qt/TFormPaintView.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"

namespace {

// Ten flashes along Y = -0.5 inch (view Y 0.5), 0.2 inch apart from X 0.1.
std::unique_ptr<CNCVector> FlashRow() {
    Tarray list(sizeof(GerberShape), 1, 100);
    for (int k = 0; k < 10; ++k) {
        GerberShape e{};
        e.a = e.c = 100 + 200 * k;
        e.b = e.d = -500;
        e.kind = kObjectFlash;
        e.width = e.height = 20;
        e.shapeType = kShapeCircle;
        list.Put(&e, static_cast<uint64_t>(k) + 1);
    }
    GerberLayerInfo info{0, 0, 0, 0, 1000, 1};
    auto layer = std::make_unique<CNCVector>(0, nullptr, &info, nullptr, nullptr, &list, 0, 0, 0, 0);
    layer->Resolution = 1000;
    return layer;
}

TEST(PaintViewRegionDelete, DragDeletesUndoRestoresAllLayersActsOnEach) {
    std::unique_ptr<CNCVector> first = FlashRow(), second = FlashRow();
    TFormPaintView view;
    view.ViewScale = 100;
    view.ViewOrigin = QPointF(0, 1);  // inches at the top left
    view.SetLayer(0, first.get());
    view.SetLayer(1, second.get());
    view.resize(500, 300);
    view.show();
    auto* region = view.findChild<QToolButton*>("SpeedButtonDeleteRegion");
    auto* allLayers = view.findChild<QToolButton*>("SpeedButtonAllLayers");
    auto* undo = view.findChild<QToolButton*>("SpeedButtonUndo");
    auto* picture = view.findChild<QWidget*>("PaintBox1");
    ASSERT_TRUE(region && allLayers && undo && picture);
    region->click();
    EXPECT_FALSE(undo->isEnabled());

    // From view (0, 0.4) to (0.5, 0.6): pixels (0, 60) to (50, 40); flashes
    // at X 0.1, 0.3 and 0.5 (on the edge) lie inside.
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(0, 60));
    QTest::mouseMove(picture, QPoint(50, 40));
    GerberShape e;
    first->ArrayVectorInfo->GetAt(1, &e);
    EXPECT_EQ(e.deleted, 1) << "marked while dragging";
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(first->ArrayVectorInfo->Count(), 7);
    EXPECT_EQ(second->ArrayVectorInfo->Count(), 10) << "only the current layer";
    EXPECT_TRUE(undo->isEnabled());
    undo->click();
    EXPECT_EQ(first->ArrayVectorInfo->Count(), 10);
    EXPECT_FALSE(undo->isEnabled());

    allLayers->click();
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(0, 60));
    QTest::mouseMove(picture, QPoint(50, 40));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(first->ArrayVectorInfo->Count(), 7);
    EXPECT_EQ(second->ArrayVectorInfo->Count(), 7);
    EXPECT_EQ(view.History(1).EditCount(), 1);
    // Switching the all-layers mode drops every step.
    allLayers->click();
    EXPECT_EQ(view.History(0).StepCount(), 0);
    EXPECT_EQ(view.History(1).StepCount(), 0);
    EXPECT_FALSE(undo->isEnabled());
}

}  // namespace
