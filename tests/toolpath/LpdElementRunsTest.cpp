// The main pass makes runs of dark round flashes and strokes on worker
// threads.  The layer must come out exactly as from the pass that takes
// every element by itself: the same polygons point for point and tag for
// tag, and the same arc sources in the same order.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/toolpath/ArcSource.h"
#include "app/toolpath/LpdGroupMerge.h"
#include "app/toolpath/LpdStep.h"
#include "tests/toolpath/LpdTestSupport.h"

using namespace mivra::test;
using namespace MvVCalcBIB;

namespace {

// A board whose long runs (a grid of pads joined by tracks, longer than
// several windows of a run) are broken by every kind of element that is
// not taken in a run: an obround, clear flashes, a region, a pad with a
// hole, rectangles, a flash out of the coordinate range; pads too small to
// draw and zero-length strokes ride in the runs.
std::string MixedBoard() {
    std::string text =
        "%FSLAX24Y24*%%MOIN*%\n"
        "%ADD10C,0.0250*%%ADD11C,0.0080*%%ADD12O,0.0300X0.0200*%%ADD13C,0.0500X0.0200*%"
        "%ADD14R,0.0300X0.0300*%%ADD15C,0.0001*%\n";
    auto grid = [&](int rows, int columns, int x0, int y0) {
        for (int r = 0; r < rows; ++r) {
            const int y = y0 + r * 500;
            text += "D10*";
            for (int c = 0; c < columns; ++c) text += "X" + std::to_string(x0 + c * 500) + "Y" + std::to_string(y) + "D03*";
            text += "D11*";
            for (int c = 0; c + 1 < columns; c += 2)
                text += "X" + std::to_string(x0 + c * 500) + "Y" + std::to_string(y) + "D02*X" +
                        std::to_string(x0 + (c + 1) * 500) + "D01*";
            text += "\n";
        }
    };
    grid(30, 60, 0, 0);
    text += "D12*X2000Y-2000D03*";
    grid(3, 10, 0, -5000);
    text += "%LPC*%D10*X0Y0D03*X500Y0D03*%LPD*%";
    grid(2, 7, 0, -8000);
    text += "G36*X40000Y0D02*X45000Y0D01*X45000Y5000D01*X40000Y5000D01*X40000Y0D01*G37*";
    text += "D13*X41000Y1000D03*D14*X42000Y1000D03*X43000Y1000D02*X44000Y1000D01*";
    text += "D15*X41000Y3000D03*X41000Y3000D02*X42000Y3000D01*";
    text += "D10*X43000Y3000D02*X43000Y3000D01*X990000Y3000D03*";
    grid(4, 9, 0, -12000);
    text += "M02*\n";
    return text;
}

struct PassResult {
    Paths polygons;
    std::vector<ArcSourceRecord> sources;
    int64_t runElements = 0;
};

PassResult Pass(const std::string& text, bool oneElementAtATime, int threads) {
    LpdTestHooks::OneElementAtATime.store(oneElementAtATime);
    LpdWorkerThreads.store(threads);
    LpdFixture f(text, 8);
    LpdStep step(*f.layer);
    step.ComputeLpdPolygons(0);
    LpdTestHooks::OneElementAtATime.store(false);
    LpdWorkerThreads.store(0);
    PassResult result;
    result.polygons = f.layer->PolyVector.PolyPaths;
    result.runElements = step.RunElements();
    for (int i = 0; i < f.registry->Count(); ++i) {
        ArcSourceRecord record{};
        EXPECT_EQ(f.registry->KeyAt(i), static_cast<uint64_t>(i + 1));
        f.registry->GetAt(i, &record);
        result.sources.push_back(record);
    }
    return result;
}

TEST(LpdElementRuns, GiveTheLayerOfThePassOneElementAtATime) {
    const std::string text = MixedBoard();
    const PassResult expected = Pass(text, true, 1);
    ASSERT_EQ(expected.runElements, 0);
    ASSERT_GT(expected.polygons.size(), 100u);
    ASSERT_GT(expected.sources.size(), 3000u);
    for (int threads : {1, 8}) {
        const PassResult runs = Pass(text, false, threads);
        const std::string what = std::to_string(threads) + " threads";
        // The grids' pads and tracks, all but the first element after each
        // break, which the pass takes before it sees the run.
        EXPECT_GT(runs.runElements, 2800) << what;
        ASSERT_EQ(runs.sources.size(), expected.sources.size()) << what;
        for (size_t i = 0; i < expected.sources.size(); ++i)
            ASSERT_EQ(std::memcmp(&runs.sources[i], &expected.sources[i], sizeof(ArcSourceRecord)), 0)
                << what << ", arc source " << i + 1;
        ASSERT_EQ(runs.polygons.size(), expected.polygons.size()) << what;
        for (size_t p = 0; p < expected.polygons.size(); ++p) {
            const Path& a = expected.polygons[p];
            const Path& b = runs.polygons[p];
            ASSERT_EQ(a.size(), b.size()) << what << ", polygon " << p;
            for (size_t k = 0; k < a.size(); ++k)
                ASSERT_TRUE(a[k].X == b[k].X && a[k].Y == b[k].Y && a[k].Tag1 == b[k].Tag1 && a[k].Tag2 == b[k].Tag2)
                    << what << ", polygon " << p << " point " << k;
        }
    }
}

}  // namespace
