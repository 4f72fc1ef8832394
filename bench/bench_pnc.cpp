// bench_pnc: reading and joining vector programs of 5,000, 10,000 and 20,000
// strokes: chains of two-segment strokes given in shuffled order (some
// reversed), so that every stroke is joined once; the 20,000-stroke load is
// meant to stay under 0.2 s.  Then the load alone for 10^4, 10^5 and 10^6
// strokes.  Prints `seconds <strokes> <time>` and `growth <strokes>
// <exponent>` of the time from one size to the next (N log N gives about
// 1.07 for a doubling and 1.1 to 1.2 for a factor of 10).  Last, one chain
// of 10^3, 10^4, 10^5 and 10^6 strokes in order, each joined to the growing
// one: `growth long_chain <n1>-<n2> <exponent>` from each size to the next;
// and one chain of as many strokes given from its middle outwards, taken at
// its two ends in turn (some pieces reversed), so that the growing stroke is
// turned round at almost every join: `growth both_ends <n1>-<n2>`; and as
// many strokes all starting at one point: `growth star <n1>-<n2>`.
//
// The growth lines are printed twice.  First as a program meets them: the
// smaller loads take memory that earlier rounds freed and the heap kept,
// while the blocks of the largest load come fresh from the system every
// round, whose first touch costs (on a virtual machine whose host pays the
// page faults, about 3 ms a megabyte) what the smaller ones never pay.  Then
// with the heap told to keep all it frees (`mallopt`), so that every load
// after the first round runs in memory already touched: the lines named
// `..._warm` (`growth shuffled_warm <n1>-<n2>`, `growth long_chain_warm`,
// ...) give the growth of the reading and joining alone.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/PncProgram.h"

namespace {

// Chains of 10 strokes each, on rows of the plane, shuffled.
std::string ShuffledChains(int strokes) {
    struct Stroke {
        double x0, y0, x1, y1;
    };
    std::vector<Stroke> all;
    for (int i = 0; i < strokes; ++i) {
        const int chain = i / 10, link = i % 10;
        const double y = chain * 0.05, x = link * 0.1;
        all.push_back({x, y, x + 0.1, y});
    }
    std::mt19937 random(12345);
    std::shuffle(all.begin(), all.end(), random);
    std::string text = "MI\nTI\n";
    char line[96];
    for (size_t i = 0; i < all.size(); ++i) {
        Stroke s = all[i];
        if (random() % 2) std::swap(s.x0, s.x1);
        std::snprintf(line, sizeof line, "U\nX%.4fY%.4f\nX%.4fY%.4f\nX%.4fY%.4f\n", s.x0, s.y0, (s.x0 + s.x1) / 2,
                      s.y0 + 0.01, s.x1, s.y1);
        text += line;
    }
    return text;
}

// One chain of `strokes` two-segment strokes along a row, in order.
std::string OneChain(int strokes) {
    std::string text = "MI\nTI\n";
    char line[96];
    for (int i = 0; i < strokes; ++i) {
        const double x = i * 0.01;
        std::snprintf(line, sizeof line, "U\nX%.4fY0\nX%.4fY0.005\nX%.4fY0\n", x, x + 0.005, x + 0.01);
        text += line;
    }
    return text;
}

// One chain of `strokes` two-segment strokes along a row, given from the
// middle outwards: the next piece on the right, then the next on the left.
std::string ChainFromTheMiddle(int strokes) {
    std::string text = "MI\nTI\n";
    char line[96];
    const auto piece = [&](int k, bool reversed) {
        double from = k * 0.01, to = (k + 1) * 0.01;
        if (reversed) std::swap(from, to);
        std::snprintf(line, sizeof line, "U\nX%.4fY0\nX%.4fY0.005\nX%.4fY0\n", from, (from + to) / 2, to);
        text += line;
    };
    const int middle = strokes / 2;
    piece(middle, false);
    for (int step = 1; middle + step < strokes || middle - step >= 0; ++step) {
        if (middle + step < strokes) piece(middle + step, step % 3 == 0);
        if (middle - step >= 0) piece(middle - step, step % 2 == 0);
    }
    return text;
}

// `strokes` two-segment strokes from the origin, each to its own point on a
// row 0.001 apart: every stroke meets every other at the origin.
std::string Star(int strokes) {
    std::string text = "MI\nTI\n";
    char line[128];
    for (int k = 0; k < strokes; ++k) {
        const double x = 1 + 0.001 * k;
        std::snprintf(line, sizeof line, "U\nX0Y0\nX%.4fY0.5\nX%.4fY1\n", x / 2, x);
        text += line;
    }
    return text;
}

double LoadSeconds(const std::string& text, int expected) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        TPNCClass program;
        program.ReadText(text.data(), text.size());
        program.JoinStrokes();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (program.Paths()->Count() != expected) std::printf("unexpected strokes %d\n", program.Paths()->Count());
    }
    return best;
}

