// G-code line assembly: an isolation program for a synthetic layer of
// 20,000 contours of 50 elements each (40 lines and 10 quarter arcs), every
// contour opened by a rapid move and a plunge and closed by a retract,
// written through the move primitives into GcodeBuffer.  Reports lines/s
// and MB/s; then writes the program three more times and prints the best rate
// of its first tenth and of its last tenth ("rate-10%", "rate-100%"), which must
// not fall as the buffer grows.  Last, "growth writer <c1>-<c2> <exponent>"
// of the time to write programs of 2,000, 20,000 and 200,000 contours (the
// layer written ten times over), and "growth order <n1>-<n2> <exponent>" of
// the nearest-next order of 10^4, 10^5 and 10^6 random paths (linear: 1.0;
// N log N: about 1.1), "growth order_closed" the same for closed contours
// (each path's end at its start).  Random ends send every search of the
// order to a random place of the tree, so at 10^6 paths, where the tree no
// longer fits the caches, their time grows faster than their work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/HeapSettings.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/NearestNextOrder.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/WriterGlobals.h"

// Random paths for the nearest-next order (bench_gcode_programs.cpp).
std::vector<OrderItem> RandomOrderItems(int n);
std::vector<OrderItem> ClosedOrderItems(int n);

namespace {

constexpr int kContours = 20000;
constexpr int kElements = 50;
constexpr double kResolution = 10000;  // dots per inch

struct Element {
    bool arc;
    double endX, endY, centreX, centreY;
};

struct Contour {
    double startX, startY;
    std::vector<Element> elements;
};

// Contours on a 200 x 100 grid of 0.1-inch cells; each walks a staircase of
// short lines with a quarter arc after every four lines.
std::vector<Contour> MakeLayer() {
    std::vector<Contour> layer(kContours);
    uint32_t seed = 12345;
    auto jitter = [&]() {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) % 100) - 50;  // dots
    };
    for (int i = 0; i < kContours; ++i) {
        Contour& contour = layer[size_t(i)];
        double x = (i % 200) * 1000.0 + 100, y = (i / 200) * 1000.0 + 100;
        contour.startX = x;
        contour.startY = y;
        for (int e = 0; e < kElements; ++e) {
            if (e % 5 == 4) {
                // Quarter turn of radius 40 dots: centre to the right, end above it.
                double cx = x + 40, cy = y;
                contour.elements.push_back({true, cx, cy - 40, cx, cy});
                x = cx;
                y = cy - 40;
            } else {
                x += 15 + jitter() / 10;
                y += (e % 2 ? 15 : -10) + jitter() / 10;
                contour.elements.push_back({false, x, y, 0, 0});
            }
        }
    }
    return layer;
}

void WriteContour(CNCVector& layer, const Contour& contour, double rapid, double depth, double feed) {
    layer.WriteRapidMove(contour.startX, contour.startY, rapid);
    layer.WriteFeedMove(contour.startX, contour.startY, depth, GetPlungeRate(-1));
    double x = contour.startX, y = contour.startY;
    for (const Element& element : contour.elements) {
        if (element.arc) {
            double a1 = std::atan2(y - element.centreY, x - element.centreX);
            double a2 = std::atan2(element.endY - element.centreY, element.endX - element.centreX);
            layer.WriteArcMove(false, false, x, y, element.endX, element.endY, element.centreX, element.centreY, a1, a2,
                               feed, true);
        } else {
            layer.WriteFeedMove(element.endX, element.endY, UnknownCoordinate, feed);
        }
        x = element.endX;
        y = element.endY;
    }
    layer.WriteRapidMove(UnknownCoordinate, UnknownCoordinate, rapid);
}

struct Setup {
    CNCVector layer{0, nullptr, nullptr, nullptr, "bench", nullptr, 0, 0, 0, 0};
    std::vector<Contour> contours = MakeLayer();

