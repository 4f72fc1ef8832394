// Print pictures of real layers against gerbv: each corpus layer is drawn
// into a picture, replayed upright at 1,000 dpi and compared with gerbv's
// render of the source file (aligned on their copper boxes): dots differ
// only within one dot of an edge and number under 0.5 % of the copper.  The
// same picture on a PDF page passes qpdf's check and, rasterised by
// pdftoppm at 1,000 dpi, agrees with the image within two dots.  One ctest
// case per layer; skipped without the corpus or the reference programs.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/boarddraw/qt/MetafilePicture.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

constexpr double kDpi = 1000;
constexpr int kMargin = 2;

bool Present(const char* program) {
    return RunCommand(std::string("command -v ") + program + " >/dev/null 2>&1").exitCode == 0;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Black dots of a picture (the dark state on white) as copper, written
// once each (not cleared first).
CopperGrid DarkDots(const QImage& image) {
    CopperGrid grid{image.width(), image.height(), {}};
    grid.cells.reserve(static_cast<size_t>(grid.width) * grid.height);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::vector<uint8_t> dark(static_cast<size_t>(grid.width));
    for (int y = 0; y < grid.height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < grid.width; ++x) dark[x] = qGray(row[x]) < 128;
        grid.cells.insert(grid.cells.end(), dark.begin(), dark.end());
    }
    return grid;
}

// The dots of a grid within a window of it.
CopperGrid WindowOf(const CopperGrid& grid, const QRect& window) {
    CopperGrid part{window.width(), window.height(), {}};
    part.cells.reserve(static_cast<size_t>(part.width) * part.height);
    for (int y = window.top(); y <= window.bottom(); ++y) {
        const auto row = grid.cells.begin() + static_cast<ptrdiff_t>(y) * grid.width + window.left();
        part.cells.insert(part.cells.end(), row, row + window.width());
    }
    return part;
}

// Dots away from the edges that may differ: gerbv strokes a moire's
// cross-hairs with square ends, half their thickness (10 dots) longer at
// each of the four ends than the aperture's length.
int64_t FarDotsAllowed(const std::string& layer) {
    return layer == "am-test/am-test.gbx" ? 4 * 10 * 10 / 2 : 0;
}

// A window of at most kWindow x kWindow dots at the centre of a grid.
constexpr int kWindow = 2000;
QRect CentreWindow(const QSize& size) {
    const int w = std::min(kWindow, size.width()), h = std::min(kWindow, size.height());
    return QRect((size.width() - w) / 2, (size.height() - h) / 2, w, h);
}

CopperGrid GerbvRender(const std::filesystem::path& file, const std::filesystem::path& png) {
    const CommandResult gerbv = RunCommand("gerbv -x png -B 0 -D 1000 -b '#000000' -f '#ffffffff' -o " +
                                           Quoted(png.string()) + " " + Quoted(file.string()) + " 2>&1");
    EXPECT_EQ(gerbv.exitCode, 0) << gerbv.output;
    return GridFromPng(png.string());
}

void ExpectAgreement(const CopperGrid& ours, const CopperGrid& reference, int64_t farAllowed) {
    const Comparison c = BestAligned(ours, reference, 1);
    std::printf("%lld of %lld copper dots differ (ours %lld, edge dots %lld), %lld away from edges\n",
                static_cast<long long>(c.differing), static_cast<long long>(c.referenceCopper),
                static_cast<long long>(c.oursCopper), static_cast<long long>(c.oursBoundary),
                static_cast<long long>(c.farFromEdges));
    EXPECT_LE(c.farFromEdges, farAllowed) << "first at " << c.firstFarX << "," << c.firstFarY;
    // Under 0.5 % of the copper, or, for layers of fine features, under a
    // quarter of the edge dots: the two rasterisers round edges their own ways.
    EXPECT_TRUE(c.differing < 0.005 * c.referenceCopper || c.differing < 0.25 * c.oursBoundary)
        << c.differing << " of " << c.referenceCopper << " (ours " << c.oursCopper << ", edge dots " << c.oursBoundary
        << ")";
}

// The dots within the box of a grid's copper that are not copper: the
// clear features of a negative image.
CopperGrid ClearWithinCopperBox(const CopperGrid& grid) {
    const CopperBox box = BoxOf(grid);
    if (box.Empty()) return {};
    CopperGrid clear{box.Width(), box.Height(), {}};
    clear.cells.resize(static_cast<size_t>(clear.width) * clear.height);
    for (int y = 0; y < clear.height; ++y)
        for (int x = 0; x < clear.width; ++x)
            clear.cells[static_cast<size_t>(y) * clear.width + x] = !grid.At(box.x0 + x, box.y0 + y);
    return clear;
}

