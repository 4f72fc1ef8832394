// The stencil tool's paths: opening outlines moved by one signed distance,
// with the progress row's posts and a stop.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/core/ProgressRowState.h"
#include "app/toolpath/PathDirection.h"
#include "app/toolpath/StencilPaths.h"
#include "tests/toolpath/ClipShapes.h"
#include "tests/toolpath/LpdTestSupport.h"
#include "tests/toolpath/RecordingProgress.h"

using namespace mivra::test;
using namespace MvVCalcBIB;

namespace {

TEST(StencilPaths, OpeningsMoveByTheDistanceWhateverTheirOrientation) {
    LpdFixture f(4.0);
    Path opening = SquarePath(0, 0, 100);
    // Whichever way SquarePath winds, the first case gets a path for which PathOrientation is true
    // and the second its reverse.
    if (!PathOrientation(opening)) ReversePath(opening);
    Path reversed = opening;
    ReversePath(reversed);
    // Growing by 5 adds a 100 by 5 strip on each side and a quarter circle of radius 5 at each
    // corner: 10000 + 2000 + 78.5.
    const double grown = 100 * 100 + 4 * 100 * 5 + std::numbers::pi * 25;
    struct Case {
        Path path;
        double area;
    };
    // The same -5 shrinks one winding, to a side of 100 - 2 * 5 = 90, and grows the other.
    for (const Case& test : {Case{opening, 90 * 90}, Case{reversed, grown}}) {
        Paths output;
        EXPECT_EQ(ComputeStencilPaths(*f.layer, {test.path}, output, nullptr, nullptr, -5.0), ComputationStatus::Done);
        ASSERT_EQ(output.size(), 1u);
        EXPECT_NEAR(std::fabs(AreaOf(output)), test.area, test.area * 0.002);
    }
}

TEST(StencilPaths, RowPostsEveryTenPercentStepItReaches) {
    struct Case {
        int paths;
        std::vector<int> posted;
    };
    // The lists fit steps of 100 / (paths + 1) posted only at multiples of ten: three paths skip
    // 25 and post 50. Even an empty input posts 0 twice.
    for (const Case& test : {Case{4, {0, 0, 20, 40, 60}}, Case{3, {0, 0, 50}}, Case{0, {0, 0}}}) {
        LpdFixture f(4.0);
        f.layer->FileTitle = "paste.gtp";
        Paths input;
        for (int i = 0; i < test.paths; ++i) input.push_back(SquarePath(i * 50.0, 0, 20));
        RecordingProgress host;
        std::atomic<uint8_t> cell{7};
        // The leftover square must be gone afterwards, since output is compared with input in
        // size, also for no paths.
        Paths output = {SquarePath(0, 0, 1)};
        EXPECT_EQ(ComputeStencilPaths(*f.layer, input, output, &cell, &host, -2.0), ComputationStatus::Done);
        EXPECT_EQ(host.Percents(), test.posted) << test.paths << " paths";
        // The closing 100 comes through ProgressPercentTime, so it is missing from Percents().
        EXPECT_EQ(host.finished.second, 100);
        EXPECT_EQ(cell.load(), 100);
        EXPECT_EQ(output.size(), input.size());
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test.
        EXPECT_EQ(host.printed.rfind("Stencil T0(0.102 mm) ... \x04\x04\x04\x04", 0), 0u) << host.printed;
        EXPECT_NE(host.printed.find(" ('paste.gtp')\n"), std::string::npos);
    }
}

TEST(StencilPaths, StoppedRunKeepsNothingAndSaysCancelled) {
    LpdFixture f(4.0);
    Paths input;
    for (int i = 0; i < 9; ++i) input.push_back(SquarePath(i * 50.0, 0, 20));
    RecordingProgress host;
    host.onPercent = [](int percent) {
        // The post is recorded before this callback runs, so 20 is still listed but 30 is not.
        if (percent == 20) ComputationCancelled.store(1);
    };
    std::atomic<uint8_t> cell{0};
    Paths output;
    const ComputationStatus status = ComputeStencilPaths(*f.layer, input, output, &cell, &host, -2.0);
    // The flag is global; left set, it would carry over into later tests.
    ComputationCancelled.store(0);
    EXPECT_EQ(status, ComputationStatus::Cancelled);
    EXPECT_TRUE(output.empty());
    EXPECT_EQ(host.Percents(), (std::vector<int>{0, 0, 10, 20}));
    EXPECT_EQ(host.endText, "Cancelled");
    EXPECT_EQ(host.endState, ProgressRowState::kCancelled);
    EXPECT_EQ(host.finished.second, -1) << "no 100 % posted";
}

}  // namespace
