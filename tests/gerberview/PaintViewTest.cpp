// The layer preview window, offscreen: the zoom rules, the draw order, the
// host's status panels, the layer limit and the load-error text.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <map>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/writers/WriterGlobals.h"
#include "tests/gerberview/FixturePath.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::TestDataPath;

// A host panel with the window embedded and its status panels recorded.
class PaintViewTest : public ::testing::Test {
protected:
    // The border is a process-wide value that the fit and the pixel checks depend on, so each test
    // starts from zero and the value found here goes back in TearDown. The colour map is reset for
    // the same reason. If the window can't be created, the ASSERT ends the set-up, GoogleTest
    // skips the test body and TearDown still runs.
    void SetUp() override {
        savedBorder_ = GerberBorderInches();
        SetGerberBorderInches(0);
        ResetColorMap();
        host_.resize(600, 400);
        // The callback keeps just the latest text of each panel, keyed by panel number. A panel
        // that was never written has no entry in the map, which the host test with first panel 2
        // relies on.
        view_ = CreatePaintView(
            &host_, [this](int panel, const QString& text) { panels_[panel] = text; }, firstPanel_);
        ASSERT_NE(view_, nullptr);
        host_.show();
    }
    // The read-out test leaves millimetres switched on, so the unit goes back to inches here for
    // whatever test runs next.
    void TearDown() override {
        SetGerberBorderInches(savedBorder_);
        WriterGlobals.Programs.DisplayMillimetres = false;
    }

    QComboBox* ZoomBox() const { return view_->findChild<QComboBox*>("ComboBoxZoom"); }
    QToolButton* Button(const char* name) const { return view_->findChild<QToolButton*>(name); }
    // Setting the text does not press Return, so the key click is what commits the entry as a user
    // would.
    void TypeZoom(const QString& text) {
        ZoomBox()->lineEdit()->setText(text);
        QTest::keyClick(ZoomBox()->lineEdit(), Qt::Key_Return);
    }
    // Reads the frame as last painted, so a test calls Repaint after changing layers or selection.
    // The view works in hundredths of an inch with Y down, and the scale is units per pixel. With
    // minX 0, minY -100, scale 0.5 and both offsets 10, the point 0.9, 0.9 gives x = 90 / 0.5 + 10
    // = 190 and y = (-90 + 100) / 0.5 + 10 = 30.
    QColor PixelAt(double xInch, double yInch) {
        // Board inches (Y up) to the paint box's pixels.
        const double s = view_->Scale();
        const double px = (xInch * 100 - view_->Bounds().minX) / s + view_->OffsetX();
        const double py = (-yInch * 100 - view_->Bounds().minY) / s + view_->OffsetY();
        return view_->Frame().pixelColor(static_cast<int>(px), static_cast<int>(py));
    }

    // A derived fixture sets this in its constructor, which GoogleTest runs before SetUp hands the
    // value to the window.
    int firstPanel_ = 0;
    QWidget host_;
    TFormPaintView* view_ = nullptr;
    std::map<int, QString> panels_;

private:
    double savedBorder_ = 0;
};

