/*
 * Checks how many workers the memory and processors allow, how insulation tools are ordered, and
 * how a batch of object jobs runs and shows its progress. The first tests call the calculations
 * with plain values, while the fixture tests load a small board into the object table and let the
 * jobs work on its layers. Memory readings, processor count, thread settings, tool stores and the
 * tick source are shared by the process, so tests replace them first and put them back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "app/core/ProgramClock.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/JobCounters.h"
#include "app/objects/ItemThreads.h"
#include "app/objects/ObjectJobs.h"
#include "platform/SystemTicks.h"
#include "tests/objects/ObjectsFixture.h"

namespace {

using objects_test::ObjectsTest;
using objects_test::SmallBoard;

// The limit comes from memory alone, and workers is the smaller of limit and processors. In
// "tracked", 10,000,000 available plus 20,000,000 tracked is cut to the total of 25,000,000, so
// the limit is 2 x floor(2.5 + 1) + 2 = 8; uncut it would be 10. A total of 0 sets no such cap, as
// "plenty" shows.
struct WorkerCase {
    const char* name;
    uint64_t available, total, tracked;
    double estimate;
    int processors;
    int limit, workers;
};

TEST(WorkerCount, FollowsMemoryEstimateAndProcessors) {
    const WorkerCase cases[] = {
        // 2 x floor(2e9 / 1e7 + 1) + 2 = 404, capped at 128: the processors decide.
        {"plenty", 2000000000, 0, 0, 5000000, 6, 128, 6},
        // 2 x floor(0.75 + 1) + 2 = 4.
        {"tight", 30000000, 0, 0, 40000000, 8, 4, 4},
        {"tight-few-processors", 30000000, 0, 0, 40000000, 2, 4, 2},
        // The tracked heap counts as free, but never beyond the machine.
        {"tracked", 10000000, 25000000, 20000000, 10000000, 16, 8, 8},
        {"no-memory", 0, 0, 0, 0, 4, 4, 4},
    };
    for (const WorkerCase& c : cases) {
        WorkerCountInput input;
        input.availableBytes = c.available;
        input.totalBytes = c.total;
        input.trackedBytes = c.tracked;
        input.estimateBytes = c.estimate;
        input.processors = c.processors;
        const WorkerCount count = ComputeWorkerCount(input);
        EXPECT_EQ(count.limit, c.limit) << c.name;
        EXPECT_EQ(count.workers, c.workers) << c.name;
    }
}

TEST(InsulationToolOrder, NearDuplicatesAreDisabledAndDisabledToolsSortLast) {
    InsulationToolEntry entries[8] = {};
    const double diameters[8] = {0.0085, 0.5, 0.0080, 0.016, 0.0162, 0.004, 0.03, 0.001};
    const uint8_t enabled[8] = {1, 0, 1, 1, 0, 1, 0, 0};
    // The whole entry is assigned first and the diameter after it, because the fresh ToolRecord
    // would otherwise overwrite the diameter.
    for (int t = 0; t < 8; ++t) entries[t] = {ToolRecord{}, enabled[t]}, entries[t].tool.Diameter = diameters[t];
    bool changed = false;
    // Four tools come in enabled, but 0.0085 loses its place to 0.0080, so three are left.
    EXPECT_EQ(SortInsulationTools(entries, &changed), 3);
    EXPECT_TRUE(changed);
    // Enabled first by diameter: 0.004, 0.0080 (0.0085 is too close and goes), 0.016.
    EXPECT_DOUBLE_EQ(entries[0].tool.Diameter, 0.004);
    EXPECT_DOUBLE_EQ(entries[1].tool.Diameter, 0.0080);
    EXPECT_DOUBLE_EQ(entries[2].tool.Diameter, 0.016);
    for (int t = 0; t < 3; ++t) EXPECT_TRUE(entries[t].enabled) << t;
    for (int t = 3; t < 8; ++t) EXPECT_FALSE(entries[t].enabled) << t;
    // The disabled ones follow by diameter, the 0.5-inch tool last.
    EXPECT_DOUBLE_EQ(entries[7].tool.Diameter, 0.5);
    // A sorted list stays as it is.
    EXPECT_EQ(SortInsulationTools(entries, &changed), 3);
    // The flag still holds true from the first call, so this also shows that the sort writes false
    // when nothing moves.
    EXPECT_FALSE(changed);
}

TEST(InsulationToolOrder, BuildToolDiameterListWritesTheJobSlots) {
    ResetToolStores();
    JobToolSlots& slots = GetToolStores().job.slots;
    // Every slot is turned off first, so that only the two set below can count towards the result.
    for (int t = 0; t < 8; ++t) slots.enabled[t] = 0;
    slots.enabled[0] = slots.enabled[1] = 1;
    slots.tool[0].Diameter = 0.0085;
    slots.tool[1].Diameter = 0.0080;
    EXPECT_EQ(BuildToolDiameterList(nullptr, nullptr), 1);
    EXPECT_DOUBLE_EQ(slots.tool[0].Diameter, 0.0080);
    EXPECT_TRUE(slots.enabled[0]);
    ResetToolStores();
}

class ObjectJobsTest : public ObjectsTest {
protected:
    // These settings outlive a test. The memory source and thread limits are put back before the
    // base class cleans up, so the next test does not start with this one's values.
    void TearDown() override {
        SetMemoryStatusSource(nullptr);
        SetProcessorCountForTesting(0);
        SetThreadSetting(16);
        SetMemoryThreadLimit(1);
        ObjectsTest::TearDown();
    }
};

TEST_F(ObjectJobsTest, EstimateCountsEachCopperLayerOnce) {
    SetJobLayerSettings(JobLayerSettings{});
    CNCObj* item = AddItem();
    LoadGeneration.fetch_add(1);
    ASSERT_TRUE(item->LoadGerber(SmallBoard(), 0, 0, 0, 0, 0, false, LayerKind::kCopper));
    item->SetKind(LayerKind::kCopper);
    // The clone shares the item's layer, so two table entries must still give an estimate of one
    // object.
    CNCObj* clone = CloneObject(item);
    ASSERT_NE(clone, nullptr);
    const bool tools[8] = {true, true, true, false, false, false, false, false};
    const JobMemoryEstimate estimate = EstimateJobMemory(0.1, 1000, tools);
    const CNCObject& layer = *item->Layer();
    const double border = 200;  // 0.1 inch x 2 x 1000 dpi
    // Three enabled tools give the factor 3 x 0.5 + 0.5 = 2, applied to the bordered area and the
    // element share.
    const double expected = (layer.WidthDots + border) * (layer.HeightDots + border) *
                            (layer.GetSourceElementCount() / 6000.0 + 1) * (3 * 0.5 + 0.5);
    EXPECT_EQ(estimate.objects, 1);
    EXPECT_DOUBLE_EQ(estimate.bytes, expected);
}

TEST_F(ObjectJobsTest, MaxThreadsReadsTheReplacedMemoryAndBecomesTheLimit) {
    SetProcessorCountForTesting(6);
    SetMemoryStatusSource([] { return WorkerMemory{4000000000ULL, 30000000ULL}; });
    EXPECT_EQ(MaxThreads(), 6);  // nothing estimated: 10,000,000 bytes a job, limit 8
    // MaxThreads stores its result as the memory thread limit, which InitWorkerThreadLimit then
    // compares with the thread setting. MaxThreads therefore has to run again after the memory
    // source changes.
    EXPECT_EQ(MemoryThreadLimit(), 6);
    SetThreadSetting(3);
    EXPECT_EQ(InitWorkerThreadLimit(), 3);  // "Multithreading2" is the smaller
    SetMemoryStatusSource([] { return WorkerMemory{4000000000ULL, 1ULL}; });
    SetThreadSetting(16);
    EXPECT_EQ(MaxThreads(), 4);  // 2 x floor(1 / 1e7 + 1) + 2
    EXPECT_EQ(InitWorkerThreadLimit(), 4);
}

// The program clock moved to a reading: the tick source steps there in
// pieces below 2^31 ms (the clock counts half milliseconds of them).
void MoveProgramClockTo(uint32_t target) {
    // Static, because the program clock goes on from call to call and the capture-free lambda has
    // to reach the value.
    static uint32_t ms = 0;
    mivra::platform::SetTickSourceForTesting([] { return ms; });
    GetTicks2ms();  // takes the source's reading as its last
    for (int step = 0; step < 3 && GetTicks2ms() != target; ++step) {
        // Unsigned subtraction carries the distance over the wrap: from 0xFFFFFFF0 to 0x96 it is
        // 166 units, or 332 ms. The loop condition reads the clock after each step, so no single
        // step reaches 2^31 ms.
        const uint32_t remaining = target - GetTicks2ms();
        ms += 2 * std::min<uint32_t>(remaining, 0x3FFFFFFF);
    }
}

// A batch's first wait shows the progress at once, and then every 167
// units of the program clock, wherever the clock stands in its 32 bits.
TEST_F(ObjectJobsTest, TheFirstWaitOfABatchShowsTheProgressWhateverTheClock) {
    int shown = 0;
    ObjectJobHost host;
    host.setProgress = [&shown](int) { ++shown; };
    SetObjectJobHost(host);
    // The starting points lie near zero, just below and above the middle of the range, and 16
    // units before the wrap, where clock + 166 becomes 0x96.
    for (const uint32_t clock : {1000u, 0x7FFFFF00u, 0x80000100u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(clock);
        MoveProgramClockTo(clock);
        ASSERT_EQ(GetTicks2ms(), clock);
        // Ending the earlier batch makes the next wait a first one. The counter is cleared
        // afterwards, so progress shown by the finish itself does not count.
        FinishObjectJobs();  // the batch before
        shown = 0;
        WaitForObjectJobs(0);
        EXPECT_EQ(shown, 1) << "the first wait";
        MoveProgramClockTo(clock + 166);
        WaitForObjectJobs(0);
        EXPECT_EQ(shown, 1) << "166 units later";
        MoveProgramClockTo(clock + 167);
        WaitForObjectJobs(0);
        EXPECT_EQ(shown, 2) << "167 units later";
    }
    // The host's callback refers to the local counter, so it has to be removed before that goes
    // out of scope.
    SetObjectJobHost({});
    mivra::platform::SetTickSourceForTesting(nullptr);
}

TEST_F(ObjectJobsTest, BatchComputesEveryItemAndReportsItDone) {
    const Length widths[] = {Length::FromMil(8), Length::FromMil(16)};
    SetJobInsulationTools(widths);
    SetJobLayerSettings(JobLayerSettings{});
    HoldNewLayers = true;
    for (int i = 0; i < 3; ++i) {
        CNCObj* item = AddItem();
        LoadGeneration.fetch_add(1);
        ASSERT_TRUE(item->LoadGerber(SmallBoard(), 0, 0, 0, 0, 0, false, LayerKind::kCopper));
        item->SetKind(LayerKind::kCopper);
    }
    HoldNewLayers = false;
    EXPECT_FALSE(CountComputedObjects());
    // Only the difference is compared, since the counter may already hold earlier batches.
    const int batches = ObjectJobBatchCount();
    SetThreadSetting(2);
    EXPECT_EQ(ComputeAllObjects(false), 2);
    EXPECT_EQ(ObjectJobBatchCount(), batches + 1);
    EXPECT_TRUE(CountComputedObjects());
    EXPECT_EQ(ObjectJobPercent(), 100);
    for (int i = 0; i < ObjectCount; ++i) {
        ASSERT_NE(ObjectTable[i]->Layer()->GetToolLayer(1), nullptr) << i;
        EXPECT_GT(ObjectTable[i]->Layer()->GetToolLayer(1)->ContourList->Count(), 0) << i;
    }
    // Nothing changed since: a recalculation of all objects has nothing to do.
    EXPECT_FALSE(RecalculateAllObjects());
}

TEST_F(ObjectJobsTest, ToolEnablesAreTheSeventeenJobCellsAndParamsEveryCell) {
    SetJobLayerSettings(JobLayerSettings{});
    CNCObj* item = AddItem();
    LoadGeneration.fetch_add(1);
    ASSERT_TRUE(item->LoadGerber(SmallBoard(), 0, 0, 0, 0, 0, false, LayerKind::kCopper));
    ASSERT_NE(CloneObject(item), nullptr);  // a shared layer is set once
    CNCObject& layer = *item->Layer();
    // The order matters: the parameters write 9 to every cell, then the enables write 100 over the
    // job cells only. The other way round, no cell would still show 100.
    SetAllToolParams(9);
    SetAllToolEnables(100);
    int jobCells = 0, others = 0;
    // The conditional picks one of the two counters and the increment applies to that one.
    for (int c = 0; c < CNCObject::kCells; ++c) (layer.ProgressCells[c].load() == 100 ? jobCells : others)++;
    EXPECT_EQ(jobCells, 17);
    EXPECT_EQ(others, CNCObject::kCells - 17);
    EXPECT_EQ(layer.ProgressCells[CNCObject::kCellStencil].load(), 9);
    EXPECT_EQ(layer.ProgressCells[CNCObject::kCellFirstPair + 6].load(), 100);
    SetAllToolParams(100);
}

}  // namespace
