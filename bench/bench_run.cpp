// The run of a program on the machine: the run thread's lines per second
// into a fake controller, and the timer's drain of reported positions into
// the raw spindle path.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/core/Clock.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"
#include "app/machine/PositionQueue.h"
#include "tests/machine/QueueModelBackEnd.h"

namespace {

// A drilling pattern: rapid to a hole, plunge, retract; every line one move.
std::string DrillLines(int holes) {
    std::string text = "G20 G90\nF20\n";
    char line[64];
    for (int i = 0; i < holes; ++i) {
        const double x = 0.01 * (i % 500), y = 0.01 * (i / 500 % 500);
        std::snprintf(line, sizeof line, "G00 X%.4f Y%.4f\nG01 Z-0.0700\nG00 Z0.1000\n", x, y);
        text += line;
    }
    return text;
}

// Counts the feeding phase: the fake controller's empty queue counts as
// starved only while lines are still being handed over.
class FeedingHost : public MachineHost {
public:
    bool IsGCodeRunning() override { return runner && runner->IsGCodeRunning(); }
    GCodeRunner* runner = nullptr;
};

// The run thread against a controller that runs movesPerSecond moves a
// second (0: at once).  Reports lines per second and the status reads that
// found the queue empty while lines were left.
void RunProgram(benchmark::State& state, double movesPerSecond) {
    const int holes = static_cast<int>(state.range(0));
    const std::string program = DrillLines(holes);
    const int lines = holes * 3 + 2;
    double seconds = 0;
    int64_t starved = 0, highest = 0;
    for (auto _ : state) {
        MachineStateFlags flags;
        QueueModelBackEnd backEnd(movesPerSecond);
        FeedingHost host;
        MachineCommandLayer layer(backEnd, SystemClock(), flags, host);
        layer.CNCMachineInitialize(false);
        RunSettings settings;
        settings.doNotReturn = true;  // measure the lines, not the end's waits
        GCodeRunner runner(layer, flags);
        runner.SetSettings(settings);
        host.runner = &runner;
        backEnd.feeding = true;
        const auto start = std::chrono::steady_clock::now();
        runner.RunProgram(program);
        // The last line handed over ends the feeding.
        while (!runner.Finished() && runner.LastExecutedLine() < lines - 1) SystemClock().SleepMs(1);
        backEnd.feeding = false;
        const auto fed = std::chrono::steady_clock::now();
        runner.WaitUntilFinished();
        seconds += std::chrono::duration<double>(fed - start).count();
        starved += backEnd.starvedPolls;
        highest = std::max(highest, backEnd.HighestLevel());
        state.SetIterationTime(std::chrono::duration<double>(fed - start).count());
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines) * state.iterations() / seconds);
    if (movesPerSecond > 0) state.counters["starved_polls"] = static_cast<double>(starved);
    state.counters["highest_level"] = static_cast<double>(highest);
}

void BM_RunLinesInstantController(benchmark::State& state) {
    RunProgram(state, 0);
}
BENCHMARK(BM_RunLinesInstantController)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Controllers running 5,000 and 20,000 moves a second (a 0.05-inch rapid
// takes 12 ms at 40,000 steps/s; 20,000 moves a second are 0.05-ms moves):
// the queue should never run empty while lines are left.
void BM_RunLinesController(benchmark::State& state) {
    RunProgram(state, static_cast<double>(state.range(1)));
}
BENCHMARK(BM_RunLinesController)
    ->Args({6000, 5000})
    ->Args({30000, 20000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// 10^6 positions reported between timer ticks, 50,000 per tick (at 50 ms a
// tick, a million positions a second), a zig-zag so that no point merges;
// the drain time per tick.  The path is the program's long-lived one: its
// memory was written once before (the first fill of fresh memory pays a
// page fault per page, reported as cold_mean_tick_ms).
double DrainTicks(PositionQueue& queue, RawSpindlePath& path, double* slowest) {
    constexpr int kPerTick = 50000, kPositions = 1000000;
    double total = 0;
    for (int done = 0; done < kPositions; done += kPerTick) {
        for (int i = done; i < done + kPerTick; ++i) queue.Push(i, i % 2, -(i % 3));
        const auto start = std::chrono::steady_clock::now();
        queue.DrainInto(path);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        *slowest = std::max(*slowest, ms);
        total += ms;
    }
    return total / (kPositions / kPerTick);
}

void BM_DrainMillionPositions(benchmark::State& state) {
    PositionQueue queue;
    RawSpindlePath path;
    path.Reset();
    double coldSlowest = 0;
    const double coldMean = DrainTicks(queue, path, &coldSlowest);
    double slowest = 0, mean = 0;
    for (auto _ : state) {
        path.Clear();
        mean += DrainTicks(queue, path, &slowest);
        if (path.Count() != 1000000) state.SkipWithError("positions were dropped or merged");
    }
    state.counters["slowest_tick_ms"] = slowest;
    state.counters["mean_tick_ms"] = mean / static_cast<double>(state.iterations());
    state.counters["cold_mean_tick_ms"] = coldMean;
}
BENCHMARK(BM_DrainMillionPositions)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
