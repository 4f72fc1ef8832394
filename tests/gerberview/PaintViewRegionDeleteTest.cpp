// Region delete, panning and the reference point of the layer preview
// window on two real layers (a copper layer and its drill file), offscreen;
// skipped without the corpus.

#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/writers/DrillData.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::CorpusPath;

class PaintViewCorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto copper = CorpusPath("gerbv/example/hellboard/hellboard.front.gbr");
        const auto drill = CorpusPath("gerbv/example/hellboard/hellboard.plated-drill.cnc");
        // A skip in SetUp also keeps the test body from running, so the tests can use the layers
        // and the view without checking them.
        if (!copper || !drill) GTEST_SKIP() << "corpus absent: gerbv/example/hellboard";
        ASSERT_TRUE(copper_.LoadGerber(copper->string(), 0, false));
        ASSERT_TRUE(drill_.LoadDrill(drill->string(), nullptr, 0));
        host_.resize(700, 500);
        // The callback keeps the last text of each status panel under its number, so a test can
        // read what a status bar would show.
        view_ = CreatePaintView(
            &host_, [this](int panel, const QString& text) { panels_[panel] = text; }, 0);
        view_->AddView(&copper_, PreviewRole::kTop);
        view_->AddView(&drill_, PreviewRole::kTop);
        host_.show();
        // The fit depends on the size of the paint box and on the contents, so it comes after both
        // layers are added and the host is shown.
        view_->FitToWindow();
    }

    QToolButton* Button(const char* name) const { return view_->findChild<QToolButton*>(name); }
    int Elements() const { return copper_.Vector()->ArrayVectorInfo->Count(); }
    int Holes() const { return drill_.Drill()->Holes()->Count(); }
    // Performs a whole drag on the paint box. Two moves are sent, to the halfway point and to the
    // end, so the rubber rectangle is redrawn on the way: from (10, 10) to (50, 30) it passes (30,
    // 20).
    void Drag(QPoint from, QPoint to) {
        QWidget* box = view_->PaintBox();
        QTest::mousePress(box, Qt::LeftButton, {}, from);
        const QPoint middle = (from + to) / 2;
        for (QPoint p : {middle, to}) {
            // A move changes no button, so the first button argument is empty; the second says
            // that the left one is still held, which marks the move as part of a drag.
            QMouseEvent move(QEvent::MouseMove, p, box->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(box, &move);
        }
        QTest::mouseRelease(box, Qt::LeftButton, {}, to);
    }

    // Declared before host_, so the layers are destroyed after the window that shows them.
    TGerberView copper_, drill_;
    QWidget host_;
    TFormPaintView* view_ = nullptr;
    std::map<int, QString> panels_;
};

TEST_F(PaintViewCorpusTest, DraggedRectangleDeletesUndoRestoresAndTheModeSwitchClearsUndo) {
    const int elements = Elements(), holes = Holes();
    // A deep copy, because the view goes on painting into its own frame.
    const QImage before = view_->Frame().copy();
    // View 0 is the copper layer, the first one added in SetUp, so the first drag may touch only
    // that layer.
    view_->SetSelectedView(0);
    Button("TntSpeedButtonSelectGerber")->click();
    const QRect box = view_->PaintBox()->rect();
    const QPoint from(box.width() / 4, box.height() / 4), to(box.width() / 2, box.height() / 2);
    Drag(from, to);
    // The test does not expect a fixed number of elements; the copper in this quarter-to-half
    // rectangle only has to become less.
    EXPECT_LT(Elements(), elements);
    EXPECT_EQ(Holes(), holes) << "only the selected layer";
    EXPECT_TRUE(view_->IsEdited());
    EXPECT_NE(view_->Frame(), before);
    ASSERT_TRUE(Button("TntSpeedButtonUndo")->isEnabled());
    Button("TntSpeedButtonUndo")->click();
    EXPECT_EQ(Elements(), elements);
    // Comparing the whole picture also shows that no line of the rubber rectangle is left behind.
    EXPECT_EQ(view_->Frame(), before) << "undo and the rubber rectangle leave the picture as it was";
    EXPECT_FALSE(Button("TntSpeedButtonUndo")->isEnabled());

    // All layers: both lose what lies in the rectangle.
    Button("TntSpeedButtonAllLayers")->click();
    // The undo brought back the full copper, so the same rectangle again has something to delete
    // in both layers.
    Drag(from, to);
    EXPECT_LT(Elements(), elements);
    EXPECT_LT(Holes(), holes);
    EXPECT_TRUE(Button("TntSpeedButtonUndo")->isEnabled());
    // Switching the mode off and on drops every step.
    Button("TntSpeedButtonSelectGerber")->click();
    Button("TntSpeedButtonSelectGerber")->click();
    EXPECT_EQ(copper_.History().StepCount(), 0);
    EXPECT_EQ(drill_.History().StepCount(), 0);
    EXPECT_FALSE(Button("TntSpeedButtonUndo")->isEnabled());
    // Dropping the undo steps does not clear the edited mark; that takes a call of its own.
    view_->ResetEdited();
    EXPECT_FALSE(view_->IsEdited());
}

