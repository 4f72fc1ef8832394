// bench_info_box: what one update of the information box costs outside CNC
// mode for its totals, on the densest corpus board (hellboard: front copper
// on top, back copper on the bottom, three insulation tools, rub-out
// everywhere), once and as a panel of four copies:
//   rebuilt_<n>x  every program of the job built and measured, as each
//                 update did before the measures were kept
//   kept_<n>x     the inputs of the programs gathered and compared with
//                 the kept ones, as an update without a change does now
//   tools_rebuilt_<n>x  the set's tool table the box numbers its tools by
//                 (insulation, rub-out and drill sizes, the board's plated
//                 holes on every copy) worked out by the job's builders, as
//                 each update did before the table was kept
//   tools_kept_<n>x     the table kept with the same inputs
// and "ratio info_totals_<n>x_board <rebuilt / kept>", "ratio
// info_tools_<n>x_board <rebuilt / kept>".

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/HeapSettings.h"
#include "app/core/KeptByInputs.h"
#include "app/core/LayerKind.h"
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
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DrillData.h"
#include "app/writers/DrillProgramBuilder.h"
#include "app/writers/ProgramAssembly.h"
#include "bench/BoardTools.h"
#include "bench/RatioReporter.h"

namespace {

const std::filesystem::path kCorpus = MIVRA_CORPUS_DIR;
const char* const kBoard[] = {"gerbv/example/hellboard/hellboard.front.gbr",
                              "gerbv/example/hellboard/hellboard.back.gbr"};
const char* const kHoles = "gerbv/example/hellboard/hellboard.plated-drill.cnc";

bool CorpusPresent() {
    for (const char* layer : kBoard)
        if (!std::filesystem::is_regular_file(kCorpus / layer)) return false;
    return std::filesystem::is_regular_file(kCorpus / kHoles);
}

// The board's two copper layers `copies` times, their tool paths and
// rub-out computed.
void LoadBoard(int copies) {
    FreeObjectTable();
    for (int k = 0; k < 2 * copies; ++k) {
        auto* item = new CNCObj;
        LoadGeneration.fetch_add(1);
        if (!item->LoadGerber((kCorpus / kBoard[k % 2]).string(), 0, 0, 0, 0, 0, false, LayerKind::kCopper) ||
            !AddObjectToTable(item)) {
            delete item;
            continue;
        }
        item->SetKind(LayerKind::kCopper);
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

// The board's holes on every copy's front copper, as the window hands the
// drill items to the builders.
struct CopyHoles {
    std::vector<std::unique_ptr<TDrill>> drills;
    std::vector<DrillJobLayer> layers;

    CopyHoles() {
        for (int i = 0; i < ObjectCount; i += 2) {
            auto drill = std::make_unique<TDrill>((kCorpus / kHoles).string().c_str(), 0);
            if (!drill->ReadLenient()) continue;
            layers.push_back({ObjectTable[i]->Layer()->CopperLayer(), drill.get(), 0, true});
            drills.push_back(std::move(drill));
        }
    }
};

std::vector<ToolRecord> SetToolsOf(const std::vector<DrillJobLayer>& holes) {
    MillingJobBuilders builders([&holes] { return holes; }, {});
    return builders.SetTools();
}

void BM_ShownToolsRebuilt(benchmark::State& state) {
    if (!CorpusPresent()) return state.SkipWithError("corpus absent");
    bench::SetUpTools();
    const bench::RuboutToolList ruboutTools;
    LoadBoard(static_cast<int>(state.range(0)));
    const CopyHoles holes;
    size_t tools = 0;
    for (auto _ : state) {
        const std::vector<ToolRecord> set = SetToolsOf(holes.layers);
        const SetToolScope numbers(set);
        tools = set.size();
        benchmark::DoNotOptimize(tools);
    }
    state.counters["set_tools"] = static_cast<double>(tools);
    FreeObjectTable();
}
BENCHMARK(BM_ShownToolsRebuilt)->Name("tools_rebuilt_1x")->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ShownToolsRebuilt)->Name("tools_rebuilt_4x")->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ShownToolsKept(benchmark::State& state) {
    if (!CorpusPresent()) return state.SkipWithError("corpus absent");
    bench::SetUpTools();
    const bench::RuboutToolList ruboutTools;
    LoadBoard(static_cast<int>(state.range(0)));
    const CopyHoles holes;
    const BoardViewState view;
    KeptByInputs<std::vector<ToolRecord>> kept;
    const auto make = [&holes](std::vector<ToolRecord>& tools) {
        tools = SetToolsOf(holes.layers);
        return true;
    };
    std::vector<ToolRecord> tools;
    for (auto _ : state) {
        kept.Get(ProgramInputsKey(view), make, tools);
        const SetToolScope numbers(tools);
        benchmark::DoNotOptimize(tools.data());
    }
    if (kept.Computations() != 1) state.SkipWithError("an update without a change worked out the tools");
    FreeObjectTable();
}
BENCHMARK(BM_ShownToolsKept)->Name("tools_kept_1x")->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ShownToolsKept)->Name("tools_kept_4x")->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
        const double toolsRebuilt = reporter.Time(std::string("tools_rebuilt_") + copies);
        const double toolsKept = reporter.Time(std::string("tools_kept_") + copies);
        if (toolsRebuilt > 0 && toolsKept > 0)
            std::printf("ratio info_tools_%s_board %.0f (rebuilt %.1f us, kept %.1f us)\n", copies,
                        toolsRebuilt / toolsKept, toolsRebuilt, toolsKept);
    }
    return 0;
}
