// bench_programs: the job's programs on the densest corpus board (hellboard:
// front copper on top, back copper on the bottom, three insulation tools,
// rub-out everywhere).  BuildAllPrograms is timed with the tool paths
// computed beforehand (time and MB/s of program text); the object-job batch
// that computes the paths of the board's four layers, and of three copies of
// them (twelve items, enough to keep eight workers busy), is timed on 1, 2,
// 4 and 8 workers, with the speedup over one worker and the batch's peak
// resident memory printed as "speedup batch<items>_<n>workers <s>
// peak-rss-mib <m>".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/HeapSettings.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/joblayer/RubOutTools.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ItemThreads.h"
#include "app/objects/MillingPrograms.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/ToolNames.h"
#include "app/writers/WriterGlobals.h"
#include "bench/BoardTools.h"
#include "bench/PeakMemory.h"

namespace {

const std::filesystem::path kCorpus = MIVRA_CORPUS_DIR;
const char* const kBoard[] = {
    "gerbv/example/hellboard/hellboard.front.gbr", "gerbv/example/hellboard/hellboard.back.gbr",
    "gerbv/example/hellboard/hellboard.group1.gbr", "gerbv/example/hellboard/hellboard.group2.gbr"};

bool CorpusPresent() {
    for (const char* layer : kBoard)
        if (!std::filesystem::is_regular_file(kCorpus / layer)) return false;
    return true;
}

// The board's layers as items, each `copies` times: front on top, the
// others on the bottom; with `hold` only their copper is built, the tool
// paths wait for a batch.
void LoadBoard(bool hold, size_t layers, int copies = 1) {
    FreeObjectTable();
    HoldNewLayers = hold;
    for (size_t k = 0; k < layers * static_cast<size_t>(copies); ++k) {
        const size_t i = k % layers;
        auto* item = new CNCObj;
        LoadGeneration.fetch_add(1);
        if (!item->LoadGerber((kCorpus / kBoard[i]).string(), 0, 0, 0, 0, 0, false, LayerKind::kCopper) ||
            !AddObjectToTable(item)) {
            delete item;
            continue;
        }
        item->SetKind(LayerKind::kCopper);
        item->SetLayer(i == 0 ? 0 : 1);
    }
    HoldNewLayers = false;
}

void BM_BuildAllPrograms(benchmark::State& state) {
    if (!CorpusPresent()) {
        state.SkipWithError("corpus absent");
        return;
    }
    bench::SetUpTools();
    LoadBoard(false, 2);
    for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->AddRuboutRegion(ObjectTable[i]->Layer()->WholeLayerRegion());
    ComputeAllRubOuts(1, false);
    const bench::RuboutToolList ruboutTools;
    size_t bytes = 0;
    for (auto _ : state) {
        MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
        ProgramSlots slots;
        BuildAllPrograms(builders, slots);
        bytes = 0;
        for (const ProcessListEntry& entry : MakeProcessList(slots, false)) bytes += slots.Text(entry.code)->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["program_MB"] = static_cast<double>(bytes) / 1e6;
    FreeObjectTable();
}
// The rate is of wall time: the programs are built on one thread, and a
// wait (a lock, a page fault) counts against them.
BENCHMARK(BM_BuildAllPrograms)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Seconds and peak resident memory (MiB) per batch by item count and worker count.
std::map<int, std::map<int, double>> batchSeconds;
std::map<int, std::map<int, double>> batchPeak;

void BM_ObjectJobBatch(benchmark::State& state) {
    if (!CorpusPresent()) {
        state.SkipWithError("corpus absent");
        return;
    }
    const int workers = static_cast<int>(state.range(0));
    const int copies = static_cast<int>(state.range(1));
    bench::ResetPeakMemory();
    bench::SetUpTools();
    SetThreadSetting(workers);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoadBoard(true, 4, copies);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ComputeAllObjects(false);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    batchSeconds[ObjectCount][workers] = total / static_cast<double>(state.iterations());
    batchPeak[ObjectCount][workers] = bench::PeakMemoryMiB();
    state.counters["workers"] = workers;
    state.counters["items"] = ObjectCount;
    state.counters["peak_rss_mib"] = batchPeak[ObjectCount][workers];
    FreeObjectTable();
}
BENCHMARK(BM_ObjectJobBatch)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 3}})
    ->ArgNames({"workers", "copies"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The heap as the programs that run these computations set it.
    mivra::SetHeapForWorkerThreads();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [items, byWorkers] : batchSeconds)
        if (byWorkers.count(1))
            for (const auto& [workers, seconds] : byWorkers)
                std::printf("speedup batch%d_%dworkers %.2f peak-rss-mib %.1f\n", items, workers,
                            byWorkers[1] / seconds, batchPeak[items][workers]);
    std::printf("peak-memory-mib %.1f\n", bench::ProcessPeakMemoryMiB());
    return 0;
}
