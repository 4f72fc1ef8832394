// The whole road from a layer's Gerber elements to its tool-widened polygons
// (the per-tool computation), on the densest corpus copper layer, for tools
// of 8 and 16 mil; the same for the left quarter, half and whole of the layer
// and, on synthetic boards of constant density (a grid of pads joined in
// pairs by tracks) of growing size, the time per element, which should grow
// no faster than log N ("growth road_grid <from>-<to> <exponent>" of the
// time in the element count, size to size and over the whole range of 6,144
// to 1.57 million elements); in the same run, Clipper 6.4.2's one union of
// the layer's widened copper against our tiled union of the same shapes; the
// conversion of the layer's 8-mil tool path into contours, for 1 and 4
// passes (further passes moved out by 6 dots each beforehand), in elements
// per second; and the recalculation of a job layer with tools of 8, 16 and
// 32 mil (renders, traces and jobs) on the corpus layer and on a made-up
// dense board of 100 x 160 mm, with 1 and with 8 workers.  Last, the rub-out
// of the whole dense board (full rub-out after isolation with 8 mil) with 1,
// 3 and 6 rub-out tools, with 1 and with 8 workers.
//
// Each case makes its fixture when it first runs and frees it when the next
// case starts (bench/CaseFixture.h), so that the process's peak is the peak
// of its largest case; each case's own peak is its counter peak_rss_mib.
// Printed after the timings: "ratio <case> <Clipper time / our time>",
// "speedup <case> <time with 1 worker / time with 8>" with the peak memory of
// the 1- and the 8-worker case, "speedup rubout_<n>tools <1 worker / 8>" with
// the same peaks, the growth lines and the peak memory of the process.
// MIVRA_BENCH_WORKERS sets the larger worker count (8 unless set), for a
// machine with fewer free cores; the case names and lines then say that count.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/HeapSettings.h"
#include "app/core/JobToolWidths.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/RubOutTools.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/LpdGroupMerge.h"
#include "app/toolpath/OffsetPasses.h"
#include "app/toolpath/ToolpathComputation.h"
#include "bench/BenchGerberCopper.h"
#include "bench/CaseFixture.h"
#include "bench/PeakMemory.h"
#include "bench/RatioReporter.h"
#include "tests/toolpath/ClipperReference.h"

namespace {

using namespace MvVCalcBIB;

// The peak resident memory of each recalculation and rub-out case, MiB.
std::map<std::string, double> casePeak;

constexpr const char* kLayer = "gerbv/example/hellboard/hellboard.front.gbr";

// The corpus layer read for one tool, and the element list of the case's
// left part (null for the whole layer).
struct ReadLayer {
    std::unique_ptr<CNCGerber> reader;
    std::unique_ptr<Tarray> part;
};

std::string CorpusLayerPath() {
    return (std::filesystem::path(MIVRA_CORPUS_DIR) / kLayer).string();
}

// The elements whose contour or position starts in the left `percent` of
// the layer's width; region contours stay whole.
std::unique_ptr<Tarray> LeftPart(const Gerber& gerber, int percent) {
    auto part = std::make_unique<Tarray>(sizeof(GerberShape), 1, 100000);
    const double limit = gerber.minX + (gerber.maxX - gerber.minX) * percent / 100.0;
    GerberShape e{};
    bool keep = false;
    int key = 0;
    for (int i = 0; i < gerber.shapes->Count() && gerber.shapes->GetAt(i, &e); ++i) {
        if (e.regionState != kRegionFollowing) keep = e.a <= limit;
        if (keep) part->Put(&e, static_cast<uint64_t>(++key));
    }
    return part;
}

// The layer of case `caseName`, read for the tool when the case first asks;
// null when the corpus layer cannot be read.
ReadLayer* LayerFor(const std::string& caseName, double toolMil, int percent) {
    return bench::CaseFixture<ReadLayer>(caseName, [&]() -> std::shared_ptr<ReadLayer> {
        auto read = std::make_shared<ReadLayer>();
        read->reader = std::make_unique<CNCGerber>(CorpusLayerPath(), true, false);
        if (!read->reader->Parse(1000, toolMil, false, false, 0, false) || !read->reader->Layer()) return nullptr;
        // Drawing is never asked of this reader.
        read->reader->Layer()->FreeDrawList();
        if (percent < 100) read->part = LeftPart(*read->reader->Layer(), percent);
        return read;
    });
}

void Road(benchmark::State& state, std::string name, double toolMil, int percent) {
    ReadLayer* read = LayerFor(name, toolMil, percent);
    if (!read) {
        state.SkipWithError("the corpus layer is not present");
        return;
    }
    const Gerber& gerber = *read->reader->Layer();
    auto registry = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(gerber, toolMil, registry.get());
    if (read->part) {
        delete layer->ArrayVectorInfo;
        layer->ArrayVectorInfo = Tarray::Clone(read->part.get());
    }
    for (auto _ : state) {
        ComputeToolpath(*layer, nullptr, nullptr);
        benchmark::DoNotOptimize(layer->PolyVector.PolyPaths.data());
    }
    state.counters["elements"] = layer->ArrayVectorInfo->Count();
    state.counters["rings"] = static_cast<double>(layer->PolyVector.PolyPaths.size());
    state.counters["peak_rss_mib"] = bench::PeakMemoryMiB();
}

// A file of this process in the temporary folder, so that runs at the same
// time do not write over each other's boards.
std::filesystem::path BenchTempFile(const std::string& stem) {
    return std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()) + ".gbr");
}

