// Macro flashes on the board canvas: a primitive with exposure off clears
// only within its own flash; moire rings and cross hair; thermal rings and
// gaps, also on a turned layer.  Pixel probes on a real image.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

TEST(FlashDrawing, ExposureOffPrimitiveClearsOnlyItsOwnFlash) {
    ResetColorMap();
    CNCGerber reader(TestDataPath("gerber/target-over-track.gbr").string(), true, false);
    ASSERT_TRUE(reader.Parse(1000, 0, false, false, 0, false)) << reader.failureText;
    auto layer = NewGerberToolLayer(*reader.Layer(), 0, nullptr);
    QImage image(1400, 600, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QImageCanvas canvas(&image);
        BoardCanvas = &canvas;
        ViewRecord view;
        view.ViewFlags = kViewFilled;
        view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = 1;
        view.ViewItemX = 100 - reader.Layer()->minX;
        view.ViewItemY = 100 - reader.Layer()->minY;
        view.ViewCanvas = &canvas;
        SetupLayerDrawContext(*layer, LayerKind::kNone, view);
        layer->Draw(kViewFirstPass | kViewSecondPass, nullptr, 0, 0);
        BoardCanvas = nullptr;
    }
    // The track (1 inch, 10 dots wide) and the mark (0.2 inch, hole 0.1)
    // share their centre: the middle of the drawn box.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    ASSERT_GE(right, 0) << "nothing drawn";
    EXPECT_NEAR(right - left, 1010, 3);
    EXPECT_NEAR(bottom - top, 200, 3);
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(image.pixel(cx, cy + 25) & 0xFFFFFF, black & 0xFFFFFF) << "the hole is clear";
    EXPECT_EQ(image.pixel(cx - 25, cy - 25) & 0xFFFFFF, black & 0xFFFFFF) << "the hole is clear";
    EXPECT_NE(image.pixel(cx, cy + 75) & 0xFFFFFF, black & 0xFFFFFF) << "the ring is drawn";
    EXPECT_NE(image.pixel(cx - 75, cy) & 0xFFFFFF, black & 0xFFFFFF) << "the ring is drawn";
    EXPECT_NE(image.pixel(cx + 30, cy) & 0xFFFFFF, black & 0xFFFFFF) << "the track under the hole stays";
    EXPECT_NE(image.pixel(cx - 300, cy) & 0xFFFFFF, black & 0xFFFFFF) << "the track beside the mark";
}

// Draws the layer's elements filled into the image, one dot a pixel, the
// layer's corner at (100, 100); merge mode as asked.
void DrawFilled(CNCVector& layer, const Gerber& gerber, QImage& image, bool merge) {
    QImageCanvas canvas(&image);
    BoardCanvas = &canvas;
    BoardView.LayerMergeOption = merge;
    ViewRecord view;
    view.ViewFlags = kViewFilled;
    view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = 1;
    view.ViewItemX = 100 - gerber.minX;
    view.ViewItemY = 100 - gerber.minY;
    view.ViewCanvas = &canvas;
    SetupLayerDrawContext(layer, LayerKind::kNone, view);
    layer.Draw(kViewFirstPass | kViewSecondPass, nullptr, 0, merge ? 1 : 0);
    BoardCanvas = nullptr;
    BoardView.LayerMergeOption = false;
}

// The centre of the box of pixels other than `under` between two columns.
QPoint DrawnCentre(const QImage& image, int fromX, int toX, QRgb under) {
    int left = toX, right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < toX; ++x)
            if (image.pixel(x, y) != under)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    return right < 0 ? QPoint(-1, -1) : QPoint((left + right + 1) / 2, (top + bottom + 1) / 2);
}

QPoint Diagonal(QPoint centre, double radius) {
    const int d = static_cast<int>(std::lround(radius / std::numbers::sqrt2));
    return centre + QPoint(d, d);
}

class FlashShapes : public ::testing::Test {
protected:
    FlashShapes()
        : reader(TestDataPath("gerber/thermal-moire.gbr").string(), true, false),
          image(2000, 600, QImage::Format_RGB32) {
        ResetColorMap();
        parsed = reader.Parse(1000, 0, false, false, 0, false);
        if (parsed) layer = NewGerberToolLayer(*reader.Layer(), 0, nullptr);
        image.fill(under);
        flash = QColorFromColorWord(LayerFlashPalette[0]).rgb();
    }
    // Copper of another colour under everything, to tell a cut from paint.
    const QRgb under = qRgb(0x40, 0, 0);
    CNCGerber reader;
    bool parsed = false;
    std::unique_ptr<CNCVector> layer;
    QImage image;
    QRgb flash = 0;
};