// The exponent of the time's growth from one load to another.
double GrowthExponent(double fromSeconds, double toSeconds, int from, int to) {
    return std::log(toSeconds / fromSeconds) / std::log(double(to) / from);
}

void PrintGrowthLines(const char* suffix) {
    const int loads[] = {5000, 10000, 20000, 100000, 1000000};
    double previous = 0;
    for (size_t k = 0; k < std::size(loads); ++k) {
        const double seconds = LoadSeconds(ShuffledChains(loads[k]), loads[k] / 10);
        if (*suffix) {
            std::printf("seconds shuffled%s %d %.4f\n", suffix, loads[k], seconds);
            if (k > 0)
                std::printf("growth shuffled%s %d-%d %.2f\n", suffix, loads[k - 1], loads[k],
                            GrowthExponent(previous, seconds, loads[k - 1], loads[k]));
        } else {
            std::printf("seconds %d %.4f\n", loads[k], seconds);
            if (k > 0)
                std::printf("growth %d %.2f\n", loads[k], GrowthExponent(previous, seconds, loads[k - 1], loads[k]));
        }
        previous = seconds;
    }
    const int chains[] = {1000, 10000, 100000, 1000000};
    const struct {
        const char* name;
        std::string (*text)(int);
        int left;  // strokes left by the join; 0: half of them
    } shapes[] = {{"long_chain", OneChain, 1}, {"both_ends", ChainFromTheMiddle, 1}, {"star", Star, 0}};
    for (const auto& shape : shapes) {
        double chainSeconds[std::size(chains)];
        for (size_t k = 0; k < std::size(chains); ++k) {
            chainSeconds[k] = LoadSeconds(shape.text(chains[k]), shape.left > 0 ? shape.left : chains[k] / 2);
            std::printf("seconds %s%s %d %.4f\n", shape.name, suffix, chains[k], chainSeconds[k]);
            if (k > 0)
                std::printf("growth %s%s %d-%d %.2f\n", shape.name, suffix, chains[k - 1], chains[k],
                            GrowthExponent(chainSeconds[k - 1], chainSeconds[k], chains[k - 1], chains[k]));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int sizes[] = {5000, 10000, 20000};
    std::vector<std::string> texts;
    for (int n : sizes) texts.push_back(ShuffledChains(n));
    for (size_t k = 0; k < texts.size(); ++k) {
        const std::string& text = texts[k];
        const int n = sizes[k];
        benchmark::RegisterBenchmark(("read_and_join/" + std::to_string(n)).c_str(), [&text,
                                                                                      n](benchmark::State& state) {
            for (auto _ : state) {
                TPNCClass program;
                program.ReadText(text.data(), text.size());
                benchmark::DoNotOptimize(program.JoinStrokes());
                if (program.Paths()->Count() != n / 10) state.SkipWithError("strokes left unjoined");
            }
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintGrowthLines("");
    // Every block freed stays in the heap for the next round.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    PrintGrowthLines("_warm");
    benchmark::Shutdown();
    return 0;
}