TEST_F(PaintViewTest, ZoomButtonsTextAndWheelKeepTheirLimits) {
    TGerberView layer;
    ASSERT_TRUE(layer.LoadGerber(Fixture("rect-10x5.gbr"), 0, false));
    ASSERT_TRUE(view_->AddView(&layer, PreviewRole::kTop));
    view_->FitToWindow();
    EXPECT_LE(view_->ContentWidth(), view_->PaintBox()->width());
    EXPECT_LE(view_->ContentHeight(), view_->PaintBox()->height());

    // The buttons step through the list of the zoom box, from 10 to 2000, and a step past either
    // end leaves the zoom alone.
    view_->SetZoom(2000, false);
    view_->TntSpeedButtonZoomPlusClick();
    EXPECT_NEAR(view_->Zoom(), 2000, 1e-6) << "Zoom In at the last item";
    view_->SetZoom(10, false);
    view_->TntSpeedButtonZoomMinusClick();
    EXPECT_NEAR(view_->Zoom(), 10, 1e-6) << "Zoom Out at the first item";
    view_->TntSpeedButtonZoomPlusClick();
    EXPECT_NEAR(view_->Zoom(), 20, 1e-6);

    // Typed zooms reach further than the buttons: 1 and 20000 are both accepted, with or without
    // the percent sign. Text that is no number, or a number outside that range, gives 100 and does
    // not keep the zoom before it, as "abc" after 250 shows.
    struct {
        const char* text;
        double zoom;
    } const typed[] = {{"0 %", 100}, {"250", 250}, {"abc", 100}, {"20001 %", 100}, {"1 %", 1}, {"20000", 20000}};
    for (const auto& c : typed) {
        TypeZoom(c.text);
        EXPECT_NEAR(view_->Zoom(), c.zoom, 1e-6) << c.text;
    }
    // The box rewrites the accepted entry with its percent sign, although only the digits were
    // typed.
    EXPECT_EQ(ZoomBox()->currentText(), "20000 %");

    const QPoint middle(view_->PaintBox()->width() / 2, view_->PaintBox()->height() / 2);
    view_->SetZoom(10000, false);
    QTest::qWait(0);
    // The event is delivered synchronously, so the zoom can be read right after the call. A delta
    // of 120 is one notch of an ordinary wheel.
    auto wheel = [&](int delta) {
        QWheelEvent event(middle, view_->PaintBox()->mapToGlobal(middle), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view_->PaintBox(), &event);
    };
    // One notch up multiplies by 1.2, so 10000 becomes 12000. The next would give 14400 and is
    // dropped whole, not cut down to a limit.
    wheel(120);
    EXPECT_NEAR(view_->Zoom(), 12000, 1e-6);
    wheel(120);
    EXPECT_NEAR(view_->Zoom(), 12000, 1e-6);
    wheel(10);
    EXPECT_NEAR(view_->Zoom(), 12000, 1e-6) << "below the wheel threshold";
    // One notch down multiplies by 0.8, so 15 becomes 12. The next would give 9.6, and the zoom
    // stays at 12.
    view_->SetZoom(15, false);
    wheel(-120);
    EXPECT_NEAR(view_->Zoom(), 12, 1e-6);
    wheel(-120);
    EXPECT_NEAR(view_->Zoom(), 12, 1e-6);
}

TEST_F(PaintViewTest, DrillsDrawOverGerbersAndTheSelectedGerberOverTheOthers) {
    TGerberView top, bottom, drill;
    // Both Gerber layers load the same square, so they cover each other exactly and the colour of
    // one pixel tells which was drawn last.
    ASSERT_TRUE(top.LoadGerber(Fixture("one-square.gbr"), 0, false));
    ASSERT_TRUE(bottom.LoadGerber(Fixture("one-square.gbr"), 0, false));
    ASSERT_TRUE(drill.LoadDrill(Fixture("drill-tools.drl"), nullptr, 0));
    // The drill goes in first and takes index 0, which makes the top layer index 1 in the
    // selection below. Being first also shows that its place over the Gerbers does not come from
    // list order.
    ASSERT_TRUE(view_->AddView(&drill, PreviewRole::kTop));
    ASSERT_TRUE(view_->AddView(&top, PreviewRole::kTop));
    ASSERT_TRUE(view_->AddView(&bottom, PreviewRole::kBottom));
    view_->FitToWindow();
    const QColor topColor = QColorFromColorWord(LayerTracePalette[0]);
    const QColor bottomColor = QColorFromColorWord(LayerTracePalette[1]);
    const QColor drillColor = QColorFromColorWord(MapColor(kColorDrill));
    // With equal colours the pixel checks below could not tell the two layers apart.
    ASSERT_NE(topColor, bottomColor);

    // No selection: list order, the later bottom layer over the top one,
    // the drill (listed first) over both.
    view_->SetSelectedView(-1);
    view_->Repaint();
    // The point 0.9, 0.9 lies on the square but clear of the holes, while 0.5, 0.5 lies in a
    // drilled hole.
    EXPECT_EQ(PixelAt(0.9, 0.9), bottomColor);
    EXPECT_EQ(PixelAt(0.5, 0.5), drillColor);
    // The selected Gerber layer comes over the other Gerber layers.
    view_->SetSelectedView(1);
    view_->Repaint();
    EXPECT_EQ(PixelAt(0.9, 0.9), topColor);
    EXPECT_EQ(PixelAt(0.5, 0.5), drillColor);
}

