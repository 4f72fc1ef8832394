// TVoronoi::Compute on n grid sites of ring outlines against Boost.Polygon's
// construct_voronoi of the same sites, for n = 10^4 and 10^5; ours includes
// the raster, the edge filter and the chain building.  Then the forced
// insulation of a corpus copper layer with a 16-mil tool and of the KiCad 6
// plot of tests/data/excellon with an 8-mil tool (the joined polygons are
// built once, outside the timing), then the whole joined job of each layer,
// which every copper layer runs, and its search for joined places alone.  Prints "ratio voronoi_<n> <Boost time /
// ours>" and the peak memory of the process (run one benchmark alone, e.g.
// --benchmark_filter=kicad, for its own peak).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/polygon/voronoi.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/core/JobToolWidths.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/toolpath/ForcedInsulation.h"
#include "app/toolpath/Voronoi.h"
#include "bench/RatioReporter.h"

namespace {

struct Site {
    int x, y;
};

// Outlines as forced insulation hands them over: square rings of 8-connected
// grid cells (sides of 9 to 14 cells, placed on a jittered grid of 24-cell
// pitch), one contour each, the chain jumping from ring to ring; the last
// ring is cut short at `count` sites.
std::vector<int32_t> OutlineChain(int count) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sideOf(9, 14), jitter(0, 6);
    const int perRow = static_cast<int>(std::sqrt(count / 40.0)) + 1;
    std::vector<int32_t> chain;
    for (int ring = 0; static_cast<int>(chain.size()) < 2 * count; ++ring) {
        const int x0 = (ring % perRow) * 24 + jitter(random), y0 = (ring / perRow) * 24 + jitter(random);
        const int k = sideOf(random);
        auto add = [&](int x, int y) {
            if (static_cast<int>(chain.size()) < 2 * count) chain.insert(chain.end(), {x, y});
        };
        for (int i = 0; i < k; ++i) add(x0 + i, y0);
        for (int i = 0; i < k; ++i) add(x0 + k, y0 + i);
        for (int i = 0; i < k; ++i) add(x0 + k - i, y0 + k);
        for (int i = 0; i < k; ++i) add(x0, y0 + k - i);
    }
    return chain;
}

}  // namespace

template <>
struct boost::polygon::geometry_concept<Site> {
    typedef point_concept type;
};
template <>
struct boost::polygon::point_traits<Site> {
    typedef int coordinate_type;
    static int get(const Site& p, orientation_2d o) { return o == HORIZONTAL ? p.x : p.y; }
};

namespace {

void Ours(benchmark::State& state, int count) {
    const std::vector<int32_t> chain = OutlineChain(count);
    for (auto _ : state) {
        TVoronoi voronoi;
        voronoi.Compute(chain.data(), count);
        state.counters["edges"] = voronoi.AcceptedEdgeCount();
        benchmark::DoNotOptimize(voronoi.Chains().data());
    }
}

void Boost(benchmark::State& state, int count) {
    const std::vector<int32_t> chain = OutlineChain(count);
    std::vector<Site> sites;
    for (int i = 0; i < count; ++i) sites.push_back({chain[2 * i], chain[2 * i + 1]});
    for (auto _ : state) {
        boost::polygon::voronoi_diagram<double> diagram;
        boost::polygon::construct_voronoi(sites.begin(), sites.end(), &diagram);
        state.counters["edges"] = static_cast<double>(diagram.num_edges() / 2);
    }
}

// The board as a copper layer computed with one tool of `toolMil`; false,
// the benchmark skipped with the reason, when it does not load.
bool LoadWithOneTool(benchmark::State& state, CNCObject& object, const std::filesystem::path& file, double toolMil) {
    const Length tool = Length::FromMil(toolMil);
    SetJobInsulationTools({&tool, 1});
    LoadGeneration.fetch_add(1);
    if (object.LoadGerber(file.string(), 0, LayerKind::kCopper, 0, 0, 0, 0, 0) && object.CopperLayer()) return true;
    state.SkipWithError(("cannot load " + file.string()).c_str());
    return false;
}

// The board is loaded with its tool, joined, before the timed loop (so a
// filtered run's peak memory is its own board's).
void LayerForcedInsulation(benchmark::State& state, std::filesystem::path file, double toolMil) {
    CNCObject object;
    if (!LoadWithOneTool(state, object, file, toolMil)) return;
    CNCVector& copper = *object.CopperLayer();
    for (auto _ : state) {
        const ForcedInsulationStats stats =
            ComputeForcedInsulation(copper, object.OperationTools().insulation[0], copper.DotsPerInch, nullptr);
        state.counters["polygons"] = stats.polygons;
        state.counters["cells"] = stats.cells;
        state.counters["paths"] = copper.GetForcedInsulationCount();
    }
}

// The joined job of a loaded board again (the copper and T1 joined, the
// forced insulation and the joined places found), and the place search
// alone.
void JoinedJob(benchmark::State& state, std::filesystem::path file, double toolMil) {
    CNCObject object;
    if (!LoadWithOneTool(state, object, file, toolMil)) return;
    for (auto _ : state) {
        object.JoinedDone = 0;
        object.StartJob(CNCObject::kJobJoined);
        object.WaitForJobs();
        state.counters["places"] = static_cast<double>(object.CopperLayer()->JoinedPlaces.size());
    }
}

void JoinedPlaceSearch(benchmark::State& state, std::filesystem::path file, double toolMil) {
    CNCObject object;
    if (!LoadWithOneTool(state, object, file, toolMil)) return;
    for (auto _ : state) FindJoinedCopper(*object.CopperLayer());
    state.counters["places"] = static_cast<double>(object.CopperLayer()->JoinedPlaces.size());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int count : {10000, 100000}) {
        const std::string n = std::to_string(count);
        benchmark::RegisterBenchmark(("voronoi_ours_" + n).c_str(), Ours, count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("voronoi_boost_" + n).c_str(), Boost, count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    const struct {
        std::filesystem::path file;
        double toolMil;
        const char* name;
    } boards[] = {
        {std::filesystem::path(MIVRA_CORPUS_DIR) / "gerbv/example/protel-pnp/SE_SG_IF_V2.GTL", 16,
         "forced_insulation_protel_16mil"},
        {std::filesystem::path(MIVRA_SOURCE_DIR) / "tests/data/excellon/board-F_Cu.gbr", 8,
         "forced_insulation_kicad_8mil"},
    };
    for (const auto& board : boards) {
        if (!std::filesystem::exists(board.file)) {
            std::printf("the layer %s is not present\n", board.file.string().c_str());
            continue;
        }
        benchmark::RegisterBenchmark(board.name, LayerForcedInsulation, board.file, board.toolMil)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        const std::string joined = std::string(board.name).replace(0, std::strlen("forced_insulation"), "joined_job");
        benchmark::RegisterBenchmark(joined.c_str(), JoinedJob, board.file, board.toolMil)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        const std::string search =
            std::string(board.name).replace(0, std::strlen("forced_insulation"), "joined_places");
        benchmark::RegisterBenchmark(search.c_str(), JoinedPlaceSearch, board.file, board.toolMil)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* n : {"10000", "100000"}) {
        const double ours = reporter.Time(std::string("voronoi_ours_") + n);
        const double boost = reporter.Time(std::string("voronoi_boost_") + n);
        if (ours > 0 && boost > 0) std::printf("ratio voronoi_%s %.2f\n", n, boost / ours);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak-memory-mib %.1f\n", usage.ru_maxrss / 1024.0);
    benchmark::Shutdown();
    return 0;
}