std::unique_ptr<CNCVector> LayerOf(CNCGerber& reader, Tarray& arcs) {
    EXPECT_TRUE(reader.Parse(kDpi, 0, false, false, 0, false)) << reader.failureText;
    if (!reader.Layer()) return nullptr;
    auto layer = NewGerberToolLayer(*reader.Layer(), 0, &arcs);
    layer->Resolution = reader.Layer()->dotsPerInch;
    return layer;
}

class PrintPictureCorpus : public testing::TestWithParam<std::string> {};

TEST_P(PrintPictureCorpus, PictureAgreesWithGerbvAndItsPdfPage) {
    const auto file = CorpusPath("gerbv/example/" + GetParam());
    if (!file || !std::filesystem::exists(*file)) GTEST_SKIP() << "corpus absent: " << GetParam();
    if (!Present("gerbv")) GTEST_SKIP() << "gerbv absent";
    CNCGerber reader(file->string(), true, false);
    auto arcSources = NewArcSourceRegistry();
    auto layer = LayerOf(reader, *arcSources);
    ASSERT_TRUE(layer);
    auto picture = PictureOfLayer(*layer, false, false);
    ASSERT_TRUE(picture);
    const QImage image = ReplayedImage(*picture, kDpi, kMargin, false);
    ASSERT_FALSE(image.isNull());
    const CopperGrid ours = DarkDots(image);

    TestEnvironment environment;
    ExpectAgreement(ours, GerbvRender(*file, environment.root() / "gerbv.png"), FarDotsAllowed(GetParam()));

    if (!Present("pdftoppm") || !Present("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf absent";
    const std::filesystem::path pdf = environment.root() / "page.pdf";
    {
        QFile out(QString::fromStdString(pdf.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(MetafilePdfPage(*picture, kDpi, kMargin));
    }
    const CommandResult check = RunCommand("qpdf --check " + Quoted(pdf.string()) + " 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // The page rasterised in a window at its centre, against the same window
    // of the image: the page is the image's size, so no shift beyond a dot.
    const QRect window = CentreWindow(image.size());
    const std::filesystem::path raster = environment.root() / "page";
    char crop[160];
    std::snprintf(crop, sizeof crop, "-x %d -y %d -W %d -H %d", window.x(), window.y(), window.width(),
                  window.height());
    const CommandResult rasterise = RunCommand("pdftoppm -r 1000 " + std::string(crop) + " -png -singlefile " +
                                               Quoted(pdf.string()) + " " + Quoted(raster.string()) + " 2>&1");
    ASSERT_EQ(rasterise.exitCode, 0) << rasterise.output;
    const QImage page(QString::fromStdString(raster.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    const Comparison p = BestAligned(WindowOf(ours, window), DarkDots(page), 2, 0, 0);
    EXPECT_EQ(p.farFromEdges, 0) << "first at " << p.firstFarX << "," << p.firstFarY;
    EXPECT_NEAR(static_cast<double>(p.referenceCopper), static_cast<double>(p.oursCopper), 0.01 * p.oursCopper + 50);
}

INSTANTIATE_TEST_SUITE_P(Layers, PrintPictureCorpus,
                         testing::Values("thermal/dsp.GP1", "am-test/am-test.gbx", "eaglecad1/top-cop.gbx",
                                         "hellboard/hellboard.front.gbr", "protel-pnp/SE_SG_IF_V2.GTL"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.find('/'));
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A negative image: the picture fills the layer's box dark, gerbv the box
// of its own image (another box); what both show the same way is the
// clear features within the dark box, compared as copper of their own.
TEST(PrintPictureNegativeImage, ClearFeaturesAgreeWithGerbv) {
    const auto file = CorpusPath("gerbv/example/polarity/6_vbat.gbr");
    if (!file || !std::filesystem::exists(*file)) GTEST_SKIP() << "corpus absent: polarity";
    if (!Present("gerbv")) GTEST_SKIP() << "gerbv absent";
    CNCGerber reader(file->string(), true, false);
    auto arcSources = NewArcSourceRegistry();
    auto layer = LayerOf(reader, *arcSources);
    ASSERT_TRUE(layer);
    ASSERT_FALSE(reader.Layer()->imagePositive);
    auto picture = PictureOfLayer(*layer, false, false);
    ASSERT_TRUE(picture);
    const CopperGrid ours = ClearWithinCopperBox(DarkDots(ReplayedImage(*picture, kDpi, kMargin, false)));
    TestEnvironment environment;
    const CopperGrid reference = ClearWithinCopperBox(GerbvRender(*file, environment.root() / "gerbv.png"));
    ASSERT_GT(BoxOf(ours).Width(), 1000);
    ExpectAgreement(ours, reference, 0);
}

}  // namespace
}  // namespace mivra::test
