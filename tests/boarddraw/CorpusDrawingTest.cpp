// Corpus layers drawn filled on a QImage at 0.5, 1 and 2 pixels per dot
// against the board's raster of the same layer at 500, 1000 and 2000 dpi:
// copper boxes aligned, the pictures differ only near edges.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/Raster1.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"

namespace {

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void Add(int x, int y) {
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
};

std::filesystem::path CorpusFile(const char* name) {
    return std::filesystem::path(MIVRA_CORPUS_DIR) / "gerbv" / name;
}

class CorpusDrawing : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(CorpusDrawing, FilledPictureMatchesTheRasterNearEdgesOnly) {
    const auto path = CorpusFile(GetParam());
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file absent: " << path;
    ResetColorMap();
    for (double zoom : {0.5, 1.0, 2.0}) {
        CNCGerber reader(path.string(), true, false);
        ASSERT_TRUE(reader.Parse(1000, 0, false, false, 0, false)) << reader.failureText;
        const Gerber& gerber = *reader.Layer();
        auto layer = NewGerberToolLayer(gerber, 0, nullptr);
        const int margin = 4;
        QImage image(static_cast<int>(std::ceil((gerber.maxX - gerber.minX) * zoom)) + 2 * margin,
                     static_cast<int>(std::ceil((gerber.maxY - gerber.minY) * zoom)) + 2 * margin,
                     QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            QImageCanvas canvas(&image);
            BoardCanvas = &canvas;
            ViewRecord view;
            view.ViewFlags = kViewFilled;
            view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = zoom;
            view.ViewItemX = -gerber.minX;
            view.ViewItemY = -gerber.minY;
            view.ViewScreenOriginX = view.ViewScreenOriginY = margin;
            view.ViewCanvas = &canvas;
            SetupLayerDrawContext(*layer, 0, view);
            layer->Draw(kViewFirstPass | kViewSecondPass, nullptr, 0, 0);
            BoardCanvas = nullptr;
        }
        CNCGerber renderer(path.string(), false, false);
        Raster1 raster;
        ASSERT_TRUE(renderer.LoadAndRender(1000 * zoom, 0, raster, false, false, 0, false));
        Box drawn, reference;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(0, 0, 0)) drawn.Add(x, y);
        long long referenceCopper = 0;
        for (int y = 0; y < raster.Height(); ++y)
            for (int x = 0; x < raster.Width(); ++x)
                if (!raster.Pixel(x, y)) reference.Add(x, y), ++referenceCopper;
        ASSERT_GT(referenceCopper, 0);
        EXPECT_NEAR(drawn.right - drawn.left, reference.right - reference.left, 3) << zoom;
        EXPECT_NEAR(drawn.bottom - drawn.top, reference.bottom - reference.top, 3) << zoom;
        // Pixels that differ and lie more than 2 pixels from any reference
        // edge, and all differing pixels.
        auto referenceCopperAt = [&](int x, int y) {
            const int rx = x - drawn.left + reference.left, ry = y - drawn.top + reference.top;
            return rx >= 0 && ry >= 0 && rx < raster.Width() && ry < raster.Height() && !raster.Pixel(rx, ry);
        };
        long long differing = 0, farFromEdges = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool here = image.pixel(x, y) != qRgb(0, 0, 0);
                const bool ref = referenceCopperAt(x, y);
                if (here == ref) continue;
                ++differing;
                bool nearEdge = false;
                for (int dy = -2; dy <= 2 && !nearEdge; ++dy)
                    for (int dx = -2; dx <= 2 && !nearEdge; ++dx) nearEdge = referenceCopperAt(x + dx, y + dy) != ref;
                farFromEdges += !nearEdge;
            }
        // The pen-drawn edges differ from the raster's along every outline
        // (up to a few per cent of the copper on fine layers): reported, and
        // held within 2 pixels of the edges by the check below.
        RecordProperty("differing-per-mille-zoom-" + std::to_string(static_cast<int>(zoom * 10)),
                       static_cast<int>(1000 * differing / referenceCopper));
        EXPECT_LT(farFromEdges, referenceCopper / 1000 + 10) << "zoom " << zoom;
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, CorpusDrawing,
                         ::testing::Values("example/eaglecad1/top-cop.gbx", "example/ekf2/l1.grb",
                                           "example/thermal/dsp.GP1", "example/am-test/am-test.gbx"),
                         [](const auto& info) { return "Layer" + std::to_string(info.index); });