    Setup() {
        layer.Resolution = kResolution;
        layer.LayerHeight = 12;
    }
    void Start() {
        ResetWriterGlobals();
        ResetMachineProfile();
        WriterGlobals.Profile.CurrentOperation = 0;
        ClearGcodeBuffer();
        WriteGCodeHeader();
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

int CountLines() {
    int lines = 0;
    for (int i = 0; i < GcodeBuffer.length; ++i) lines += GcodeBuffer.text[i] == '\n';
    return lines;
}

void BM_IsolationProgram(benchmark::State& state) {
    Setup& setup = Shared();
    double rapid = GetRapidHeight(0), depth = -GetOperationDepth(0), feed = GetFeedRate(0);
    int64_t lines = 0, bytes = 0;
    for (auto _ : state) {
        setup.Start();
        for (const Contour& contour : setup.contours) WriteContour(setup.layer, contour, rapid, depth, feed);
        WriteGCodeFooter();
        state.PauseTiming();
        lines += CountLines();
        bytes += GcodeBuffer.length;
        ClearGcodeBuffer();
        state.ResumeTiming();
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_IsolationProgram)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Lines, bytes and seconds of one tenth of the contours.
struct Tenth {
    double lines = 0, bytes = 0, seconds = 1e30, bufferAfter = 0;
};

// Writes the program three times, timing each tenth of the contours, and
// keeps each tenth's fastest time (the machine is shared).
void PrintTenthRates() {
    Setup& setup = Shared();
    double rapid = GetRapidHeight(0), depth = -GetOperationDepth(0), feed = GetFeedRate(0);
    const int tenth = kContours / 10;
    Tenth tenths[10];
    for (int round = 0; round < 3; ++round) {
        setup.Start();
        for (int part = 0; part < 10; ++part) {
            int linesBefore = CountLines();
            int bytesBefore = GcodeBuffer.length;
            auto start = std::chrono::steady_clock::now();
            for (int i = part * tenth; i < (part + 1) * tenth; ++i)
                WriteContour(setup.layer, setup.contours[size_t(i)], rapid, depth, feed);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            Tenth& t = tenths[part];
            t.lines = CountLines() - linesBefore;
            t.bytes = GcodeBuffer.length - bytesBefore;
            t.bufferAfter = GcodeBuffer.length;
            if (seconds < t.seconds) t.seconds = seconds;
        }
        ClearGcodeBuffer();
    }
    for (int part : {0, 9}) {
        const Tenth& t = tenths[part];
        std::printf("rate-%d%% lines/s %.0f MB/s %.1f (buffer %.1f MB)\n", (part + 1) * 10, t.lines / t.seconds,
                    t.bytes / 1e6 / t.seconds, t.bufferAfter / 1e6);
    }
}

// The best of three times of `run`.
template <typename Run>
double BestSeconds(Run run) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void PrintGrowth(const char* what, const std::vector<std::pair<int, double>>& times) {
    for (size_t k = 0; k + 1 < times.size(); ++k) {
        const auto& [from, fromSeconds] = times[k];
        const auto& [to, toSeconds] = times[k + 1];
        std::printf("seconds %s %d %.4f\n", what, from, fromSeconds);
        std::printf("growth %s %d-%d %.2f\n", what, from, to,
                    std::log(toSeconds / fromSeconds) / std::log(double(to) / from));
    }
    std::printf("seconds %s %d %.4f\n", what, times.back().first, times.back().second);
}

void PrintWriterGrowth() {
    Setup& setup = Shared();
    double rapid = GetRapidHeight(0), depth = -GetOperationDepth(0), feed = GetFeedRate(0);
    std::vector<std::pair<int, double>> times;
    for (int contours : {2000, 20000, 200000}) {
        times.push_back({contours, BestSeconds([&] {
                             setup.Start();
                             for (int i = 0; i < contours; ++i)
                                 WriteContour(setup.layer, setup.contours[size_t(i % kContours)], rapid, depth, feed);
                             WriteGCodeFooter();
                             ClearGcodeBuffer();
                         })});
    }
    PrintGrowth("writer", times);
}

void PrintOrderGrowth(const char* what, std::vector<OrderItem> (*makeItems)(int)) {
    std::vector<std::pair<int, double>> times;
    for (int n : {10000, 100000, 1000000}) {
        const std::vector<OrderItem> items = makeItems(n);
        times.push_back({n, BestSeconds([&] { benchmark::DoNotOptimize(NearestNextOrder(items, 0, 0)); })});
    }
    PrintGrowth(what, times);
}

}  // namespace

int main(int argc, char** argv) {
    // The heap as the programs that write G-code set it: without it, the
    // large blocks the order benchmarks free raise glibc's own limits, and
    // the program's text then grows inside the heap, each growth faulting a
    // fresh copy, which no program does.
    mivra::SetHeapForWorkerThreads();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTenthRates();
    PrintWriterGrowth();
    PrintOrderGrowth("order", RandomOrderItems);
    PrintOrderGrowth("order_closed", ClosedOrderItems);
    return 0;
}
