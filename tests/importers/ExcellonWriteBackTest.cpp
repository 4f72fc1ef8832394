// Drill files written back: every corpus drill file read under each mirror
// setting and saved with the same flags must read back as the same tools and
// holes (1e-5 in) and render in gerbv as the source does; a layer set's
// drill member in each of the nine format codes must read back, in our
// reader and in gerbv (told the format by a project file), within one unit
// of the format, and its drill drawing must flash a dot on every hole.

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Utf8Files.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/Gerber.h"
#include "app/writers/ExcellonWriter.h"
#include "platform/ProcessStart.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/importers/ExcellonCorpusCases.h"
#include "tests/importers/ExcellonHits.h"
#include "tests/importers/ExcellonTestSupport.h"
#include "tests/support/FileContents.h"

namespace {

using excellon_test::Check;
using excellon_test::CorpusCase;
using excellon_test::ExpectSameHits;
using excellon_test::GerberHits;
using excellon_test::GerbvInstalled;
using excellon_test::Hit;
using excellon_test::HitsOf;

std::unique_ptr<TDrill> ReadDrill(const std::filesystem::path& path, int flags,
                                  const std::optional<ExcellonFormat>& format) {
    auto drill = std::make_unique<TDrill>(path.string().c_str(), flags);
    if (format) drill->SetFormat(*format);
    if (!drill->Read()) return nullptr;
    return drill;
}

// gerbv's picture of a drill file at 1,000 dpi in a fixed frame (inches).
QImage GerbvPicture(const std::filesystem::path& drill, const std::filesystem::path& png, double x, double y,
                    double width, double height) {
    char origin[64], window[64];
    std::snprintf(origin, sizeof origin, "--origin=%.4fx%.4f", x, y);
    std::snprintf(window, sizeof window, "--window_inch=%.4fx%.4f", width, height);
    if (mivra::platform::RunProgram(
            {"gerbv", "-x", "png", "--dpi=1000", "--border=0", origin, window, "--foreground=#ffffff",
             "--background=#000000", "-o", png.string(), drill.string()},
            300000) != 0)
        return {};
    QImageReader::setAllocationLimit(4096);  // megabytes; a large board exceeds the default
    // The pictures of one file have one size: the reader decodes into the
    // block of the one before, as a fresh block of hundreds of megabytes
    // costs a page fault every few kilobytes.
    static QImage decoded;
    if (!QImageReader(QString::fromStdString(png.string())).read(&decoded)) return {};
    return decoded.convertToFormat(QImage::Format_Grayscale8);
}

class ExcellonWriteBack : public ::testing::TestWithParam<CorpusCase> {
protected:
    void SetUp() override { ExcellonDefaults() = ExcellonFormat{}; }
    void TearDown() override { ExcellonDefaults() = ExcellonFormat{}; }
    mivra::test::TestEnvironment env_;
};

}  // namespace