// A board of constant density, `cells` x `cells` pads of 25 mil at a pitch of
// 50 mil, each pair in a row joined by an 8-mil track: 1.5 elements a cell.
std::filesystem::path WriteGridBoard(int cells) {
    const std::filesystem::path file =
        BenchTempFile("bench_toolpath_grid_" + std::to_string(cells));
    std::ofstream out(file);
    out << "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0250*%\n%ADD11C,0.0080*%\n";
    for (int j = 0; j < cells; ++j) {
        const int y = j * 500;
        out << "D10*\n";
        for (int i = 0; i < cells; ++i) out << "X" << i * 500 << "Y" << y << "D03*\n";
        out << "D11*\n";
        for (int i = 0; i + 1 < cells; i += 2)
            out << "X" << i * 500 << "Y" << y << "D02*X" << (i + 1) * 500 << "Y" << y << "D01*\n";
    }
    out << "M02*\n";
    return file;
}

// The grid board's file, written when its case first runs and removed when
// the next case starts.  The grid cases grow one from the next: each keeps
// the memory the smaller one before it freed.
struct GridFile {
    std::filesystem::path path;
    ~GridFile() { std::filesystem::remove(path); }
};

void GridRoad(benchmark::State& state, std::string name, int cells) {
    const GridFile& file = *bench::CaseFixture<GridFile>(
        name,
        [cells] {
            auto written = std::make_shared<GridFile>();
            written->path = WriteGridBoard(cells);
            return written;
        },
        bench::FreedMemory::kKeep);
    CNCGerber reader(file.path.string(), true, false);
    const double toolMil = 8;
    if (!reader.Parse(1000, toolMil, false, false, 0, false) || !reader.Layer()) {
        state.SkipWithError("the synthetic board could not be read");
        return;
    }
    // Drawing is never asked of this reader.
    reader.Layer()->FreeDrawList();
    auto registry = NewArcSourceRegistry();
    auto layer = TakeIntoGerberToolLayer(*reader.Layer(), toolMil, registry.get());
    for (auto _ : state) {
        ComputeToolpath(*layer, nullptr, nullptr);
        benchmark::DoNotOptimize(layer->PolyVector.PolyPaths.data());
    }
    const double elements = layer->ArrayVectorInfo->Count();
    state.counters["elements"] = elements;
    state.counters["time_per_element"] =
        benchmark::Counter(elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_mib"] = bench::PeakMemoryMiB();
}

// Converts the 8-mil tool path of the layer and its further passes into
// contours, pass by pass as a job does.
void Contours(benchmark::State& state, std::string name, int passes) {
    ReadLayer* read = LayerFor(name, 8.0, 100);
    if (!read) {
        state.SkipWithError("the corpus layer is not present");
        return;
    }
    auto registry = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(*read->reader->Layer(), 8.0, registry.get());
    ComputeToolpath(*layer, nullptr, nullptr);
    std::vector<Paths> pathsOfPass = {layer->PolyVector.PolyPaths};
    for (int pass = 2; pass <= passes; ++pass) {
        Paths moved;
        OffsetPolyVector(*layer, pass - 1, pathsOfPass[0], (pass - 1) * 6.0, moved);
        pathsOfPass.push_back(std::move(moved));
    }
    int64_t elements = 0;
    for (auto _ : state) {
        elements = 0;
        for (const Paths& paths : pathsOfPass) {
            ContoursToPaths(*layer, paths, false);
            ContourRecord record{};
            for (int i = 0; i < layer->ContourList->Count() && layer->ContourList->GetAt(i, &record); ++i)
                elements += record.elementCount;
        }
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["elements_per_second"] =
        benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_mib"] = bench::PeakMemoryMiB();
}

// Each widened shape of the corpus layer, with positive area: the same union
// for both engines.
Paths WidenedCorpusCopper() {
    Paths widened = bench::WidenedGerberCopper(CorpusLayerPath(), 4.0 / 1000, 2540);
    for (Path& p : widened)
        if (PathArea(p) < 0) ReversePath(p);
    return widened;
}

// The count of the widened shapes, for the closing lines; 0 before a union case ran.
size_t widenedShapes = 0;

void OurUnion(benchmark::State& state, std::string name) {
    const Paths& widened = *bench::CaseFixture<Paths>(name, [] {
        auto shapes = std::make_shared<Paths>(WidenedCorpusCopper());
        widenedShapes = shapes->size();
        return shapes;
    });
    for (auto _ : state) {
        std::vector<Paths> sets;
        sets.reserve(widened.size());
        for (const Path& p : widened) sets.push_back({p});
        Paths out = UnionOfSets(std::move(sets));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["peak_rss_mib"] = bench::PeakMemoryMiB();
}

void ClipperUnion(benchmark::State& state, std::string name) {
    const ClipperLib::Paths& reference = *bench::CaseFixture<ClipperLib::Paths>(name, [] {
        const Paths widened = WidenedCorpusCopper();
        widenedShapes = widened.size();
        return std::make_shared<ClipperLib::Paths>(mivra::test::ToReference(widened));
    });
    for (auto _ : state) {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(reference, ClipperLib::ptSubject, true);
        ClipperLib::Paths out;
        clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["peak_rss_mib"] = bench::PeakMemoryMiB();
}

// A dense board of 100 x 160 mm: round and rectangular pads at a 50-mil
// pitch, neighbours in a row joined by 8-mil tracks.  The path of the file.
std::string DenseBoardFile() {
    const std::filesystem::path path = BenchTempFile("bench_toolpath_dense_board");
    std::ofstream out(path);
    out << "G04 dense board*\n%FSLAX25Y25*%\n%MOIN*%\n%ADD10C,0.02500*%\n%ADD11R,0.02400X0.03000*%\n"
           "%ADD12C,0.00800*%\n";
    const int columns = 78, rows = 125;  // 3.9 x 6.25 inches
    char line[64];
    for (int aperture : {10, 11}) {
        out << "D" << aperture << "*\n";
        for (int r = 0; r < rows; ++r)
            for (int c = (r + aperture) % 2; c < columns; c += 2) {
                std::snprintf(line, sizeof line, "X%dY%dD03*\n", c * 5000, r * 5000);
                out << line;
            }
    }
    out << "D12*\n";
    for (int r = 0; r < rows; r += 2)
        for (int c = 0; c + 1 < columns; c += 2) {
            std::snprintf(line, sizeof line, "X%dY%dD02*\nX%dY%dD01*\n", c * 5000, r * 5000, c * 5000 + 5000, r * 5000);
            out << line;
        }
    out << "M02*\n";
    return path.string();
}

// One recalculation of a job layer that was loaded held (copper only): the
// three isolation layers rendered and traced, and their jobs.  The merges
// inside each tool path follow the same worker count.
void LayerRecalculate(benchmark::State& state, std::string name, std::string file, int workers) {
    bench::ReleaseCaseFixture();
    const Length tools[] = {Length::FromMil(8), Length::FromMil(16), Length::FromMil(32)};
    SetJobInsulationTools(tools);
    SetJobLayerSettings(JobLayerSettings{});
    joblayer::SetWorkerLimit(workers);
    LpdWorkerThreads = workers;
    for (auto _ : state) {
        state.PauseTiming();
        HoldNewLayers = true;
        auto layer = std::make_unique<CNCObject>();
        HoldNewLayers = false;
        LoadGeneration.fetch_add(1);
        if (!layer->LoadGerber(file, 0, LayerKind::kCopper, 0, 0, 0, 0, 0)) {
            state.SkipWithError("the layer does not load");
            break;
        }
        state.ResumeTiming();
        layer->Recalculate(false);
        state.PauseTiming();
        state.counters["contours"] = static_cast<double>(layer->GetToolLayer(0)->PolyVector.PolyPaths.size());
        layer.reset();
        state.ResumeTiming();
    }
    LpdWorkerThreads = 0;
    casePeak[name] = bench::PeakMemoryMiB();
    state.counters["peak_rss_mib"] = casePeak[name];
}

// The full rub-out of a layer isolated with 8 mil, whole layer as the
// region, with the first `tools` of 16, 32, 62, 24, 48 and 100 mil.
void LayerRubOut(benchmark::State& state, std::string name, std::string file, int tools, int workers) {
    bench::ReleaseCaseFixture();
    const Length insulation = Length::FromMil(8);
    SetJobInsulationTools({&insulation, 1});
    JobLayerSettings settings;
    settings.fullRubOut = true;
    SetJobLayerSettings(settings);
    const double all[] = {0.016, 0.032, 0.062, 0.024, 0.048, 0.100};
    SetUsableRubOutTools(std::vector<double>(all, all + tools));
    joblayer::SetWorkerLimit(8);
    LpdWorkerThreads = 8;
    CNCObject layer;
    LoadGeneration.fetch_add(1);
    if (!layer.LoadGerber(file, 0, LayerKind::kCopper, 0, 0, 0, 0, 0) || !layer.GetToolLayer(0)) {
        state.SkipWithError("the layer does not load");
        return;
    }
    const CNCVector& t1 = *layer.GetToolLayer(0);
    layer.RubOutRegionCount = 1;
    layer.RubOutRegions[0] = layer.WholeLayerRegion();
    joblayer::SetWorkerLimit(workers);
    LpdWorkerThreads = workers;
    int request = 1;
    for (auto _ : state) {
        layer.BuildRubOut(request++);
        state.PauseTiming();
        int contours = 0;
        for (int i = 0; i < tools; ++i) contours += t1.PolyVector.Rubout[i].ContourCount;
        state.counters["contours"] = contours;
        state.ResumeTiming();
    }
    LpdWorkerThreads = 0;
    casePeak[name] = bench::PeakMemoryMiB();
    state.counters["peak_rss_mib"] = casePeak[name];
}

// The worker count compared with one: MIVRA_BENCH_WORKERS, else 8.
int ManyWorkers() {
    const char* chosen = std::getenv("MIVRA_BENCH_WORKERS");
    const int count = chosen ? std::atoi(chosen) : 0;
    return count >= 2 && count <= 64 ? count : 8;
}

// The peak of a case, MiB; 0 when it did not run.
double PeakOf(const std::string& name) {
    const auto it = casePeak.find(name);
    return it == casePeak.end() ? 0 : it->second;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap as the programs that run these computations set it.
    mivra::SetHeapForWorkerThreads();
    benchmark::Initialize(&argc, argv);
    const std::string file = CorpusLayerPath();
    if (!std::filesystem::exists(file)) {
        std::printf("the corpus layer %s is not present\n", kLayer);
        return 0;
    }
    for (double tool : {8.0, 16.0}) {
        const std::string name = "road_" + std::to_string(static_cast<int>(tool)) + "mil";
        benchmark::RegisterBenchmark(name.c_str(), Road, name, tool, 100)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (int percent : {25, 50, 100}) {
        const std::string name = "road_8mil_left_" + std::to_string(percent) + "pct";
        benchmark::RegisterBenchmark(name.c_str(), Road, name, 8.0, percent)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    const int gridCells[] = {64, 128, 256, 512, 1024};
    for (int cells : gridCells) {
        const std::string name = "road_8mil_grid_" + std::to_string(cells) + "x" + std::to_string(cells);
        benchmark::RegisterBenchmark(name.c_str(), GridRoad, name, cells)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (int passes : {1, 4}) {
        const std::string name = "contours_8mil_" + std::to_string(passes) + "pass";
        benchmark::RegisterBenchmark(name.c_str(), Contours, name, passes)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("union_tiled_8mil", OurUnion, "union_tiled_8mil")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("union_clipper_8mil", ClipperUnion, "union_clipper_8mil")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    const std::string dense = DenseBoardFile();
    const int many = ManyWorkers();
    const std::string manySuffix = "_" + std::to_string(many) + "w";
    for (const auto& [name, path] : {std::pair<std::string, std::string>{"corpus", file}, {"dense", dense}})
        for (int workers : {1, many}) {
            const std::string bench = "recalculate_" + name + "_" + std::to_string(workers) + "w";
            benchmark::RegisterBenchmark(bench.c_str(), LayerRecalculate, bench, path, workers)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(3);
        }

    for (int tools : {1, 3, 6})
        for (int workers : {1, many}) {
            const std::string bench = "rubout_" + std::to_string(tools) + "tools_" + std::to_string(workers) + "w";
            benchmark::RegisterBenchmark(bench.c_str(), LayerRubOut, bench, dense, tools, workers)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(2);
        }

    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::ReleaseCaseFixture();
    std::filesystem::remove(dense);
    if (widenedShapes > 0) std::printf("widened shapes for the union: %zu\n", widenedShapes);
    for (const char* name : {"corpus", "dense"}) {
        const double one = reporter.Time(std::string("recalculate_") + name + "_1w");
        const double eight = reporter.Time(std::string("recalculate_") + name + manySuffix);
        if (one > 0 && eight > 0)
            std::printf("speedup recalculate_%s %.2f peak-rss-mib 1w %.1f %dw %.1f\n", name, one / eight,
                        PeakOf(std::string("recalculate_") + name + "_1w"), many,
                        PeakOf(std::string("recalculate_") + name + manySuffix));
    }
    for (int tools : {1, 3, 6}) {
        const std::string name = "rubout_" + std::to_string(tools) + "tools_";
        const double one = reporter.Time(name + "1w"), eight = reporter.Time(name + manySuffix.substr(1));
        if (one > 0 && eight > 0)
            std::printf("speedup rubout_%dtools %.2f peak-rss-mib 1w %.1f %dw %.1f\n", tools, one / eight,
                        PeakOf(name + "1w"), many, PeakOf(name + manySuffix.substr(1)));
    }
    const double clipper = reporter.Time("union_clipper_8mil");
    if (double ours = reporter.Time("union_tiled_8mil"); ours > 0)
        std::printf("ratio union_widened_copper %.2f\n", clipper / ours);
    if (double road = reporter.Time("road_8mil"); road > 0) std::printf("ratio road_8mil %.2f\n", clipper / road);
    if (double road = reporter.Time("road_16mil"); road > 0) std::printf("ratio road_16mil %.2f\n", clipper / road);
    // Elements grow as cells squared: the exponent of the time in the
    // elements, from each size to the next and over the whole range.
    auto gridName = [](int cells) { return "road_8mil_grid_" + std::to_string(cells) + "x" + std::to_string(cells); };
    auto printGrowth = [&](int from, int to) {
        const double a = reporter.Time(gridName(from)), b = reporter.Time(gridName(to));
        if (a > 0 && b > 0)
            std::printf("growth road_grid %dx%d-%dx%d %.2f\n", from, from, to, to,
                        std::log(b / a) / std::log(double(to) * to / (double(from) * from)));
    };
    for (size_t k = 0; k + 1 < std::size(gridCells); ++k) printGrowth(gridCells[k], gridCells[k + 1]);
    printGrowth(gridCells[0], gridCells[std::size(gridCells) - 1]);
    std::printf("peak-memory-mib %.1f\n", bench::ProcessPeakMemoryMiB());
    benchmark::Shutdown();
    return 0;
}