// The view is given plain pointers and the vector keeps ownership. Removing or clearing layers
// must therefore not delete them, or the vector would free them a second time.
TEST_F(PaintViewTest, AThirtyThirdLayerIsRefusedAndLayersStayTheHosts) {
    std::vector<std::unique_ptr<TGerberView>> layers;
    for (int i = 0; i < 33; ++i) {
        layers.push_back(std::make_unique<TGerberView>());
        // Indexes 0 to 31 are accepted and index 32, the thirty-third layer, is refused without
        // changing the count.
        EXPECT_EQ(view_->AddView(layers.back().get(), PreviewRole::kTop), i < 32) << i;
    }
    EXPECT_EQ(view_->ViewCount(), 32);
    view_->RemoveView(layers[0].get());
    EXPECT_EQ(view_->ViewCount(), 31);
    EXPECT_EQ(view_->View(0), layers[1].get()) << "the later layers move up";
    view_->ClearViews();
    EXPECT_EQ(view_->ViewCount(), 0);
}

TEST_F(PaintViewTest, ReadOutInBothUnitsWithTheReferenceFromTheRightButton) {
    TGerberView layer;
    ASSERT_TRUE(layer.LoadGerber(Fixture("rect-10x5.gbr"), 0, false));
    view_->AddView(&layer, PreviewRole::kTop);
    view_->FitToWindow();
    QWidget* box = view_->PaintBox();
    auto at = [&](double xInch, double yInch) {
        const double s = view_->Scale();
        return QPoint(static_cast<int>((xInch * 100 - view_->Bounds().minX) / s + view_->OffsetX()),
                      static_cast<int>((-yInch * 100 - view_->Bounds().minY) / s + view_->OffsetY()));
    };
    const QPoint reference = at(1, 1);
    // The right click sets the reference point from which the distances in the second and third
    // panels are measured.
    QTest::mouseClick(box, Qt::RightButton, {}, reference);
    double rx, ry;
    // A pixel holds whole numbers, so the clicked point is only close to 1, 1. Converting it back
    // gives the position the window really sees, and the expected texts are built from that.
    view_->PixelToBoard(reference.x(), reference.y(), &rx, &ry);
    const QPoint point = at(4, 3);
    double px, py;
    view_->PixelToBoard(point.x(), point.y(), &px, &py);
    WriterGlobals.Programs.DisplayMillimetres = false;
    QTest::mouseMove(box, point);
    // Sending the move directly makes the window handle it before the panels are read.
    QMouseEvent move(QEvent::MouseMove, point, box->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    EXPECT_EQ(panels_[0], QString::asprintf(" X%5.4f, Y%5.4f\"", px, py));
    const double dx = px - rx, dy = py - ry;
    const double d = std::sqrt(dx * dx + dy * dy);
    EXPECT_EQ(panels_[1], QString::asprintf(" dX%5.4f, dY%5.4f, d%5.4f\"", dx, dy, d));
    // Rounds to a ten-thousandth of a millimetre, as an inch is 254000 of those: 3 inches give
    // 762000, or 76.2 mm.
    auto mm = [](double inch) { return std::floor(inch * 254000 + 0.5) * 0.0001; };
    EXPECT_EQ(panels_[2], QString::asprintf(" dX%6.4f, dY%6.4f, d%6.4f mm", mm(dx), mm(dy), mm(d)));
    // The tolerance covers the cut to whole pixels at both points.
    EXPECT_NEAR(dx, 3, 0.05);
    EXPECT_NEAR(dy, 2, 0.05);

    WriterGlobals.Programs.DisplayMillimetres = true;
    // No mouse event follows the change of unit, so the window must format its remembered position
    // again. The third panel shows the distance in the unit that is not chosen, so it turns to
    // inches here.
    view_->UpdateStatus();
    EXPECT_EQ(panels_[0], QString::asprintf(" X%6.4f, Y%6.4f mm", mm(px), mm(py)));
    EXPECT_EQ(panels_[2], QString::asprintf(" dX%5.4f, dY%5.4f, d%5.4f\"", dx, dy, d));
}

TEST_F(PaintViewTest, EmptyViewPaintsTheGroundOrTheLoadError) {
    view_->Repaint();
    const QImage& frame = view_->Frame();
    ASSERT_FALSE(frame.isNull());
    const QColor ground = QColorFromColorWord(MapColor(kColorDesktop));
    auto yellow = [&] {
        // The comparison adds one for each yellow pixel. The exact number depends on the font, so
        // the check at the end only asks for more than a few.
        int n = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) n += frame.pixelColor(x, y) == QColor(Qt::yellow);
        return n;
    };
    EXPECT_EQ(frame.pixelColor(frame.width() / 2, frame.height() / 2), ground);
    EXPECT_EQ(yellow(), 0);
    view_->SetLoadErrorMessages(true);
    // The result tells whether the name changed, so the same name a second time gives false.
    EXPECT_TRUE(view_->SetFileName("/tmp/board.gbr"));
    EXPECT_FALSE(view_->SetFileName("/tmp/board.gbr"));
    view_->Repaint();
    EXPECT_GT(yellow(), 20) << "the name and \"is not a valid gerber/drill file!\"";
}

