// Corpus layers drawn filled on a QImage at 0.5, 1 and 2 pixels per dot
// against the board's raster of the same layer at 500, 1000 and 2000 dpi,
// drawn in the raster's own frame: the copper boxes agree, the pictures
// differ only at edges; and the layer drawn at screen rotations 1 to 3,
// turned back, equals rotation 0 except next to edges.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

std::filesystem::path CorpusFile(const char* name) {
    return std::filesystem::path(MIVRA_CORPUS_DIR) / "gerbv" / name;
}

// A drawn picture's copper: anything but the black background.
bool Painted(QRgb pixel) { return (pixel | 0xFF000000u) != 0xFF000000u; }

// A two-level picture: 1 where copper is.  The walks over whole pictures
// read rows through Row: the sanitizers keep even an optimised build from
// inlining At.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> copper;
    const uint8_t* Row(int y) const { return copper.data() + static_cast<size_t>(y) * width; }
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && copper[static_cast<size_t>(y) * width + x];
    }
};

// The picture's copper into `p`, whose block is kept when it is large enough.
void FromImage(const QImage& image, Picture& p) {
    p.width = image.width(), p.height = image.height();
    p.copper.resize(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* copper = p.copper.data() + static_cast<size_t>(y) * p.width;
        for (int x = 0; x < p.width; ++x) copper[x] = Painted(line[x]);
    }
}

// The board's raster seen as a picture: copper clears its bits.
struct RasterPicture {
    const Raster1& raster;
    int width = raster.Width(), height = raster.Height();
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && !raster.Pixel(x, y); }
};

// Whether a pixel within `reach` of (x, y) differs from (x, y).
template <class Copper>
bool NearEdge(const Copper& picture, int x, int y, int reach) {
    const bool here = picture.At(x, y);
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (picture.At(x + dx, y + dy) != here) return true;
    return false;
}

