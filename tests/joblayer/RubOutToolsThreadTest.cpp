// The usable rub-out list rebuilt on one thread while rub-out computations
// run on eight workers: each computation keeps the list it started with
// (run under ThreadSanitizer by scripts/tsan.sh, under ASan in the suite).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "app/core/RubOutToolList.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/RubOutTools.h"
#include "tests/joblayer/JobLayerFixture.h"

namespace {

using namespace joblayer_test;

RubOutToolEntry EndMill(double inch) {
    RubOutToolEntry entry;
    entry.Diameter = inch;
    entry.Tool.Diameter = inch;
    entry.Tool.Type = kToolTypeEndMill;
    entry.Tool.Operation = 2;
    return entry;
}

class RubOutToolsThreadTest : public JobLayerTest {
protected:
    void TearDown() override {
        ResetRubOutToolListsForTesting();
        ResetToolStores();
        JobLayerTest::TearDown();
    }
};

TEST_F(RubOutToolsThreadTest, RebuildsWhileEightWorkersComputeLeaveEachComputationOnItsList) {
    UseTools({8});
    joblayer::SetWorkerLimit(8);
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    object.RubOutRegionCount = 1;
    object.RubOutRegions[0] = object.WholeLayerRegion();

    JobToolSlots& slots = GetToolStores().job.slots;
    for (int i = 0; i < 8; ++i) slots.enabled[i] = 0;
    slots.tool[0].Diameter = 0.008;
    slots.enabled[0] = 1;
    const std::vector<std::vector<RubOutToolEntry>> lists = {{EndMill(0.016), EndMill(0.032), EndMill(0.062)},
                                                             {EndMill(0.020), EndMill(0.040)}};
    ReplaceRubOutToolList(lists[0]);
    ASSERT_TRUE(RebuildUsableRuboutTools());

    std::atomic<bool> stop{false};
    std::atomic<int> rebuilds{0};
    std::thread rebuilder([&] {
        for (int k = 0; !stop.load(); ++k) {
            ReplaceRubOutToolList(lists[static_cast<size_t>(k % 2)]);
            RebuildUsableRuboutTools();
            rebuilds.fetch_add(1);
        }
    });
    for (int run = 1; run <= 6; ++run) {
        const auto before = UsableRubOutSnapshot();
        ASSERT_TRUE(object.BuildRubOut(run));
        // Every computed slot carries a diameter of one list, the same list
        // for the whole computation: 8 (the insulation tool), then 16, 32,
        // 62 or 20, 40 mil.
        const CNCVector& t1 = *object.GetToolLayer(0);
        const double R = object.View.ViewResolution;
        std::vector<double> mils;
        for (int i = 0; i < CNCObject::kRubOutSlots; ++i)
            if (t1.PolyVector.Rubout[i].InUse) mils.push_back(std::round(t1.PolyVector.Rubout[i].Diameter / R * 1000));
        EXPECT_TRUE(mils == (std::vector<double>{8, 16, 32, 62}) || mils == (std::vector<double>{8, 20, 40}))
            << "run " << run << ": " << mils.size() << " slots";
    }
    stop = true;
    rebuilder.join();
    EXPECT_GT(rebuilds.load(), 0);
}

}  // namespace
