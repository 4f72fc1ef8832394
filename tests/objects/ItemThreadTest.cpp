/*
 * Starts item jobs on worker threads and checks the flags, results and thread counts they leave
 * behind. A test sets the tools and worker limit, requests work with Calculate or ProcessRubout,
 * then polls and joins before reading a job's results. Tools, settings, the observer and the
 * cancel flag are shared by the whole process, so the order of these calls matters.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/joblayer/RubOutTools.h"
#include "app/objects/ItemThreads.h"
#include "tests/objects/ObjectsFixture.h"

using namespace objects_test;

namespace {

// The job's tools of these diameters (mil), the others off.
void UseTools(std::initializer_list<double> diametersMil) {
    std::vector<Length> widths;
    for (double mil : diametersMil) widths.push_back(Length::FromMil(mil));
    SetJobInsulationTools(widths);
    // Settings go back to their defaults here, so a test that wants others has to set them after
    // UseTools.
    SetJobLayerSettings(JobLayerSettings{});
}

// There is no timeout: a job that never sets finished hangs the test here instead of failing it.
void WaitFinished(CNCObj& item) {
    while (!item.job.finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    item.JoinWorker();
}

}  // namespace

class ItemThreadTest : public ObjectsTest {
protected:
    // Four items on the small board, loaded with one tool; a second tool
    // then leaves work for their recalculation.
    void MakeItems() {
        UseTools({8});
        LoadGeneration.fetch_add(1);
        for (CNCObj*& item : items_) {
            item = AddItem();
            ASSERT_TRUE(item->LoadGerber(SmallBoard(), 0, 0, 0, 0, 0, false, LayerKind::kCopper));
        }
        UseTools({8, 16});
    }
    CNCObj* items_[4] = {};
};

TEST_F(ItemThreadTest, ItemAndLayerThreadsStayWithinTheLimit) {
    for (int limit : {1, 2}) {
        MakeItems();
        joblayer::SetWorkerLimit(limit);
        std::atomic<int> mostActive{0}, mostItems{0};
        // Keeps running maxima without a lock. A failed exchange reloads seen, so if 2 is to be
        // stored and another thread has just stored 3, the loop ends and 3 stays.
        auto note = [&] {
            const int active = joblayer::ActiveWorkers(), itemThreads = joblayer::ItemJobThreads();
            int seen = mostActive.load();
            while (active > seen && !mostActive.compare_exchange_weak(seen, active)) {
            }
            seen = mostItems.load();
            while (itemThreads > seen && !mostItems.compare_exchange_weak(seen, itemThreads)) {
            }
        };
        joblayer::SetJobObserver([&](const void*, int, joblayer::JobEvent) { note(); });
        for (CNCObj* item : items_) {
            EXPECT_EQ(item->Calculate(), 1);
            note();
        }
        for (CNCObj* item : items_) {
            WaitFinished(*item);
            EXPECT_EQ(item->job.result.load(), 1);
            EXPECT_EQ(item->job.busy.load(), 0);
            EXPECT_EQ(item->Layer()->Computing.load(), 0);
            EXPECT_EQ(item->Layer()->FinishedNotReported.load(), 1);
            // Index 1 is the 16 mil tool added after loading, the one this job had to trace.
            EXPECT_EQ(item->Layer()->ToolTraced[1].load(), 1);
        }
        // The observer refers to this round's local counters, so it must be gone before they leave
        // scope.
        joblayer::SetJobObserver(nullptr);
        EXPECT_LE(mostActive.load(), limit) << limit;
        EXPECT_LE(mostItems.load(), limit) << limit;
        // Without a lower bound the limit checks would also pass if no item thread had ever been
        // seen.
        EXPECT_GE(mostItems.load(), 1);
        EXPECT_EQ(GetJobCounts(), 0);
        FreeObjectTable();
        ClearObjectTable();
    }
}

TEST_F(ItemThreadTest, ABusyItemStartsNothing) {
    joblayer::SetWorkerLimit(1);
    CNCObj* item = AddItem();
    // Set by hand to look like a layer in mid-computation. Both requests still return 1, so that
    // value does not tell a caller that a job was started.
    item->Layer()->Computing = 1;
    EXPECT_EQ(item->Calculate(), 1);
    EXPECT_EQ(item->ProcessRubout(3), 1);
    EXPECT_EQ(item->job.started.load(), 0);
    EXPECT_EQ(item->job.code, CNCObj::JobCode::kNone);
    EXPECT_EQ(joblayer::ItemJobThreads(), 0);
    item->Layer()->Computing = 0;
    item->job.busy = 1;
    EXPECT_EQ(item->Calculate(), 1);
    EXPECT_EQ(item->job.started.load(), 0);
    item->job.busy = 0;

    // The rub-out request runs, counted as a load while it runs, and ends.
    EXPECT_EQ(item->ProcessRubout(3), 1);
    WaitFinished(*item);
    EXPECT_EQ(item->job.code, CNCObj::JobCode::kRubOut);
    EXPECT_EQ(item->job.request, 3);
    // This item never loaded a board: the job runs to its end but reports 0.
    EXPECT_EQ(item->job.result.load(), 0);
    EXPECT_EQ(joblayer::RunningLoads(), 0);
    EXPECT_EQ(GetJobCounts(), 0);
}

TEST_F(ItemThreadTest, ARubOutRequestComputesTheItemsRegionsEvenWithOneWorker) {
    joblayer::SetWorkerLimit(1);
    UseTools({8});
    SetUsableRubOutTools({0.032});
    JobLayerSettings settings = CurrentJobLayerSettings();
    settings.fullRubOut = true;
    SetJobLayerSettings(settings);
    LoadGeneration.fetch_add(1);
    CNCObj* item = AddItem();
    ASSERT_TRUE(item->LoadGerber(SmallBoard(), 0, 0, 0, 0, 0, false, LayerKind::kCopper));
    CNCObject& layer = *item->Layer();
    layer.RubOutRegionCount = 1;
    layer.RubOutRegions[0] = layer.WholeLayerRegion();
    // If the job waited for a second worker under this limit, WaitFinished would not return.
    EXPECT_EQ(item->ProcessRubout(1), 1);
    WaitFinished(*item);
    EXPECT_EQ(item->job.result.load(), 1);
    EXPECT_NE(layer.GetToolLayer(0)->PolyVector.Rubout[0].Contours, nullptr);
    EXPECT_EQ(joblayer::RunningLoads(), 0);
    EXPECT_EQ(joblayer::LayerJobThreads(), 0);
    SetUsableRubOutTools({});
}  // the fixture puts the job settings back

TEST_F(ItemThreadTest, ACancelEndsEveryThreadAndALaterRequestComputes) {
    MakeItems();
    UseTools({8, 16, 32});
    joblayer::SetWorkerLimit(2);
    // Raising the flag from a Started event makes the cancel arrive once work has begun, not
    // before the requests.
    joblayer::SetJobObserver([](const void*, int, joblayer::JobEvent event) {
        if (event == joblayer::JobEvent::Started) ComputationCancelled = 1;
    });
    for (CNCObj* item : items_) EXPECT_EQ(item->Calculate(), 1);
    for (CNCObj* item : items_) {
        WaitFinished(*item);
        EXPECT_EQ(item->job.busy.load(), 0);
        EXPECT_EQ(item->job.finished.load(), 1);
        EXPECT_EQ(item->Layer()->Computing.load(), 0);
    }
    joblayer::SetJobObserver(nullptr);
    EXPECT_EQ(GetJobCounts(), 0);
    EXPECT_EQ(joblayer::ActiveWorkers(), 0);
    EXPECT_TRUE(items_[0]->Layer()->Recalculate(true));  // work was left undone

    // Lowered before the new requests, which would otherwise meet the old cancel.
    ComputationCancelled = 0;
    for (CNCObj* item : items_) EXPECT_EQ(item->Calculate(), 1);
    for (CNCObj* item : items_) {
        WaitFinished(*item);
        EXPECT_EQ(item->job.result.load(), 1);
        EXPECT_FALSE(item->Layer()->Recalculate(true));
        for (int t = 0; t < 3; ++t) EXPECT_EQ(item->Layer()->ToolTraced[t].load(), 1) << t;
    }
    EXPECT_EQ(GetJobCounts(), 0);
}