// The pixels layers are drawn on, one block kept for the whole program: a
// fresh block of hundreds of megabytes for every drawing costs a page fault
// every few kilobytes, more than the drawing and the comparison together.
// A black picture of width x height pixels on it stays valid until the next
// one is asked for.
QImage BlackPicture(int width, int height) {
    static std::unique_ptr<QRgb[]> pixels;
    static size_t capacity = 0;
    const size_t count = static_cast<size_t>(width) * height;
    if (count > capacity) {
        pixels.reset();  // before the larger block is taken
        pixels.reset(new QRgb[count]);
        capacity = count;
    }
    QImage image(reinterpret_cast<uchar*>(pixels.get()), width, height, width * 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// The layer drawn filled with the screen origin at (originX, originY)
// pixels, on a picture of width x height pixels seen at `rotation`: the
// picture as the screen holds it, valid until the next drawing.
QImage DrawLayer(CNCVector& layer, double zoom, double originX, double originY, int width, int height, int rotation) {
    const bool sideways = rotation % 2 == 1;
    QImage image = BlackPicture(sideways ? height : width, sideways ? width : height);
    ScreenRotation = rotation;
    ScreenRotationHeight = rotation == 2 ? height : width;
    ScreenRotationWidth = rotation == 2 ? width : height;
    {
        QImageCanvas canvas(&image);
        BoardCanvas = &canvas;
        ViewRecord view;
        view.ViewFlags = kViewFilled;
        view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = zoom;
        view.ViewItemX = originX / zoom;
        view.ViewItemY = originY / zoom;
        view.ViewCanvas = &canvas;
        SetupLayerDrawContext(layer, LayerKind::kNone, view);
        layer.Draw(kViewFirstPass | kViewSecondPass, nullptr, 0, 0);
        BoardCanvas = nullptr;
    }
    ScreenRotation = 0;
    ScreenRotationHeight = ScreenRotationWidth = 0;
    return image;
}

// The drawing of a layer against the board's raster at the same scale.
struct RasterComparison {
    long long referenceCopper = 0, differing = 0, farFromEdges = 0;
    double Percent() const {
        return 100.0 * static_cast<double>(differing) / static_cast<double>(std::max(referenceCopper, 1LL));
    }
};

// What is left is edge rounding: the canvas fills polygons from whole-pixel
// corners where the raster fills the exact outline.
constexpr double kPercentLimit = 1.0;

RasterComparison CompareWithRaster(const std::filesystem::path& path, double zoom) {
    RasterComparison result;
    CNCGerber reader(path.string(), true, false);
    EXPECT_TRUE(reader.Parse(1000, 0, false, false, 0, false)) << reader.failureText;
    if (!reader.Layer()) return result;
    const Gerber& gerber = *reader.Layer();
    auto layer = NewGerberToolLayer(gerber, 0, nullptr);
    CNCGerber renderer(path.string(), false, false);
    Raster1 raster;
    EXPECT_TRUE(renderer.LoadAndRender(1000 * zoom, 0, raster, false, false, 0, false));
    const RasterPicture reference{raster};
    // The raster's dot centres lie on whole layer coordinates, the canvas's
    // pixel corners: half a pixel apart.
    const QImage drawn = DrawLayer(*layer, zoom, renderer.offsetX + 0.5, renderer.offsetY + 0.5, raster.Width(),
                                   raster.Height(), 0);
    const auto drawnRow = [&](int y) { return reinterpret_cast<const QRgb*>(drawn.constScanLine(y)); };
    // Copper clears the raster's bits.
    const auto referenceRow = [&](int y) { return raster.Bits() + static_cast<size_t>(y) * raster.Stride(); };
    const auto referenceAt = [](const uint8_t* row, int x) { return !(row[x >> 3] & (0x80 >> (x & 7))); };

    // A negative image is copper up to the raster's border; the drawing
    // fills the image box.  Both are compared within the drawn box.
    // A row's copper widens the box by its first and last painted pixels.
    Box drawnBox, referenceBox;
    const int drawnWidth = drawn.width(), drawnHeight = drawn.height();
    for (int y = 0; y < drawnHeight; ++y) {
        const QRgb* row = drawnRow(y);
        int first = 0, last = drawnWidth - 1;
        while (first < drawnWidth && !Painted(row[first])) ++first;
        if (first == drawnWidth) continue;
        while (!Painted(row[last])) --last;
        drawnBox.Add(first, y), drawnBox.Add(last, y);
    }
    const bool negative = !gerber.imagePositive;
    for (int y = 0; y < reference.height; ++y) {
        const uint8_t* row = referenceRow(y);
        for (int x = 0; x < reference.width; ++x) {
            // Eight dots without copper at once.
            if ((x & 7) == 0 && x + 8 <= reference.width && row[x >> 3] == 0xFF) {
                x += 7;
                continue;
            }
            if (referenceAt(row, x) && (!negative || drawnBox.Contains(x, y)))
                referenceBox.Add(x, y), ++result.referenceCopper;
        }
    }
    EXPECT_GT(result.referenceCopper, 0);
    EXPECT_NEAR(drawnBox.left, referenceBox.left, 1) << zoom;
    EXPECT_NEAR(drawnBox.top, referenceBox.top, 1) << zoom;
    EXPECT_NEAR(drawnBox.right, referenceBox.right, 1) << zoom;
    EXPECT_NEAR(drawnBox.bottom, referenceBox.bottom, 1) << zoom;
    // The drawing has the raster's size: outside both, no dot differs.
    const int top = std::max(referenceBox.top - 2, 0), bottom = std::min(referenceBox.bottom + 2, reference.height - 1);
    const int left = std::max(referenceBox.left - 2, 0), right = std::min(referenceBox.right + 2, reference.width - 1);
    for (int y = top; y <= bottom; ++y) {
        const QRgb* drawnPixels = drawnRow(y);
        const uint8_t* referenceBits = referenceRow(y);
        for (int x = left; x <= right; ++x) {
            if (negative && !drawnBox.Contains(x, y)) continue;
            if (Painted(drawnPixels[x]) == referenceAt(referenceBits, x)) continue;
            ++result.differing;
            result.farFromEdges += !NearEdge(reference, x, y, 2);
        }
    }
    return result;
}

class CorpusDrawing : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        path_ = CorpusFile(GetParam());
        if (!std::filesystem::exists(path_)) GTEST_SKIP() << "corpus file absent: " << path_;
        ResetColorMap();
    }
    std::filesystem::path path_;
};

}  // namespace

TEST_P(CorpusDrawing, FilledPictureMatchesTheRasterExceptAtEdges) {
    // The negative image covers its whole box: 400 million pixels at two a
    // dot, too many for the sanitised build; it is checked up to one a dot.
    const bool large = std::string(GetParam()).find("6_vbat") != std::string::npos;
    for (double zoom : {0.5, 1.0, 2.0}) {
        if (large && zoom > 1) continue;
        const RasterComparison c = CompareWithRaster(path_, zoom);
        if (HasFatalFailure()) return;
        RecordProperty("differing-per-10000-zoom-" + std::to_string(static_cast<int>(zoom * 10)),
                       static_cast<int>(std::lround(c.Percent() * 100)));
        std::printf("%s zoom %.1f: %lld of %lld copper pixels differ (%.2f %%), %lld away from edges\n", GetParam(),
                    zoom, c.differing, c.referenceCopper, c.Percent(), c.farFromEdges);
        EXPECT_LT(c.farFromEdges, c.referenceCopper / 10000 + 10) << "zoom " << zoom;
        EXPECT_LT(c.Percent(), kPercentLimit) << "zoom " << zoom;
    }
}

