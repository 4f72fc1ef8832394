// bench_info_box: what one update of the information box costs outside CNC
// mode for its totals, on the densest corpus board (hellboard: front copper
// on top, back copper on the bottom, three insulation tools, rub-out
// everywhere), once and as a panel of four copies:
//   rebuilt_<n>x  every program of the job built and measured, as each
//                 update did before the measures were kept
//   kept_<n>x     the inputs of the programs gathered and compared with
//                 the kept ones, as an update without a change does now
// and "ratio info_totals_<n>x_board <rebuilt / kept>".

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/HeapSettings.h"
#include "app/core/KeptByInputs.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/ObjectInfoText.h"
#include "app/mainwindow/ProgramInputsKey.h"
#include "app/mainwindow/ProgramMeasures.h"
#include "app/objects/CNCObj.h"
#include "app/objects/MillingPrograms.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/ProgramAssembly.h"
#include "bench/BoardTools.h"
#include "bench/RatioReporter.h"

namespace {

const std::filesystem::path kCorpus = MIVRA_CORPUS_DIR;
const char* const kBoard[] = {"gerbv/example/hellboard/hellboard.front.gbr",
                              "gerbv/example/hellboard/hellboard.back.gbr"};

bool CorpusPresent() {
    for (const char* layer : kBoard)
        if (!std::filesystem::is_regular_file(kCorpus / layer)) return false;
    return true;
}

// The board's two copper layers `copies` times, their tool paths and
// rub-out computed.
void LoadBoard(int copies) {
    FreeObjectTable();
    for (int k = 0; k < 2 * copies; ++k) {
        auto* item = new CNCObj;
        LoadGeneration.fetch_add(1);
        if (!item->LoadGerber((kCorpus / kBoard[k % 2]).string(), 0, 0, 0, 0, 0, false, 2) || !AddObjectToTable(item)) {
            delete item;
            continue;
        }
        item->SetKind(2);
        item->SetLayer(k % 2);
        item->AddRuboutRegion(item->Layer()->WholeLayerRegion());
    }
    ComputeAllRubOuts(1, false);
}

// What an update did for its totals: the job's programs built and measured.
bool BuildAndMeasure(std::vector<InfoProgram>& programs) {
    MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
    ProgramSlots slots;
    BuildAllPrograms(builders, slots);
    return MeasureWrittenPrograms(slots, programs);
}

void BM_InfoTotalsRebuilt(benchmark::State& state) {
    if (!CorpusPresent()) return state.SkipWithError("corpus absent");
    bench::SetUpTools();
    const bench::RuboutToolList ruboutTools;
    LoadBoard(static_cast<int>(state.range(0)));
    std::vector<InfoProgram> programs;
    BuildAndMeasure(programs);  // the texts' measures known, as after the first update
    for (auto _ : state) {
        BuildAndMeasure(programs);
        benchmark::DoNotOptimize(programs.data());
    }
    state.counters["items"] = ObjectCount;
    state.counters["programs"] = static_cast<double>(programs.size());
    FreeObjectTable();
}
BENCHMARK(BM_InfoTotalsRebuilt)->Name("rebuilt_1x")->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_InfoTotalsRebuilt)->Name("rebuilt_4x")->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_InfoTotalsKept(benchmark::State& state) {
    if (!CorpusPresent()) return state.SkipWithError("corpus absent");
    bench::SetUpTools();
    const bench::RuboutToolList ruboutTools;
    LoadBoard(static_cast<int>(state.range(0)));
    const BoardViewState view;
    KeptByInputs<std::vector<InfoProgram>> kept;
    std::vector<InfoProgram> programs;
    kept.Get(ProgramInputsKey(view), BuildAndMeasure, programs);
    for (auto _ : state) {
        kept.Get(ProgramInputsKey(view), BuildAndMeasure, programs);
        benchmark::DoNotOptimize(programs.data());
    }
    if (kept.Computations() != 1) state.SkipWithError("an update without a change built the programs");
    state.counters["items"] = ObjectCount;
    FreeObjectTable();
}
BENCHMARK(BM_InfoTotalsKept)->Name("kept_1x")->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_InfoTotalsKept)->Name("kept_4x")->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    mivra::SetHeapForWorkerThreads();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* copies : {"1x", "4x"}) {
        const double rebuilt = reporter.Time(std::string("rebuilt_") + copies);  // microseconds
        const double kept = reporter.Time(std::string("kept_") + copies);
        if (rebuilt > 0 && kept > 0)
            std::printf("ratio info_totals_%s_board %.0f (rebuilt %.2f ms, kept %.1f us)\n", copies, rebuilt / kept,
                        rebuilt / 1000, kept);
    }
    return 0;
}
