// The jobs of a layer on worker threads: start order, the worker limit (also
// over the threads the jobs start), the start hand-shake, cancellation and a
// recalculation after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/WorkerSlots.h"
#include "app/toolpath/LpdGroupMerge.h"
#include "app/toolpath/clipping/EngineTestHooks.h"
#include "app/toolpath/clipping/StripExecution.h"
#include "platform/Thread.h"
#include "tests/joblayer/JobLayerFixture.h"

namespace {

using namespace joblayer_test;

class JobThreadTest : public JobLayerTest {};

// Holds the first of the tool-path jobs of T1 to T3 (jobs 1, 3, 4) that is
// about to end until a second one runs beside it (or 30 seconds passed), so
// that a limit above 1 is reached whatever the machine's speed: on a loaded
// machine the next job's layer build can take more than a second.
class PairingGate {
public:
    explicit PairingGate(JobRecorder& recorder) : recorder_(recorder) {}
    void Install(int limit) {
        joblayer::SetJobObserver([this, limit](const void*, int job, joblayer::JobEvent event) {
            const bool started = event == joblayer::JobEvent::Started;
            recorder_.Record(job, started);
            if (job != 1 && job != 3 && job != 4) return;
            std::unique_lock<std::mutex> hold(lock_);
            running_ += started ? 1 : -1;
            paired_ = paired_ || running_ >= 2;
            changed_.notify_all();
            if (!started && limit > 1) changed_.wait_for(hold, std::chrono::seconds(30), [&] { return paired_; });
        });
    }

private:
    JobRecorder& recorder_;
    std::mutex lock_;
    std::condition_variable changed_;
    int running_ = 0;
    bool paired_ = false;
};

TEST_F(JobThreadTest, JobsStartInOrderWithinTheWorkerLimit) {
    for (const int limit : {1, 2, 8}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        UseTools({8, 10, 16});
        joblayer::SetWorkerLimit(limit);
        JobRecorder recorder(false);
        PairingGate gate(recorder);
        gate.Install(limit);
        CNCObject object;
        ASSERT_TRUE(LoadBoard(object)) << object.LoadFailure;
        joblayer::SetJobObserver(nullptr);

        // The joined job (2) always runs once T1 and the copper are traced.
        const std::vector<int> expected = {0, 1, 4, 3, 11, 10, 2};
        EXPECT_EQ(recorder.StartOrder(), expected);
        EXPECT_LE(recorder.MaxConcurrent(), limit);
        if (limit > 1) {
            EXPECT_GE(recorder.MaxConcurrent(), 2);
        }
        for (int cell = 0; cell < CNCObject::kCells; ++cell) EXPECT_EQ(object.ProgressCells[cell].load(), 100) << cell;
        for (int job : expected) {
            EXPECT_EQ(object.Job(job).finished.load(), 1) << job;
            EXPECT_EQ(object.Job(job).completed.load(), 1) << job;
        }
        EXPECT_EQ(object.CopperTraced.load(), 1);
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(object.ToolTraced[t].load(), 1) << t;
            EXPECT_EQ(object.ToolStale[t].load(), 0) << t;
            EXPECT_FALSE(object.GetToolLayer(t)->PolyVector.PolyPaths.empty()) << t;
        }
        EXPECT_EQ(object.PairDone[0].load() + object.PairDone[1].load(), 2);
        EXPECT_EQ(object.JoinedDone.load(), 1);
        EXPECT_EQ(joblayer::LayerJobThreads(), 0);
        EXPECT_EQ(joblayer::RunningLoads(), 0);
        EXPECT_EQ(joblayer::RunningComputations(), 0);
    }
}

TEST_F(JobThreadTest, UnknownJobNumberFinishesWithoutRunning) {
    CNCObject object;
    for (int job : {93, 102}) {
        EXPECT_EQ(object.StartJob(job), 1);
        object.WaitForJobs();
        EXPECT_EQ(object.Job(job).finished.load(), 1);
        EXPECT_EQ(object.Job(job).completed.load(), 0);
    }
    EXPECT_EQ(object.StartJob(103), 0);
    EXPECT_EQ(object.StartJob(-1), 0);
    // A known job without its layer runs and changes nothing.
    EXPECT_EQ(object.StartJob(3), 1);
    object.WaitForJobs();
    EXPECT_EQ(object.Job(3).completed.load(), 1);
    EXPECT_EQ(object.ToolTraced[1].load(), 0);
}

