// bench_gerber_export: a Gerber layer read and written back as RS-274X (the
// whole-file export, file included), side by side with gerbv doing the same
// ("gerbv -x rs274x"), for hellboard's front copper and for synthetic layers
// of 10^5, 3 x 10^5 and 10^6 elements (flashes and draws) with one region of
// a tenth as many points, so that the growth with the element count shows.
// After the table: "ratio <case> <gerbv time / our time>" per case, and
// "growth export <n1>-<n2> <exponent>" of our time per synthetic size
// (linear: 1.0); then "growth export_process" of the same from the whole
// process `mvtool gerber-export` (best of three runs): the loop above hands
// the smaller layers memory that its earlier rounds freed, which a layer too
// large for the allocator's heaps never gets, while every process starts
// from fresh memory as the program's one export of a layer does.  And
// "growth export_best" from the fastest round of each size in the loop: the
// first round of a size pays the first touch of its memory, which the mean
// of "growth export" spreads over fewer rounds for the largest layer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/writers/GerberWriter.h"
#include "platform/ProcessStart.h"

namespace {

namespace fs = std::filesystem;

fs::path g_folder;
std::map<std::string, double> g_ours, g_oursBest, g_gerbv;

// Flashes and draws with six apertures on a 10 x 8 inch panel, then one
// region of `regionPoints` points; format 2.4 in inches.
std::string MakeLayer(int elements, int regionPoints) {
    const std::string path = (g_folder / ("synthetic" + std::to_string(elements) + ".gbr")).string();
    if (fs::exists(path)) return path;
    std::mt19937 random(elements);
    std::uniform_int_distribution<int> x(1000, 100000), y(1000, 80000), step(-300, 300);
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n";
    for (int d = 10; d < 16; ++d) text += "%ADD" + std::to_string(d) + "C,0.0" + std::to_string(d) + "*%\n";
    text += "G01*\n";
    for (int i = 0; i < elements; ++i) {
        if (i % 1000 == 0) text += "D" + std::to_string(10 + (i / 1000) % 6) + "*\n";
        const int px = x(random), py = y(random);
        text += "X" + std::to_string(px) + "Y" + std::to_string(py) + (i % 2 ? "D03*\n" : "D02*\n");
        if (i % 2 == 0)
            text += "X" + std::to_string(px + step(random)) + "Y" + std::to_string(py + step(random)) + "D01*\n";
    }
    text += "G36*\n";
    for (int k = 0; k <= regionPoints; ++k) {
        const double t = 2 * 3.141592653589793 * k / regionPoints;
        const int r = 30000 + (k % 2) * 500;
        text += "X" + std::to_string(50000 + static_cast<int>(r * std::cos(t))) + "Y" +
                std::to_string(40000 + static_cast<int>(r * std::sin(t))) + (k == 0 ? "D02*\n" : "D01*\n");
    }
    text += "G37*\nM02*\n";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void OurExport(benchmark::State& state, const std::string& name, const std::string& path) {
    const std::string out = (g_folder / "ours.gbr").string();
    double seconds = 0, best = 0;
    int64_t bytes = 0, elements = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CNCGerber reader(path, true, false);
        if (!reader.Parse(1000, 0, false, false, 0, false) || !reader.Layer()) {
            state.SkipWithError("the layer failed to read");
            break;
        }
        std::unique_ptr<Tarray> arcSources = NewArcSourceRegistry();
        std::unique_ptr<CNCVector> layer = TakeIntoGerberToolLayer(*reader.Layer(), 0, arcSources.get());
        GerberWriteCounts counts;
        if (!ExportGerberFile(*layer, out, nullptr, 0, GerberExportPlacement{}, &counts, &bytes)) {
            state.SkipWithError("the export failed");
            break;
        }
        elements += counts.elements;
        const double round = Seconds(start);
        seconds += round;
        if (best == 0 || round < best) best = round;
    }
    state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
    state.counters["elements/s"] = benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
    if (state.iterations() > 0) g_ours[name] = seconds / static_cast<double>(state.iterations());
    if (best > 0) g_oursBest[name] = best;
}

void GerbvExport(benchmark::State& state, const std::string& name, const std::string& path) {
    const std::string out = (g_folder / "gerbv.gbr").string();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (mivra::platform::RunProgram({"gerbv", "-x", "rs274x", "-o", out, path}, 600000) != 0) {
            state.SkipWithError("gerbv failed or is not installed");
            break;
        }
        seconds += Seconds(start);
    }
    if (state.iterations() > 0) g_gerbv[name] = seconds / static_cast<double>(state.iterations());
}

double ProcessSeconds(const std::string& path) {
    const std::string out = (g_folder / "process.gbr").string();
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (mivra::platform::RunProgram({MIVRA_MVTOOL, "gerber-export", path, out}, 600000) != 0) return 0;
        const double seconds = Seconds(start);
        if (round == 0 || seconds < best) best = seconds;
    }
    return best;
}

void PrintGrowth(const char* what, const int (&sizes)[3], const std::map<int, double>& seconds) {
    for (int from : sizes)
        for (int to : sizes) {
            const auto a = seconds.find(from), b = seconds.find(to);
            if (from < to && a != seconds.end() && b != seconds.end() && a->second > 0 && b->second > 0)
                std::printf("growth %s %d-%d %.2f\n", what, from, to,
                            std::log(b->second / a->second) / std::log(double(to) / from));
        }
}

void Register(const std::string& name, const std::string& path, int iterations) {
    benchmark::RegisterBenchmark(("Export/" + name).c_str(),
                                 [name, path](benchmark::State& s) { OurExport(s, name, path); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark(("Gerbv/" + name).c_str(),
                                 [name, path](benchmark::State& s) { GerbvExport(s, name, path); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/mivra-bench-gerber-export-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    const fs::path hellboard = fs::path(MIVRA_CORPUS_DIR) / "gerbv/example/hellboard/hellboard.front.gbr";
    if (fs::exists(hellboard)) {
        Register("hellboard_front", hellboard.string(), 5);
    } else {
        std::fprintf(stderr, "bench_gerber_export: %s not present\n", hellboard.c_str());
    }
    const int sizes[] = {100000, 300000, 1000000};
    for (int elements : sizes) {
        Register("synthetic_" + std::to_string(elements), MakeLayer(elements, elements / 10),
                 elements > 300000 ? 2 : 3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, ours] : g_ours) {
        if (ours > 0 && g_gerbv[name] > 0) std::printf("ratio %s %.3f\n", name.c_str(), g_gerbv[name] / ours);
    }
    std::map<int, double> inProcess, bestInProcess, process;
    for (int elements : sizes) {
        const std::string name = "synthetic_" + std::to_string(elements);
        if (g_ours.count(name)) inProcess[elements] = g_ours[name];
        if (g_oursBest.count(name)) bestInProcess[elements] = g_oursBest[name];
        process[elements] = ProcessSeconds(MakeLayer(elements, elements / 10));
        std::printf("seconds export_process %d %.4f\n", elements, process[elements]);
    }
    PrintGrowth("export", sizes, inProcess);
    PrintGrowth("export_best", sizes, bestInProcess);
    PrintGrowth("export_process", sizes, process);
    fs::remove_all(g_folder);
    return 0;
}
