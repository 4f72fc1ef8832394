// Rendering the largest corpus layers at 1000 dpi, timed against gerbv on
// the same files.  Prints for each layer:
//   ratio <layer> <gerbv seconds / our seconds>
//   memory <layer> raster <MiB> parsed-layer <MiB> render-above-parse <MiB>
// The memory line comes from a child process that reads and renders the
// layer once, so that each layer's peaks are its own: the peak that reading
// adds (objects, apertures and shape records), then the peak that rendering
// adds on top (the raster and the drawing's working memory).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/gerber/CNCGerber.h"
#include "bench/CorpusGerberFiles.h"
#include "platform/ProcessStart.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLayers = 5;
constexpr double kDpi = 1000.0;

struct Layer {
    std::string name;
    std::string path;
};

// The largest layers that render.
std::vector<Layer> FindLayers() {
    std::vector<Layer> layers;
    for (const fs::path& path : bench::CorpusGerberFilesLargestFirst(fs::path(MIVRA_CORPUS_DIR) / "gerbv")) {
        if (static_cast<int>(layers.size()) == kLayers) break;
        CNCGerber renderer(path.string(), false, false);
        if (!renderer.Parse(kDpi, 0, false, false, 0, false)) continue;
        layers.push_back({path.parent_path().filename().string() + "/" + path.filename().string(), path.string()});
    }
    return layers;
}

void RenderLayer(benchmark::State& state, const std::string& path) {
    int64_t dots = 0;
    for (auto _ : state) {
        CNCGerber renderer(path, false, false);
        Raster1 raster;
        if (!renderer.LoadAndRender(kDpi, 0, raster, false, false, 0, false)) {
            state.SkipWithError(renderer.failureText.c_str());
            return;
        }
        dots = static_cast<int64_t>(raster.Width()) * raster.Height();
        benchmark::DoNotOptimize(raster.Bits());
    }
    state.counters["Mdots"] = static_cast<double>(dots) / 1e6;
}

double TimeUnitSeconds(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond:
            return 1e-9;
        case benchmark::kMicrosecond:
            return 1e-6;
        case benchmark::kMillisecond:
            return 1e-3;
        default:
            return 1.0;
    }
}

// Keeps each run's wall time (seconds) per benchmark.
class TimeKeeper : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    TimeKeeper() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime() * TimeUnitSeconds(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

double GerbvSeconds(const std::string& path, const std::string& png) {
    auto start = std::chrono::steady_clock::now();
    int code = mivra::platform::RunProgram(
        {"gerbv", "-x", "png", "--dpi=1000", "--background=#000000", "--foreground=#ffffffff", "-o", png, path},
        600000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return code == 0 ? seconds : -1;
}

double PeakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Reads and renders the layer once in a child and reports the raster's size
// and the child's peaks.
void ReportMemory(const Layer& layer) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // The child starts with its parent's peak: start it afresh.
        std::ofstream("/proc/self/clear_refs") << "5";
        double before = PeakMiB();
        CNCGerber renderer(layer.path, false, false);
        bool parsed = renderer.Parse(kDpi, 0, false, false, 0, false);
        double afterParse = PeakMiB();
        Raster1 raster = parsed ? renderer.Render(false, false) : Raster1();
        double values[3] = {raster.IsNull() ? -1 : raster.TotalBytes() / 1048576.0, afterParse - before,
                            PeakMiB() - afterParse};
        (void)!write(pipeEnds[1], values, sizeof values);
        _exit(0);
    }
    close(pipeEnds[1]);
    double values[3] = {-1, -1, -1};
    (void)!read(pipeEnds[0], values, sizeof values);
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    std::printf("memory %s raster %.1f parsed-layer %.1f render-above-parse %.1f\n", layer.name.c_str(), values[0],
                values[1], values[2]);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Layer> layers = FindLayers();
    if (layers.empty()) {
        std::printf("no corpus layers found below %s/gerbv; nothing to measure\n", MIVRA_CORPUS_DIR);
        return 0;
    }
    // Before the benchmarks, so that the children start small.
    for (const Layer& layer : layers) ReportMemory(layer);
    for (const Layer& layer : layers)
        benchmark::RegisterBenchmark(("render/" + layer.name).c_str(), RenderLayer, layer.path)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    TimeKeeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);

    const bool haveGerbv = mivra::platform::RunProgram({"gerbv", "--version"}, 20000) == 0;
    if (!haveGerbv) std::printf("gerbv is not installed: no ratio lines\n");
    std::string png = (fs::temp_directory_path() / ("bench_gerber_" + std::to_string(getpid()) + ".png")).string();
    for (const Layer& layer : layers) {
        auto ours = keeper.seconds.find("render/" + layer.name);
        if (!haveGerbv || ours == keeper.seconds.end() || ours->second <= 0) continue;
        double gerbv = GerbvSeconds(layer.path, png);
        if (gerbv > 0) std::printf("ratio %s %.2f\n", layer.name.c_str(), gerbv / ours->second);
    }
    std::error_code error;
    fs::remove(png, error);
    return 0;
}