std::atomic<bool> cancelArmed{false};
void CancelAtScanBeam() {
    if (cancelArmed.load()) ComputationCancelled = 1;
}

TEST_F(JobThreadTest, CancelledJobsLeaveFlagsClearAndALaterRecalculationCompletes) {
    UseTools({8, 10, 16});
    joblayer::SetWorkerLimit(8);
    // The stop rises inside the clipping engine once T1's job has started,
    // so the jobs running then stop in the middle of their computation.
    cancelArmed = false;
    MvVCalcBIB::TestHooks::ScanBeam = CancelAtScanBeam;
    JobRecorder recorder(false);
    joblayer::SetJobObserver([&recorder](const void*, int job, joblayer::JobEvent event) {
        recorder.Record(job, event == joblayer::JobEvent::Started);
        if (job == 1 && event == joblayer::JobEvent::Started) cancelArmed = true;
    });
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object)) << object.LoadFailure;
    joblayer::SetJobObserver(nullptr);
    MvVCalcBIB::TestHooks::ScanBeam = nullptr;
    cancelArmed = false;

    EXPECT_EQ(ComputationCancelled.load(), 1);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(object.ToolTraced[t].load(), 0) << t;
        EXPECT_TRUE(object.GetToolLayer(t)->PolyVector.PolyPaths.empty()) << t;
    }
    for (int i = 0; i < CNCObject::kPairs; ++i) EXPECT_EQ(object.PairDone[i].load(), 0) << i;
    // No pair job starts without traced layers.
    for (int job : recorder.StartOrder()) EXPECT_LT(job, 10);
    EXPECT_EQ(joblayer::LayerJobThreads(), 0);

    ComputationCancelled = 0;
    EXPECT_TRUE(object.Recalculate(true));
    EXPECT_TRUE(object.Recalculate(false));
    EXPECT_EQ(object.CopperTraced.load(), 1);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(object.ToolTraced[t].load(), 1) << t;
        EXPECT_FALSE(object.GetToolLayer(t)->PolyVector.PolyPaths.empty()) << t;
    }
    EXPECT_EQ(object.PairDone[0].load() + object.PairDone[1].load(), 2);
    for (int cell = 0; cell < CNCObject::kCells; ++cell) EXPECT_EQ(object.ProgressCells[cell].load(), 100) << cell;
    EXPECT_FALSE(object.Recalculate(true));

    // A job that finds the stop already raised changes nothing.
    const size_t paths = object.GetToolLayer(1)->PolyVector.PolyPaths.size();
    object.ToolTraced[1] = 0;
    ComputationCancelled = 1;
    EXPECT_EQ(object.StartJob(3), 1);
    object.WaitForJobs();
    EXPECT_EQ(object.GetToolLayer(1)->PolyVector.PolyPaths.size(), paths);
    EXPECT_EQ(object.ToolTraced[1].load(), 0);
}

TEST_F(JobThreadTest, LayersOfTwoObjectsShareTheWorkerLimit) {
    UseTools({8, 10, 16});
    joblayer::SetWorkerLimit(2);
    JobRecorder recorder;
    CNCObject first, second;
    LoadGeneration.fetch_add(1);
    bool loadedFirst = false, loadedSecond = false;
    {
        mivra::platform::Thread other;
        ASSERT_TRUE(
            other.Start([&] { loadedSecond = second.LoadGerber(SmallBoard(), 0, LayerKind::kCopper, 0, 0, 0, 0, 0); }));
        loadedFirst = first.LoadGerber(SmallBoard(), 0, LayerKind::kCopper, 0, 0, 0, 0, 0);
    }
    EXPECT_TRUE(loadedFirst);
    EXPECT_TRUE(loadedSecond);
    EXPECT_LE(recorder.MaxConcurrent(), 2);
    EXPECT_EQ(recorder.StartOrder().size(), 14u) << "seven jobs of each object, the joined one among them";
    joblayer::WaitUntilIdle();
    EXPECT_EQ(joblayer::LayerJobThreads(), 0);
}

