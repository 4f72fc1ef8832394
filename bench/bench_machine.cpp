// The machine layer's timed parts: the console windows fed by four threads
// at 1 kHz each, the trim of a full console text, and the simulated
// controller running a long line on the system clock.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyConsoles.h"
#include "app/consoles/TtyText.h"
#include "app/core/Clock.h"
#include "app/machine/SimulatedController.h"

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Four threads print one line each per millisecond for a second into a shown
// log console; the GUI thread handles the appends.  Reported: the GUI
// thread's CPU time per append (drawing included).
void BM_ConsoleAppendsFromFourProducers(benchmark::State& state) {
    QWidget parent;
    parent.resize(640, 480);
    parent.show();
    TtyConsole* console = TTY_CreateWindow(&parent, 32000);
    console->resize(640, 480);
    int64_t appends = 0;
    double guiSeconds = 0;
    for (auto _ : state) {
        constexpr int kProducers = 4, kLines = 1000;
        std::atomic<int> finished{0};
        std::vector<std::thread> producers;
        const double before = ThreadCpuSeconds();
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([console, p, &finished] {
                auto next = std::chrono::steady_clock::now();
                for (int i = 0; i < kLines; ++i) {
                    TTY_Printf(console, "producer %d line %05d: X=%d Y=%d\n", p, i, i * 7, -i * 3);
                    next += std::chrono::milliseconds(1);
                    std::this_thread::sleep_until(next);
                }
                ++finished;
            });
        }
        // The GUI thread sleeps in its event loop between messages.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (finished == kProducers) loop.quit();
        });
        poll.start(10);
        loop.exec();
        for (std::thread& producer : producers) producer.join();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        guiSeconds += ThreadCpuSeconds() - before;
        appends += kProducers * kLines;
    }
    state.counters["gui_us_per_append"] = guiSeconds * 1e6 / static_cast<double>(appends);
    state.counters["gui_cpu_share"] = guiSeconds / (static_cast<double>(state.iterations()) * 1.0);
    delete console;
}
BENCHMARK(BM_ConsoleAppendsFromFourProducers)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One append into a console text at its largest capacity that has to trim.
void BM_TrimAtLargestCapacity(benchmark::State& state) {
    TtyText full(TtyText::kMaxCapacity);
    const std::string line = "Rubout pass 4 T3(1.000 mm) ... 100% (12.345s) ('bottom.gbr')\n";
    while (full.Length() + 2 * static_cast<int>(line.size()) < full.Capacity() - 16) {
        full.Append(line.data(), static_cast<int>(line.size()));
    }
    for (auto _ : state) {
        state.PauseTiming();
        TtyText text = full;
        state.ResumeTiming();
        text.Append(line.data(), static_cast<int>(line.size()));
        benchmark::DoNotOptimize(text.Length());
    }
}
BENCHMARK(BM_TrimAtLargestCapacity)->Unit(benchmark::kMicrosecond);

// A 10-inch line (100,000 steps) at 40,000 steps per second with the default
// kinematics on the system clock.  Reported: the time against the ramp model
// (uniform acceleration from the start speed to the target and back) and the
// CPU share of the motion thread (the process's CPU time less this thread's,
// which only polls).
void BM_SimulatedTenInchLineOnTheSystemClock(benchmark::State& state) {
    MachineStateFlags flags;
    flags.cncMode = true;
    SimulatedController sim(SystemClock(), flags);
    sim.SimApplySettings(3800000, 40000, 3000, 10);
    sim.SimStart();
    const double a = 380000, v0 = 3000, v = 40000, d = 100000;
    const double ramp = (v * v - v0 * v0) / (2 * a);
    const double model = 2 * (v - v0) / a + (d - 2 * ramp) / v;
    double wall = 0, motionCpu = 0;
    int32_t target = 0;
    for (auto _ : state) {
        target = target == 0 ? 100000 : 0;
        const double processBefore = ProcessCpuSeconds(), threadBefore = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        sim.SimMoveRapid(target, 0, 0, 0, 40000, 0, nullptr, nullptr, nullptr, nullptr);
        while (!sim.Idle() || sim.QueuedMoves() > 0) SystemClock().SleepMs(1);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall += seconds;
        motionCpu += (ProcessCpuSeconds() - processBefore) - (ThreadCpuSeconds() - threadBefore);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["model_s"] = model;
    state.counters["run_s"] = wall / runs;
    state.counters["ratio_to_model"] = wall / runs / model;
    state.counters["motion_cpu_share"] = motionCpu / wall;
    sim.SimStop();
}
BENCHMARK(BM_SimulatedTenInchLineOnTheSystemClock)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!TTY_RegisterClass()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TTY_Shutdown();
    return 0;
}
