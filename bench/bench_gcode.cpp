// G-code line assembly: an isolation program for a synthetic layer of
// 20,000 contours of 50 elements each (40 lines and 10 quarter arcs), every
// contour opened by a rapid move and a plunge and closed by a retract,
// written through the move primitives into GcodeBuffer.  Reports lines/s
// and MB/s; then writes the program three more times and prints the best rate
// of its first tenth and of its last tenth ("rate-10%", "rate-100%"), which must
// not fall as the buffer grows.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/WriterGlobals.h"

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTenthRates();
    return 0;
}