TEST_F(JobThreadTest, RubOutWorkCountsAsALoadAndAWorker) {
    joblayer::SetWorkerLimit(1);
    CNCObject object;
    std::atomic<bool> jobStarted{false};
    mivra::platform::Thread starter;
    {
        joblayer::RubOutWorkScope rubOut;
        EXPECT_EQ(joblayer::RunningLoads(), 1);
        EXPECT_EQ(joblayer::LayerJobThreads(), 1);
        ASSERT_TRUE(starter.Start([&] {
            object.StartJob(93);
            jobStarted = true;
        }));
        // The only worker is taken: the job waits for the rub-out work.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(jobStarted.load());
    }
    starter.Join();
    EXPECT_TRUE(jobStarted.load());
    object.WaitForJobs();
    EXPECT_EQ(joblayer::RunningLoads(), 0);
    EXPECT_EQ(joblayer::LayerJobThreads(), 0);
}

}  // namespace

namespace {

bool StillComputing(const std::filesystem::path& task) {
    std::ifstream comm(task / "comm");
    std::string name;
    // A thread that is gone by the time its name is read computes no more.
    return std::getline(comm, name) && name != mivra::platform::kEndingThreadName;
}

// The process's threads that compute at one moment.  A worker names itself
// ending just before it gives its slot back and may then stay listed for a
// while on a loaded machine.  Reading the list takes time, during which one
// worker may end and the next start, so the threads found computing are read
// once more after the listing: a name once ending stays so, and those still
// computing then all computed together when the listing ended.
int ComputingThreadsOfProcess() {
    std::vector<std::filesystem::path> computing;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        if (StillComputing(entry.path())) computing.push_back(entry.path());
    return static_cast<int>(std::count_if(computing.begin(), computing.end(), StillComputing));
}

// The threads that run the items of a split computation, and the most that
// ran one at the same time.
struct SplitWorkThreads {
    std::atomic<int> running{0}, most{0};
    std::mutex lock;
    std::set<std::thread::id> ids;

    void Enter() {
        const int now = ++running;
        most = std::max(most.load(), now);
        std::lock_guard<std::mutex> hold(lock);
        ids.insert(std::this_thread::get_id());
    }
    void Leave() { --running; }
};

}  // namespace