// Rings 0.02 thick every 0.04 from the outer diameter in, while the radius
// is not negative; the cross hair 0.004 x 0.22.  Probes along the diagonal
// (radius in dots = pixels) and across the cross hair.
TEST_F(FlashShapes, MoireRingsStopAtTheCountOrBelowRadiusZeroAndTheCrossHairStays) {
    ASSERT_TRUE(parsed) << reader.failureText;
    DrawFilled(*layer, *reader.Layer(), image, false);
    struct Case {
        const char* what;
        int column;  // the flash's band starts here
        std::vector<std::pair<double, bool>> ringProbes;
    };
    const Case cases[] = {
        {"0.2 x 3: radii 90, 50, 10", 400, {{90, true}, {70, false}, {50, true}, {30, false}, {6, true}}},
        {"0.16 x 3: radii 70, 30, then negative", 800, {{70, true}, {50, false}, {30, true}, {6, false}}},
        {"0.18 x 3: radii 80, 40 and 0", 1200, {{80, true}, {60, false}, {40, true}, {20, false}, {4, true}}},
        {"0.2 x 0: the cross hair only", 1600, {{90, false}, {50, false}, {6, false}}},
    };
    for (const Case& c : cases) {
        const QPoint centre = DrawnCentre(image, c.column, c.column + 400, under);
        ASSERT_GE(centre.x(), 0) << c.what;
        for (const auto& [radius, ring] : c.ringProbes)
            EXPECT_EQ(image.pixel(Diagonal(centre, radius)) == flash, ring) << c.what << ", radius " << radius;
        EXPECT_EQ(image.pixel(centre + QPoint(105, 0)), flash) << c.what;
        EXPECT_EQ(image.pixel(centre + QPoint(0, -105)), flash) << c.what;
        EXPECT_EQ(image.pixel(centre + QPoint(105, 6)), under) << c.what << ": beside the cross hair";
    }
}

// Ring 0.06 to 0.1 in diameter, gaps 0.02 wide along the axes: the ring is
// merged with (merge mode) or painted over (copy mode) what lies under it,
// and the gaps and the hole keep what lies under them.
TEST_F(FlashShapes, ThermalGapsKeepWhatLiesUnderThem) {
    ASSERT_TRUE(parsed) << reader.failureText;
    for (const bool merge : {true, false}) {
        image.fill(under);
        DrawFilled(*layer, *reader.Layer(), image, merge);
        const QPoint c = DrawnCentre(image, 0, 400, under);
        ASSERT_GE(c.x(), 0);
        const QRgb ring = merge ? (flash | under) : flash;
        const char* mode = merge ? "merge" : "copy";
        EXPECT_EQ(image.pixel(Diagonal(c, 40)), ring) << mode;
        EXPECT_EQ(image.pixel(Diagonal(c, -40)), ring) << mode;
        for (const QPoint& along : {QPoint(40, 0), QPoint(-40, 0), QPoint(0, 40), QPoint(0, -40)})
            EXPECT_EQ(image.pixel(c + along), under) << mode << " gap " << along.x() << "," << along.y();
        EXPECT_EQ(image.pixel(c + QPoint(38, 16)), ring) << mode << ": beside the gap";
        EXPECT_EQ(image.pixel(c), under) << mode << ": the hole";
        EXPECT_EQ(image.pixel(c + QPoint(58, 0)), under) << mode << ": the desk beside the ring";
    }
}

// On a layer turned by 45 degrees (about the flash) the thermal's gaps and
// the moire's cross hair turn to the diagonals, keeping their sizes.
TEST_F(FlashShapes, FlashesOnATurnedLayerAddTheLayerAngle) {
    ASSERT_TRUE(parsed) << reader.failureText;
    for (const ApertureShapeType shape : {ApertureShapeType::kThermal, ApertureShapeType::kMoire}) {
        const bool thermal = shape == ApertureShapeType::kThermal;
        layer->SetRotation(0, 0, 0);
        image.fill(under);
        DrawFilled(*layer, *reader.Layer(), image, false);
        const int band = thermal ? 0 : 400;
        const QPoint unturned = DrawnCentre(image, band, band + 400, under);
        GerberShape flashRecord{};
        for (int i = 0; i < layer->ArrayVectorInfo->Count(); ++i)
            if (layer->ArrayVectorInfo->GetAt(i, &flashRecord) && flashRecord.shapeType == shape) break;
        ASSERT_EQ(flashRecord.shapeType, shape);
        layer->SetRotation(std::numbers::pi / 4, flashRecord.a + layer->PositionX, flashRecord.b + layer->PositionY);
        ASSERT_TRUE(layer->Rotated);
        image.fill(under);
        DrawFilled(*layer, *reader.Layer(), image, false);
        const QPoint c = DrawnCentre(image, unturned.x() - 130, unturned.x() + 130, under);
        ASSERT_GE(c.x(), 0);
        if (thermal) {
            EXPECT_EQ(image.pixel(c + QPoint(40, 0)), flash);
            EXPECT_EQ(image.pixel(c + QPoint(0, 40)), flash);
            EXPECT_NE(image.pixel(Diagonal(c, 40)), flash) << "a gap on the diagonal";
            EXPECT_NE(image.pixel(Diagonal(c, -40)), flash) << "a gap on the diagonal";
            EXPECT_EQ(image.pixel(Diagonal(c, 40) + QPoint(10, -10)), flash) << "the gap keeps its width";
        } else {
            EXPECT_EQ(image.pixel(Diagonal(c, 105)), flash) << "the cross hair on the diagonal";
            EXPECT_EQ(image.pixel(c + QPoint(105, 0)), under) << "none on the axis";
            EXPECT_EQ(image.pixel(Diagonal(c, 105) + QPoint(5, -5)), under) << "the cross hair keeps its thickness";
            EXPECT_EQ(image.pixel(c + QPoint(70, 0)), under) << "between the rings";
        }
    }
}

}  // namespace
}  // namespace mivra::test