TEST_P(ExcellonWriteBack, ReadsBackTheSameToolsAndHolesAndRendersAlike) {
    const CorpusCase& c = GetParam();
    if (c.check != Check::Holes && c.check != Check::Sizes && c.check != Check::Routes)
        GTEST_SKIP() << "no holes to write: " << c.note;
    const auto path = excellon_test::CasePath(c);
    if (!path) GTEST_SKIP() << "corpus file absent: " << c.file;
    const auto plain = ReadDrill(*path, 0, c.format);
    ASSERT_TRUE(plain);
    if (plain->Holes()->Count() == 0) GTEST_SKIP() << "the file has no holes";
    for (int flags = 0; flags < 4; ++flags) {
        const std::string what = "flags " + std::to_string(flags);
        const auto source = ReadDrill(*path, flags, c.format);
        ASSERT_TRUE(source) << what;
        const std::filesystem::path written = env_.root() / ("written" + std::to_string(flags) + ".drl");
        ASSERT_TRUE(ExportExcellonFile(*source, written.string().c_str(), "write-back", flags)) << what;
        const auto back = ReadDrill(written, flags, std::nullopt);
        ASSERT_TRUE(back) << what;
        ExpectSameHits(HitsOf(*source), HitsOf(*back), 1e-5, 1e-5, what);
        // Read without the mirror, every saved file is the source again.
        const auto unmirrored = ReadDrill(written, 0, std::nullopt);
        ASSERT_TRUE(unmirrored) << what;
        ExpectSameHits(HitsOf(*plain), HitsOf(*unmirrored), 1e-5, 1e-5, what + " read unmirrored");
    }
    if (c.check != Check::Holes) return;  // gerbv places the source's holes otherwise
    if (!GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    constexpr double kMargin = 0.05;
    const double x = plain->MinX - kMargin, y = plain->MinY - kMargin;
    const double width = plain->MaxX - plain->MinX + 2 * kMargin, height = plain->MaxY - plain->MinY + 2 * kMargin;
    const QImage source = GerbvPicture(*path, env_.root() / "source.png", x, y, width, height);
    ASSERT_FALSE(source.isNull());
    for (int flags : {0, 3}) {
        const QImage back = GerbvPicture(env_.root() / ("written" + std::to_string(flags) + ".drl"),
                                         env_.root() / "written.png", x, y, width, height);
        ASSERT_EQ(back.size(), source.size()) << "flags " << flags;
        const mivra::test::InkDifference counts = mivra::test::CompareGrey(source, back);
        EXPECT_GT(counts.ink, 0);
        // Positions rounded to 0.00001 in move an edge pixel at most.
        EXPECT_EQ(counts.offEdge, 0) << "flags " << flags;
        EXPECT_LE(counts.different, counts.ink / 200) << "flags " << flags << ", of " << counts.ink << " ink pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ExcellonWriteBack, ::testing::ValuesIn(excellon_test::kCorpusCases),
                         excellon_test::CaseName);

namespace {

// How a format code's numbers read: digits after the point, the unit, and
// the size of one unit in inches.
struct CodeReading {
    uint32_t code;
    int decimals;
    bool metric;
    double unitInch;  // one step of the written numbers
};

const CodeReading kCodeReadings[] = {
    {kExcellonInch23, 3, false, 1e-3},
    {kExcellonInch24, 4, false, 1e-4},
    {kExcellonInch25, 5, false, 1e-5},
    {kExcellonInch26, 6, false, 1e-6},
    {kExcellonInch27, 7, false, 1e-7},
    {kExcellonMetric32, 2, true, 0.01 / 25.4},
    {kExcellonMetric33, 3, true, 0.001 / 25.4},
    {kExcellonMetric34, 4, true, 0.0001 / 25.4},
    // Units of 0.025 mm: read as whole millimetres, then scaled.
    {kExcellonMetric25um, 0, true, 0.025 / 25.4},
};

// The value read from a file whose numbers count the unit's steps.
double Rescaled(double value, const CodeReading& r) {
    return r.code == kExcellonMetric25um ? value * 0.025 : value;
}

std::vector<Hit> RescaledHits(std::vector<Hit> hits, const CodeReading& r) {
    for (Hit& h : hits) {
        h.x0 = Rescaled(h.x0, r);
        h.y0 = Rescaled(h.y0, r);
        h.x1 = Rescaled(h.x1, r);
        h.y1 = Rescaled(h.y1, r);
    }
    return hits;
}

std::string GerbvProject(const std::string& drillName, const CodeReading& r) {
    return "(gerbv-file-version! \"2.0A\")\n(define-layer! 0 (cons 'filename \"" + drillName +
           "\")\n (cons 'visible #t)\n (cons 'color #(0 0 0))\n (cons 'attribs (list\n"
           "  (list 'autodetect 'Boolean 0)\n  (list 'zero_suppression 'Enum 1)\n  (list 'units 'Enum " +
           (r.metric ? "1" : "0") + ")\n  (list 'digits 'Integer " + std::to_string(r.decimals) +
           ")\n )))\n(define-layer! -1 (cons 'filename \"\") (cons 'color #(0 0 0)))\n(set-render-type! 0)\n";
}

class LayerSetDrillMember : public excellon_test::ExcellonTest {};

}  // namespace

TEST_F(LayerSetDrillMember, EveryFormatCodeReadsBackWithinOneUnitAndItsDrawingDotsTheHoles) {
    const auto board = ReadDrill(mivra::test::TestDataPath("excellon/board-in-decimal.drl"), 0, std::nullopt);
    ASSERT_TRUE(board);
    std::vector<DrillHole> hits = DrillHolesOf(*board);
    for (DrillHole& hit : hits) {
        hit.Y = -hit.Y;
        hit.EndY = -hit.EndY;
    }
    const std::vector<Hit> expected = HitsOf(*board);
    for (const CodeReading& r : kCodeReadings) {
        char name[32];
        std::snprintf(name, sizeof name, "code 0x%X", r.code);
        const DrillLayerTexts files = DrillLayerFiles(hits, nullptr, r.code, "Drill Top", {}, false);
        const std::filesystem::path drill = env_.root() / "set.DRL";
        mivra::test::WriteFileBytes(drill, files.excellon);
        mivra::test::WriteFileBytes(DrillDrawingPath(drill.string()), files.drawing);

        const double unit = r.unitInch + 1e-9;
        const auto ours = ReadDrill(
            drill, 0, ExcellonFormat{'L', ExcellonFormat::kMaxIntegerDigits, r.decimals, 1, r.metric ? 0 : 1});
        ASSERT_TRUE(ours) << name;
        ExpectSameHits(expected, RescaledHits(HitsOf(*ours), r), unit, 1e-5, std::string(name) + ", ours");

        const auto drawing = GerberHits(env_.root() / "set.GM9");
        ASSERT_TRUE(drawing) << name;
        std::vector<Hit> dots;
        for (const Hit& h : *drawing)
            if (h.x0 != h.x1 || h.y0 != h.y1 || std::none_of(dots.begin(), dots.end(), [&](const Hit& d) {
                    return d.x0 == h.x0 && d.y0 == h.y0 && d.diameter == h.diameter;
                }))
                dots.push_back(h);
        ExpectSameHits(expected, dots, 1e-5, 1e-5, std::string(name) + ", drawing");

        if (!GerbvInstalled()) continue;
        mivra::test::WriteFileBytes(env_.root() / "set.gvp", GerbvProject("set.DRL", r));
        const std::filesystem::path exported = env_.root() / "gerbv.gbr";
        ASSERT_EQ(
            mivra::platform::RunProgram(
                {"gerbv", "-p", (env_.root() / "set.gvp").string(), "-x", "rs274x", "-o", exported.string()}, 120000),
            0)
            << name;
        const auto theirs = GerberHits(exported);
        ASSERT_TRUE(theirs) << name;
        ExpectSameHits(expected, RescaledHits(*theirs, r), unit, 1e-4, std::string(name) + ", gerbv");
    }
}
