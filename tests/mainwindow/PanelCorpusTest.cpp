// A corpus copper layer with its drill file, panelised 2 x 3 with marks and
// registration holes and written as a layer set: the drill member holds
// every source hole once in each cell plus the six registration holes, and
// gerbv's picture of the copper member is the source's picture repeated in
// the cells, with the marks beside them.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/importers/LayerImport.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectTable.h"
#include "platform/ProcessStart.h"
#include "tests/geometry/GerbvRaster.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/mainwindow/CorpusBoardSet.h"
#include "tests/mainwindow/LayerSetFiles.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::CopperGrid;
using mivra::test::SetPoint;
using mivra::test::ShownWindow;

constexpr int kCountA = 2, kCountB = 3;
constexpr int kDpi = 500;  // gerbv's pictures: a pixel is two dots

// gerbv's picture of a member in a fixed window (inches), one pixel a dot.
CopperGrid Render(const fs::path& gerber, const fs::path& folder, double x0, double y0, double w, double h) {
    char origin[64], window[64];
    std::snprintf(origin, sizeof origin, "--origin=%.3fx%.3f", x0, y0);
    std::snprintf(window, sizeof window, "--window_inch=%.3fx%.3f", w, h);
    const fs::path png = folder / (gerber.stem().string() + ".png");
    if (mivra::platform::RunProgram(
            {"gerbv", "-x", "png", "--dpi=" + std::to_string(kDpi), "--border=0", origin, window,
             "--foreground=#ffffff", "--background=#000000", "-o", png.string(), gerber.string()},
            300000) != 0)
        return {};
    return mivra::test::GridFromPng(png.string());
}

struct Box {
    double x0, y0, x1, y1;
};

Box BoxOf(const std::vector<SetPoint>& points) {
    Box box{1e9, 1e9, -1e9, -1e9};
    for (const SetPoint& p : points)
        box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
    return box;
}