TEST_P(CorpusDrawing, RotatedViewsTurnedBackMatchRotationZeroExceptAtEdges) {
    CNCGerber reader(path_.string(), true, false);
    ASSERT_TRUE(reader.Parse(1000, 0, false, false, 0, false)) << reader.failureText;
    const Gerber& gerber = *reader.Layer();
    auto layer = NewGerberToolLayer(gerber, 0, nullptr);
    const int margin = 4;
    const int width = static_cast<int>(std::ceil(gerber.maxX - gerber.minX)) + 2 * margin;
    const int height = static_cast<int>(std::ceil(gerber.maxY - gerber.minY)) + 2 * margin;
    // Kept for the whole program, as the drawing's block is.
    static Picture upright;
    FromImage(DrawLayer(*layer, 1, margin - gerber.minX, margin - gerber.minY, width, height, 0), upright);
    for (int rotation = 1; rotation <= 3; ++rotation) {
        const QImage turned = DrawLayer(*layer, 1, margin - gerber.minX, margin - gerber.minY, width, height, rotation);
        // Rotation r put upright pixel (x, y) at turned pixel (u, v).  The
        // turned picture is walked in squares, so that the upright one's
        // rows a column of it crosses stay in the cache.
        constexpr int kSquare = 64;
        long long differing = 0, beyondOne = 0, beyondTwo = 0;
        // Along a turned row the upright pixel moves by (dx, dy) a step
        // from (x0, y0) at u = 0.
        const int dx = rotation == 2 ? -1 : 0, dy = rotation == 1 ? 1 : rotation == 3 ? -1 : 0;
        const ptrdiff_t step = static_cast<ptrdiff_t>(dy) * width + dx;
        const int turnedWidth = turned.width(), turnedHeight = turned.height();
        for (int v0 = 0; v0 < turnedHeight; v0 += kSquare)
            for (int u0 = 0; u0 < turnedWidth; u0 += kSquare)
                for (int v = v0; v < std::min(v0 + kSquare, turnedHeight); ++v) {
                    const QRgb* turnedRow = reinterpret_cast<const QRgb*>(turned.constScanLine(v));
                    const int x0 = rotation == 1 ? width - 1 - v : rotation == 2 ? width - 1 : v;
                    const int y0 = rotation == 1 ? 0 : rotation == 2 ? height - 1 - v : height - 1;
                    const uint8_t* uprightPixels = upright.copper.data();
                    ptrdiff_t at = static_cast<ptrdiff_t>(y0 + dy * u0) * width + x0 + dx * u0;
                    for (int u = u0; u < std::min(u0 + kSquare, turnedWidth); ++u, at += step) {
                        if (Painted(turnedRow[u]) == (uprightPixels[at] != 0)) continue;
                        const int x = x0 + dx * u, y = y0 + dy * u;
                        ++differing;
                        if (!NearEdge(upright, x, y, 1)) beyondOne += 1, beyondTwo += !NearEdge(upright, x, y, 2);
                    }
                }
        std::printf("%s rotation %d: %lld pixels differ, %lld more than 1 pixel from an edge, %lld more than 2\n",
                    GetParam(), rotation, differing, beyondOne, beyondTwo);
        EXPECT_EQ(beyondOne, 0) << "rotation " << rotation;
    }
}

// Fixtures off the pixel grid, at whole and half pixel sizes: tracks of odd
// and even widths running diagonally both ways (3.5 and 6.5 pixels at half
// a pixel a dot), and flashed round pads with and without holes, obrounds,
// rectangles, regular polygons and thermals of odd and even sizes.  The
// canvas fills what the raster fills, but for a polygon edge's pixel here
// and there.
TEST(LayerDrawingAgainstTheRaster, OffGridTracksAndFlashesMatchAtEveryScale) {
    ResetColorMap();
    for (const char* name : {"OffGridTracks.gbx", "OffGridFlashes.gbx"}) {
        const std::filesystem::path path = std::filesystem::path(MIVRA_TEST_DATA_DIR) / "gerber" / name;
        for (double zoom : {0.5, 1.0, 2.0}) {
            const RasterComparison c = CompareWithRaster(path, zoom);
            EXPECT_EQ(c.farFromEdges, 0) << name << " zoom " << zoom;
            EXPECT_LT(c.Percent(), 0.5) << name << " zoom " << zoom << ": " << c.differing << " of "
                                        << c.referenceCopper;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, CorpusDrawing,
                         ::testing::Values("example/eaglecad1/top-cop.gbx", "example/ekf2/l1.grb",
                                           "example/thermal/dsp.GP1", "example/am-test/am-test.gbx",
                                           "example/polarity/6_vbat.gbr"),
                         [](const auto& info) { return "Layer" + std::to_string(info.index); });