TEST_F(PaintViewCorpusTest, ExcludeSelectedDeletesWhatLiesOutside) {
    const int elements = Elements();
    view_->SetSelectedView(0);
    Button("TntSpeedButtonSelectGerber")->click();
    Button("TntSpeedButtonExcludeSelected")->click();
    const QRect box = view_->PaintBox()->rect();
    // From a third to a half is one sixth of each side, so the rectangle covers about 1/36 of the
    // paint box. Even with uneven copper, far less than half of the elements should remain.
    Drag(QPoint(box.width() / 3, box.height() / 3), QPoint(box.width() / 2, box.height() / 2));
    const int kept = Elements();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, elements / 2);
}

TEST_F(PaintViewCorpusTest, PanningKeepsTheOffsetsInRange) {
    view_->SetZoom(400, false);
    QWidget* box = view_->PaintBox();
    // The offset runs from box size minus content size up to 0. With a box 600 wide and contents
    // 2000 wide that is -1400 to 0; contents smaller than the box leave only 0.
    const int minX = std::min(0, box->width() - view_->ContentWidth());
    const int minY = std::min(0, box->height() - view_->ContentHeight());
    // The zoom has to make the contents wider than the box, or there would be nothing to pan.
    ASSERT_LT(minX, 0);
    const QPoint start(box->width() / 2, box->height() / 2);
    // The first step goes far past one end of the range and the second far past the other, so both
    // limits are tried. The third is small and starts from the lower limit.
    for (QPoint step : {QPoint(5000, 5000), QPoint(-9000, -9000), QPoint(120, -40)}) {
        QTest::mousePress(box, Qt::LeftButton, {}, start);
        const QPoint end = start + step;
        QMouseEvent move(QEvent::MouseMove, end, box->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QTest::mouseRelease(box, Qt::LeftButton, {}, end);
        EXPECT_LE(view_->OffsetX(), 0);
        EXPECT_LE(view_->OffsetY(), 0);
        EXPECT_GE(view_->OffsetX(), minX);
        EXPECT_GE(view_->OffsetY(), minY);
    }
    // After the last, smaller step the view moved with the hand.
    EXPECT_EQ(view_->OffsetX(), minX + 120);
    // A scroll by copy equals a full repaint.
    const QImage scrolled = view_->Frame().copy();
    view_->Repaint();
    EXPECT_EQ(view_->Frame(), scrolled);
}

TEST_F(PaintViewCorpusTest, RightClickSetsTheReferenceOfTheDeltas) {
    QWidget* box = view_->PaintBox();
    const QPoint reference(100, 120), point(160, 200);
    QTest::mouseClick(box, Qt::RightButton, {}, reference);
    // The mouse is on the new reference point itself, so all three differences are zero.
    EXPECT_TRUE(panels_[1].startsWith(" dX0.0000, dY0.0000, d0.0000")) << panels_[1].toStdString();
    // No button is held, so this is a plain hover that updates the read-out without dragging.
    QMouseEvent move(QEvent::MouseMove, point, box->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    double rx, ry, px, py;
    view_->PixelToBoard(reference.x(), reference.y(), &rx, &ry);
    view_->PixelToBoard(point.x(), point.y(), &px, &py);
    // The second point is 60 pixels to the right and 80 further down. Right is positive on the
    // board as well, but down is negative.
    EXPECT_GT(px - rx, 0);
    EXPECT_LT(py - ry, 0) << "board Y grows upward";
    EXPECT_FALSE(panels_[1].startsWith(" dX0.0000"));
}

}  // namespace

namespace {

// The window as a host shows it: copper and drills of hellboard with a
// region deleted and the read-out in the host's status bar.  With
// MIVRA_SCREENSHOT_DIR set the window's picture is kept there
// ("layer-preview.png"; run under Xvfb with QT_QPA_PLATFORM=xcb to see it
// as drawn on a screen).
TEST(PaintViewScreenshot, CopperDrillsDeletedRegionAndReadOut) {
    const auto copper = mivra::test::CorpusPath("gerbv/example/hellboard/hellboard.front.gbr");
    const auto drill = mivra::test::CorpusPath("gerbv/example/hellboard/hellboard.plated-drill.cnc");
    if (!copper || !drill) GTEST_SKIP() << "corpus absent: gerbv/example/hellboard";
    // The layers are declared before the window and so outlive it.
    TGerberView front, holes;
    ASSERT_TRUE(front.LoadGerber(copper->string(), 0, false));
    ASSERT_TRUE(holes.LoadDrill(drill->string(), nullptr, 0));
    QWidget window;
    window.resize(900, 640);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget(&window);
    // The stretch factor gives the spare height to the preview, while the status bar keeps its
    // own.
    column->addWidget(panel, 1);
    auto* bar = new QStatusBar(&window);
    std::vector<QLabel*> labels;
    for (int i = 0; i < 3; ++i) {
        labels.push_back(new QLabel(bar));
        bar->addWidget(labels.back(), 1);
    }
    column->addWidget(bar);
    // The labels take the place of the callback used in the fixture above: each status panel's
    // text goes to the label with the same index.
    TFormPaintView* view = CreatePaintView(panel, StatusPanelsOfLabels(labels), 0);
    view->AddView(&front, PreviewRole::kTop);
    view->AddView(&holes, PreviewRole::kTop);
    window.show();
    // Pending layout events are handled first, so the fit works with the paint box's final size.
    QApplication::processEvents();
    view->FitToWindow();
    view->SetSelectedView(0);
    view->findChild<QToolButton*>("TntSpeedButtonSelectGerber")->click();
    view->findChild<QToolButton*>("TntSpeedButtonAllLayers")->click();
    QWidget* box = view->PaintBox();
    const int elements = front.Vector()->ArrayVectorInfo->Count();
    // The corners are fractions of the box, so the rectangle keeps its place if the layout changes
    // the size: a box 800 wide gives 360 to 520.
    const QPoint from(box->width() * 45 / 100, box->height() * 30 / 100);
    const QPoint to(box->width() * 65 / 100, box->height() * 60 / 100);
    QTest::mousePress(box, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, box->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QTest::mouseRelease(box, Qt::LeftButton, {}, to);
    EXPECT_LT(front.Vector()->ArrayVectorInfo->Count(), elements);
    // The right click puts the reference at one fifth of the box, and the hover below goes to
    // three quarters, so the picture shows a read-out with real differences.
    QTest::mouseClick(box, Qt::RightButton, {}, QPoint(box->width() / 5, box->height() / 5));
    const QPoint there(box->width() * 3 / 4, box->height() * 3 / 4);
    QMouseEvent hover(QEvent::MouseMove, there, box->mapToGlobal(there), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(box, &hover);
    // Lets the labels and the view finish their pending updates before the window is captured.
    QApplication::processEvents();
    EXPECT_TRUE(labels[0]->text().startsWith(" X"));
    EXPECT_TRUE(labels[1]->text().startsWith(" dX"));
    const QImage shot = window.grab().toImage();
    // The picture is taken in each run but written only when the variable is set. The folder has
    // to exist, since saving an image does not create it.
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) shot.save(QString::fromLocal8Bit(folder) + "/layer-preview.png");
}

}  // namespace