TEST_F(PaintViewTest, RegionToolsFollowTheSelectionAndTheMode) {
    TGerberView layer;
    ASSERT_TRUE(layer.LoadGerber(Fixture("two-squares.gbr"), 0, false));
    view_->AddView(&layer, PreviewRole::kTop);
    QToolButton* region = Button("TntSpeedButtonSelectGerber");
    // Visibility is asked relative to the window, which leaves out whether the host itself is on
    // screen.
    EXPECT_TRUE(region->isVisibleTo(view_));
    EXPECT_FALSE(region->isEnabled()) << "no layer selected";
    view_->SetSelectedView(0);
    EXPECT_TRUE(region->isEnabled());
    EXPECT_FALSE(Button("TntSpeedButtonAllLayers")->isEnabled());
    // Turning on region mode enables the all-layers tool. Undo stays disabled because nothing has
    // been excluded yet.
    region->click();
    EXPECT_TRUE(Button("TntSpeedButtonAllLayers")->isEnabled());
    EXPECT_FALSE(Button("TntSpeedButtonUndo")->isEnabled());
    EXPECT_FALSE(Button("TntSpeedButtonPrint")->isVisibleTo(view_));
    EXPECT_FALSE(Button("TntSpeedButtonDrawMode141")->isVisibleTo(view_));
}

class CamImportHostTest : public PaintViewTest {
protected:
    CamImportHostTest() { firstPanel_ = 2; }
};

TEST_F(CamImportHostTest, FirstPanelTwoShowsNoRegionDeleteTools) {
    TGerberView layer;
    ASSERT_TRUE(layer.LoadGerber(Fixture("two-squares.gbr"), 0, false));
    view_->AddView(&layer, PreviewRole::kTop);
    view_->SetSelectedView(0);
    for (const char* name : {"TntSpeedButtonSelectGerber", "TntSpeedButtonAllLayers",
                             "TntSpeedButtonExcludeSelected", "TntSpeedButtonUndo"})
        EXPECT_FALSE(Button(name)->isVisibleTo(view_)) << name;
    // Selecting a layer enables this button in a host whose first panel is 0, but not here.
    EXPECT_FALSE(Button("TntSpeedButtonSelectGerber")->isEnabled());
    view_->UpdateStatus();
    // The three panels are numbered from the first panel, so they are 2, 3 and 4, and the host's
    // panel 0 stays untouched.
    EXPECT_TRUE(panels_.count(2) && panels_.count(3) && panels_.count(4));
    EXPECT_FALSE(panels_.count(0));
}

}  // namespace
