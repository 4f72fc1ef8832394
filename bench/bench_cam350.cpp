// bench_cam350: a CAM350 export of N MB (10,000 graphic blocks over four
// layers, tracks and flashes) read and written as layer files into a
// temporary folder.  The parse reads the text a bounded number of times, so
// the time per MB stays the same from 10 to 50 MB.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/importers/Cam350Export.h"

namespace {

constexpr int kBlocks = 10000;

std::string SyntheticExport(size_t megabytes) {
    const size_t target = megabytes << 20;
    std::string text =
        "*SETTINGS\r\nUNITS 12700000\r\n*END_SETTINGS\r\n*LAYERSWID4\r\n1 TOP\r\n2 BOTTOM\r\n3 MECH\r\n4 SILK\r\n"
        "*END_LAYERS\r\n*APERTURES2\r\n10 Round d:127000\r\n11 Rectangle Sq w:254000 h:127000 a:30\r\n"
        "*END_APERTURES\r\n";
    const size_t perBlock = (target - text.size()) / kBlocks;
    unsigned seed = 1;
    for (int block = 0; block < kBlocks; ++block) {
        const size_t start = text.size();
        text += "*GRAPHIC\r\nLAYER " + std::to_string(block % 4) + "\r\nAPERID " + std::to_string(block % 2) + "\r\n";
        while (text.size() - start + 40 < perBlock) {
            seed = seed * 1103515245u + 12345u;
            const unsigned x = seed % 25400000u, y = (seed >> 8) % 25400000u;
            if (seed & 0x10000)
                text += "LINE 2 " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 254000) +
                        " " + std::to_string(y) + "\r\n";
            else
                text += "LINE 2 " + std::to_string(x) + " " + std::to_string(y) + "\r\n " + std::to_string(x) + " " +
                        std::to_string(y) + "\r\n";
        }
        text += "*END_GRAPHIC\r\n";
    }
    return text;
}

void BM_Cam350Parse(benchmark::State& state) {
    const std::string text = SyntheticExport(static_cast<size_t>(state.range(0)));
    char pattern[] = "/tmp/mivra-bench-cam350-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern;
    for (auto _ : state) {
        Cam350Export parse;
        if (!parse.ParseText(text, folder)) state.SkipWithError("the export did not read");
        benchmark::DoNotOptimize(parse.LayerCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_Cam350Parse)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
