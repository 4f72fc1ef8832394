// Forced-insulation paths, breakout-tab crosses, vector text and rub-out
// paths painted into a real image: pixel probes of the merge-pen tool width,
// the centre line over it, the olive selection, the red cross arms, and the
// shades of the rub-out slots.

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "app/boarddraw/PncTextDrawing.h"
#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/PncProgram.h"
#include "app/toolpath/PathLists.h"
#include "app/toolpath/PolylineContour.h"
#include "app/writers/WriterGlobals.h"
#include "tests/boarddraw/ImageCanvasState.h"

namespace mivra::test {
namespace {

QRgb Rgb(ColorWord color) {
    return QColorFromColorWord(color).rgb();
}

class OverlayPixels : public ::testing::Test {
protected:
    OverlayPixels()
        : image(100, 100, QImage::Format_RGB32), layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0) {
        ResetColorMap();
        image.fill(Qt::black);
        layer.View.ViewScaleX = layer.View.ViewScaleY = 1;
    }
    QImage image;
    CNCVector layer;
};

TEST_F(OverlayPixels, ForcedInsulationToolWidthMergesUnderItsCentreLine) {
    // Copper under the right half, to see the merge.
    const QRgb copper = qRgb(0x00, 0x00, 0xC0);
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x) image.setPixel(x, y, copper);
    layer.PathToolWidth = 10;
    layer.ForcedInsulationPaths = std::make_unique<std::vector<ForcedInsulationPath>>();
    layer.ForcedInsulationPaths->push_back({{{10, 40}, {90, 40}}});
    layer.View.ViewFlags = kViewToolOutline | kViewCentreLines;
    {
        ImageCanvasState state(&image);
        BeginCanvasDrawing();
        ASSERT_TRUE(layer.DrawForcedInsulation(nullptr));
        EndCanvasDrawing();
    }
    const QRgb tool = Rgb(MapColor(kColorToolPathTop));
    EXPECT_EQ(image.pixel(30, 40), Rgb(MapColor(kColorToolPath4))) << "centre line on top";
    EXPECT_EQ(image.pixel(30, 43), tool) << "tool width over the desk";
    EXPECT_EQ(image.pixel(70, 43), tool | copper) << "tool width merged with copper";
    EXPECT_EQ(image.pixel(30, 47), qRgb(0, 0, 0)) << "beyond half the tool width";
    EXPECT_EQ(image.pixel(70, 47), copper);

    // A selected path: the tool width in olive, no centre line.
    image.fill(Qt::black);
    layer.View.ViewFlags = kViewToolOutline | kViewSelection;
    {
        ImageCanvasState state(&image);
        BeginCanvasDrawing();
        layer.DrawForcedInsulation(nullptr);
        EndCanvasDrawing();
    }
    EXPECT_EQ(image.pixel(30, 40), qRgb(0x80, 0x80, 0x00));
    EXPECT_EQ(image.pixel(30, 43), qRgb(0x80, 0x80, 0x00));
}

TEST_F(OverlayPixels, BreakoutTabIsARedCross) {
    layer.CutToolWidth = 30;
    WriterGlobals.Programs.BreakoutTabSize = 0;  // 0.02 inch, the smaller of the two
    layer.AddBreakoutTab(0, 50, 50, 0, 0, 0, 0);
    {
        ImageCanvasState state(&image);
        BeginCanvasDrawing();
        ASSERT_TRUE(layer.DrawBreakoutTabs(-1));
        EndCanvasDrawing();
    }
    const QRgb red = qRgb(0xFF, 0, 0);
    // Arms of min(30, 20) x 0.5 x 0.6666 = 6 dots along both diagonals; the
    // even pen's crossing falls between the pixels 49 and 50.
    for (int d : {-5, -2, 0, 2, 5}) {
        EXPECT_EQ(image.pixel(50 + d, 50 + d), red) << d;
        EXPECT_EQ(image.pixel(49 - d, 50 + d), red) << d;
    }
    EXPECT_EQ(image.pixel(50, 44), qRgb(0, 0, 0)) << "between the arms";
    EXPECT_EQ(image.pixel(58, 58), qRgb(0, 0, 0)) << "beyond the arm";
}