// Every thread a recalculation starts (jobs, layer builds and the helpers of
// the polygon merges and of the clipping runs split into strips, which a low
// strip size makes the small board take) waits for its place under the
// limit before it exists.
TEST_F(JobThreadTest, WorkerLimitBoundsEveryThreadTheJobsStart) {
    struct StripSize {
        size_t saved = MvVCalcBIB::StripPoints.exchange(60);
        ~StripSize() { MvVCalcBIB::StripPoints = saved; }
    } strips;
    for (int limit : {1, 2}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        UseTools({8, 10, 16});
        joblayer::SetWorkerLimit(limit);
        LpdWorkerThreads = 0;  // the merges take whatever the limit leaves
        std::atomic<bool> done{false};
        std::atomic<int> most{0};
        int before = 0;
        {
            mivra::platform::Thread sampler;
            std::atomic<bool> counted{false};
            ASSERT_TRUE(sampler.Start([&] {
                counted = true;
                while (!done.load()) {
                    most = std::max(most.load(), ComputingThreadsOfProcess());
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }));
            while (!counted.load()) std::this_thread::yield();
            before = ComputingThreadsOfProcess();
            CNCObject object;
            const bool loaded = LoadBoard(object);
            done = true;
            sampler.Join();
            ASSERT_TRUE(loaded) << object.LoadFailure;
            EXPECT_EQ(object.JoinedDone.load(), 1);
        }
        EXPECT_LE(most.load() - before, limit);
    }
}

// A split computation on a worker takes helpers only in the free places.
TEST_F(JobThreadTest, ParallelWorkOfAWorkerStaysWithinTheLimit) {
    for (int limit : {1, 3}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        joblayer::SetWorkerLimit(limit);
        joblayer::AdmitWorker();
        SplitWorkThreads threads;
        std::vector<int> results(200, 0);
        mivra::workers::ParallelFor(results.size(), [&](size_t i) {
            threads.Enter();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            results[i] = static_cast<int>(i) * 3;
            threads.Leave();
        });
        EXPECT_LE(joblayer::ActiveWorkers(), limit);
        joblayer::ReleaseWorker();
        EXPECT_LE(threads.most.load(), limit);
        EXPECT_LE(static_cast<int>(threads.ids.size()), limit);
        for (size_t i = 0; i < results.size(); ++i) ASSERT_EQ(results[i], static_cast<int>(i) * 3) << i;
        EXPECT_EQ(joblayer::ActiveWorkers(), 0);
    }
}

// Slots that come free while a split computation runs are taken up: here all
// three are held when it starts, and two are given back at its tenth item.
// The helpers it then starts stay within the limit.  The items take their
// time until a second thread has run one (however slowly a loaded machine
// starts it), then none.
TEST_F(JobThreadTest, ParallelWorkTakesUpSlotsThatComeFree) {
    joblayer::SetWorkerLimit(3);
    for (int k = 0; k < 3; ++k) joblayer::AdmitWorker();
    SplitWorkThreads threads;
    std::atomic<bool> helped{false};
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> results(100000, 0);
    mivra::workers::ParallelFor(results.size(), [&](size_t i) {
        threads.Enter();
        if (i == 10) {
            joblayer::ReleaseWorker();
            joblayer::ReleaseWorker();
        }
        if (std::this_thread::get_id() != caller) helped = true;
        if (!helped.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        results[i] = static_cast<int>(i) * 3;
        threads.Leave();
    });
    EXPECT_LE(joblayer::ActiveWorkers(), 3);
    joblayer::ReleaseWorker();
    EXPECT_GE(threads.ids.size(), 2u) << "no helper joined the work";
    EXPECT_LE(threads.most.load(), 3);
    for (size_t i = 0; i < results.size(); ++i) ASSERT_EQ(results[i], static_cast<int>(i) * 3) << i;
    EXPECT_EQ(joblayer::ActiveWorkers(), 0);
}

// Slots given back while the calling thread is inside a long item go to the
// items left at once: here the caller's first item frees two slots and then
// waits for the other items to have run on helpers (30 seconds at most).
TEST_F(JobThreadTest, SlotsThatComeFreeDuringTheCallersItemRunTheItemsLeft) {
    joblayer::SetWorkerLimit(3);
    for (int k = 0; k < 3; ++k) joblayer::AdmitWorker();
    SplitWorkThreads threads;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> helped{0};
    std::mutex lock;
    std::condition_variable changed;
    constexpr int kItems = 20;
    std::vector<int> results(kItems, 0);
    bool allHelped = false;
    mivra::workers::ParallelFor(results.size(), [&](size_t i) {
        threads.Enter();
        results[i] = static_cast<int>(i) * 3;
        threads.Leave();
        if (std::this_thread::get_id() != caller) {
            {
                std::lock_guard<std::mutex> hold(lock);
                ++helped;
            }
            changed.notify_all();
            return;
        }
        if (i != 0) return;
        joblayer::ReleaseWorker();
        joblayer::ReleaseWorker();
        std::unique_lock<std::mutex> hold(lock);
        allHelped = changed.wait_for(hold, std::chrono::seconds(30), [&] { return helped.load() == kItems - 1; });
    });
    EXPECT_TRUE(allHelped) << "the items left waited for the caller's item";
    EXPECT_LE(threads.most.load(), 3);
    EXPECT_LE(joblayer::ActiveWorkers(), 3);
    joblayer::ReleaseWorker();
    for (size_t i = 0; i < results.size(); ++i) ASSERT_EQ(results[i], static_cast<int>(i) * 3) << i;
    EXPECT_EQ(joblayer::ActiveWorkers(), 0);
}