// Boxes of at most `size` dots that gather the points given one by one.
struct Clusters {
    struct Box {
        int x0, y0, x1, y1;
    };
    int size;
    std::vector<Box> boxes;
    void Add(int x, int y) {
        for (Box& b : boxes) {
            const Box grown{std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
            if (grown.x1 - grown.x0 <= size && grown.y1 - grown.y0 <= size) {
                b = grown;
                return;
            }
        }
        boxes.push_back({x, y, x, y});
    }
};

TEST(PanelCorpus, PanelIsTheSourceInEveryCellWithMarksAndRegistrationHoles) {
    const auto folder = mivra::test::CorpusPath("gerbv/example/protel-pnp");
    if (!folder) GTEST_SKIP() << "the corpus is absent";
    // A desk that holds the panel of this large board.
    ShownWindow shown("[SettingsVRKE]\r\nDeskWidth[in]=24\r\nDeskHeight[in]=24\r\n");
    TFormCNC& w = *shown.window;
    const fs::path out = shown.program.env.root() / "out";
    // Drill members in decimal inches: read back exactly.
    const std::vector<SetPoint> source = mivra::test::ImportGroupedBoardAsSource(w, *folder, out);
    ASSERT_FALSE(source.empty());
    ASSERT_EQ(ObjectCount, 2);

    // The cells 0.2 inch apart around the copper's coordinates (the item
    // frames reach well beyond the copper), on whole dots so that every
    // cell lies on whole pixels.
    const Box copper = BoxOf(mivra::test::ReadSetGerberPoints(out / "source.GTL", false));
    w.SelectAll(false);
    PanelSetup s;
    s.countA = kCountA, s.countB = kCountB;
    s.pitchA = std::ceil((copper.x1 - copper.x0) * kDpi / 2) * 2 / kDpi + 0.2;
    s.pitchB = std::ceil((copper.y1 - copper.y0) * kDpi / 2) * 2 / kDpi + 0.2;
    s.originA = 1.0, s.originB = 1.0;
    s.markMarginA = s.markMarginB = 0.3;
    s.holeMarginA = s.holeMarginB = 0.6;
    s.holeDiameter = 0.125;
    s.options = kPanelMarks | kPanelHoles;
    ProjectDialogs().showError = [](QWidget*, const std::string& title, const std::string& text) {
        ADD_FAILURE() << title << ": " << text;
    };
    ASSERT_TRUE(ApplyCloning(s));
    ResetProjectDialogs();
    ASSERT_TRUE(w.ExportLayerSet(out.string(), "panel", nullptr, 0));

    // Cell (a, b) lies a steps right and b steps down of the source; a
    // step is the pitch, the other way where the panel would leave the
    // desk.
    const std::vector<SetPoint> panel = mivra::test::ReadSetHits(out / "panel.DRL");
    ASSERT_EQ(panel.size(), kCountA * kCountB * source.size() + 6);
    auto cellHolds = [&](double dx, double dy) {
        return std::all_of(source.begin(), source.end(), [&](const SetPoint& h) {
            return mivra::test::CountNearPoint(panel, {h.x + dx, h.y + dy, h.d}, 1e-5) > 0;
        });
    };
    const double stepA = cellHolds(s.pitchA, 0) ? s.pitchA : -s.pitchA;
    const double stepB = cellHolds(0, -s.pitchB) ? s.pitchB : -s.pitchB;
    for (const SetPoint& hole : source)
        for (int a = 0; a < kCountA; ++a)
            for (int b = 0; b < kCountB; ++b) {
                const SetPoint at{hole.x + a * stepA, hole.y - b * stepB, hole.d};
                EXPECT_GE(mivra::test::CountNearPoint(panel, at, 1e-5), 1u)
                    << "cell " << a << "," << b << " hole " << hole.x << "," << hole.y;
            }
    const auto registration =
        std::count_if(panel.begin(), panel.end(), [](const SetPoint& h) { return std::abs(h.d - 0.125) <= 1e-5; });
    EXPECT_EQ(registration, 6);

    // Where a user looks at it: the screenshot folder, when asked for.
    if (const char* shots = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        w.ZoomToFit();
        w.RepaintAll();
        QCoreApplication::processEvents();
        w.grab().save(QString::fromStdString((fs::path(shots) / "panel-2x3.png").string()));
    }

    if (!mivra::test::GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    // One window around the six cells for both pictures.
    const Box cells{copper.x0 + std::min(0.0, stepA), copper.y0 - std::max(0.0, 2 * stepB),
                    copper.x1 + std::max(0.0, stepA), copper.y1 - std::min(0.0, 2 * stepB)};
    const double x0 = std::floor((cells.x0 - 0.25) * kDpi) / kDpi, y0 = std::floor((cells.y0 - 0.25) * kDpi) / kDpi;
    const double width = std::ceil((cells.x1 - x0 + 0.25) * kDpi) / kDpi;
    const double height = std::ceil((cells.y1 - y0 + 0.25) * kDpi) / kDpi;
    const CopperGrid theirs = Render(out / "panel.GTL", out, x0, y0, width, height);
    const CopperGrid cell = Render(out / "source.GTL", out, x0, y0, width, height);
    ASSERT_GT(theirs.width, 0);
    ASSERT_EQ(cell.width, theirs.width);
    ASSERT_EQ(cell.height, theirs.height);
    // The source's picture ORed at the six cells (picture rows run down).
    const int pixelsA = static_cast<int>(std::lround(stepA * kDpi));
    const int pixelsB = static_cast<int>(std::lround(stepB * kDpi));
    CopperGrid expected{cell.width, cell.height, std::vector<uint8_t>(cell.cells.size())};
    for (int y = 0; y < cell.height; ++y)
        for (int x = 0; x < cell.width; ++x)
            if (cell.cells[static_cast<size_t>(y) * cell.width + x])
                for (int a = 0; a < kCountA; ++a)
                    for (int b = 0; b < kCountB; ++b) {
                        const int tx = x + a * pixelsA, ty = y + b * pixelsB;
                        if (tx >= 0 && ty >= 0 && tx < cell.width && ty < cell.height)
                            expected.cells[static_cast<size_t>(ty) * cell.width + tx] = 1;
                    }
    auto shifted = [&](int x, int y) { return expected.At(x, y); };
    // Pixels that differ beyond a one-dot band of either picture's edges
    // belong to the marks: at most six squares of the mark's size.
    Clusters marks{static_cast<int>(0.1 * kDpi) + 2, {}};
    ASSERT_GT(cell.Count(), 0);
    int64_t different = 0;
    for (int y = 0; y < theirs.height; ++y)
        for (int x = 0; x < theirs.width; ++x) {
            const uint8_t expected = shifted(x, y), got = theirs.At(x, y);
            if (expected == got) continue;
            ++different;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx)
                    edge = theirs.At(x + dx, y + dy) != got || shifted(x + dx, y + dy) != expected;
            if (!edge) marks.Add(x, y);
        }
    EXPECT_LE(marks.boxes.size(), 6u) << different << " differing pixels";
    EXPECT_GT(theirs.Count(), cell.Count() * 3) << "the cells overlap, but six copies cover more than three";
}

}  // namespace