TEST_F(OverlayPixels, VectorTextOfTwoPixelsIsDrawnInOnePass) {
    layer.PncProgram = std::make_unique<TPNCClass>();
    std::vector<uint8_t> stroke;
    AppendPncLine(stroke, 0.010, 0.040, 0.090, 0.040);  // inches: dots 10..90 at 1,000 dpi
    ASSERT_TRUE(layer.PncProgram->AddPath(1, stroke, false));
    layer.Resolution = 1000;
    layer.View.ViewFlags = kViewToolOutline | kViewCentreLines;
    layer.View.ViewPenScale = 1;
    const QRgb tool = Rgb(MapColor(kColorToolPathTop));
    const QRgb centre = Rgb(MapColor(kColorToolPath5));
    struct Case {
        double toolDots;
        bool centreLine;
    };
    // floor(w + 1 + 0.5) > 2 draws the centre line over the tool width.
    for (const Case& c : {Case{1, false}, Case{2, true}, Case{10, true}}) {
        image.fill(Qt::black);
        layer.PathToolWidth = c.toolDots;
        {
            ImageCanvasState state(&image);
            BeginCanvasDrawing();
            DrawPncProgram(layer);
            EndCanvasDrawing();
        }
        int centrePixels = 0, toolPixels = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                centrePixels += image.pixel(x, y) == centre;
                toolPixels += image.pixel(x, y) == tool;
            }
        EXPECT_EQ(centrePixels > 0, c.centreLine) << c.toolDots;
        EXPECT_GT(toolPixels + centrePixels, 70) << c.toolDots;
        EXPECT_EQ(image.pixel(50, 20), qRgb(0, 0, 0)) << "away from the stroke";
    }
}

// With the default colours "Rubout Top from" (192, 224, 0) and "Rubout Top
// to" (0, 255, 0) and n = 1 + the slots in use from slot 0: the tool-width
// pass gives slot j the colour F - (j + 1)(F - G)/n, the centre-line pass
// F - (n - j - 1)(F - G)/n, each channel 32 darker (0 below 33).  A slot in
// use without paths counts in n; the run of slots in use ends at the first
// slot not in use.
TEST_F(OverlayPixels, RuboutSlotsShadeFromTheFromColourTowardsTheToColour) {
    struct Case {
        const char* what;
        bool thirdInUse;  // without paths
        QRgb tool[2], centre[2];
    };
    const Case cases[] = {
        {"two slots, n = 3", false, {qRgb(128, 234, 0), qRgb(64, 245, 0)}, {qRgb(32, 213, 0), qRgb(96, 202, 0)}},
        {"a third slot without paths, n = 4",
         true,
         {qRgb(144, 232, 0), qRgb(96, 240, 0)},
         {qRgb(16, 215, 0), qRgb(64, 208, 0)}},
    };
    layer.View.ViewPenScale = 1;
    auto drawRubout = [&](int pass) {
        image.fill(Qt::black);
        ImageCanvasState state(&image);
        BeginCanvasDrawing();
        layer.DrawRuboutPaths(pass);
        EndCanvasDrawing();
    };
    for (int j = 0; j < 2; ++j) {
        POLYRUBOUT_STRUCT& slot = layer.PolyVector.Rubout[j];
        slot.InUse = 1;
        slot.Diameter = 6;
        slot.Contours = new Tarray(sizeof(PolylineContour), 1, 4);
        auto* points = static_cast<double*>(TrackedAlloc(4 * sizeof(double)));
        const double y = 20 + 40 * j;
        points[0] = 10, points[1] = y, points[2] = 90, points[3] = y;
        PolylineContour record{points, 2, 10, static_cast<int32_t>(y), 90, static_cast<int32_t>(y)};
        slot.Contours->Put(&record, 1);
    }
    layer.PolyVector.Rubout[4].InUse = 1;  // after a slot not in use: not counted
    for (const Case& c : cases) {
        layer.PolyVector.Rubout[2].InUse = c.thirdInUse;
        for (const bool toolWidth : {true, false}) {
            drawRubout(toolWidth ? 1 : 0);
            for (int j = 0; j < 2; ++j) {
                const int y = 20 + 40 * j;
                EXPECT_EQ(image.pixel(50, y), toolWidth ? c.tool[j] : c.centre[j])
                    << c.what << (toolWidth ? ", tool width" : ", centre line") << ", slot " << j;
                // The tool-width pen is the slot's 6 dots; the centre line
                // one pixel.
                EXPECT_EQ(image.pixel(50, y + 2) != qRgb(0, 0, 0), toolWidth) << c.what << ", slot " << j;
            }
        }
    }
    // The thin-line option draws the tool width one pixel wide too.
    BoardView.CurrentViewFlags |= kViewThinToolPen;
    drawRubout(1);
    BoardView.CurrentViewFlags &= ~static_cast<uint32_t>(kViewThinToolPen);
    EXPECT_NE(image.pixel(50, 20), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(50, 22), qRgb(0, 0, 0));
    // A selection draws every slot in olive.
    layer.View.ViewFlags = kViewSelection;
    drawRubout(1);
    EXPECT_EQ(image.pixel(50, 20), qRgb(0x80, 0x80, 0x00));
    EXPECT_EQ(image.pixel(50, 60), qRgb(0x80, 0x80, 0x00));
    FreeRuboutData(layer);
}

}  // namespace
}  // namespace mivra::test
