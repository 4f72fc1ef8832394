// bench_pnp: loading placement lists through the reader dispatch, as the
// layer import does:
//   csv_99999        a comma-separated list of 99,999 parts with units in
//                    its column words, read by the delimited reader
//   fixed_50000      a fixed-column list of 50,000 parts, aligned, with
//                    footprints and comments of two words
//   no_list_100000   100,000 lines that no reader takes: every reader reads
//                    every line as a header candidate
// The files are written once before the runs.  Target: each under 1 s.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/pnp/PickAndPlaceClass.h"

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("bench_pnp_" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = Folder() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

const std::string& CsvList() {
    static const std::string path = [] {
        std::string text = "Designator,Footprint,Mid X (mm),Mid Y (mm),Layer,Rotation,Comment\n";
        for (int i = 0; i < 99999; ++i) {
            char line[160];
            std::snprintf(line, sizeof line, "R%d,0805,%d.%04d,%d.%04d,%s,%d,10k 1%%\n", i, i % 300, i % 10000,
                          (i * 7) % 200, (i * 13) % 10000, i % 3 ? "Top" : "Bottom", (i % 4) * 90);
            text += line;
        }
        return Write("list.csv", text);
    }();
    return path;
}

const std::string& FixedList() {
    static const std::string path = [] {
        std::string text =
            "Units used: mm\nDesignator  Footprint       Mid X       Mid Y       TB  Rotation  Comment\n";
        for (int i = 0; i < 50000; ++i) {
            char line[200];
            std::snprintf(line, sizeof line, "%-11s %-15s %10.4f  %10.4f  %-2s %9d  %s\n",
                          ("C" + std::to_string(i)).c_str(), i % 2 ? "SOT 23" : "0805 SMD", (i % 3000) * 0.1,
                          (i % 2000) * -0.1, i % 3 ? "T" : "B", (i % 4) * 90, i % 5 ? "100n 50V" : "LM324");
            text += line;
        }
        return Write("list.txt", text);
    }();
    return path;
}

const std::string& NoList() {
    static const std::string path = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += "Part " + std::to_string(i) + ", a line of prose with a Value, a Side and no Rotation here\n";
        return Write("prose.txt", text);
    }();
    return path;
}

void Load(benchmark::State& state, const std::string& path, int expected) {
    for (auto _ : state) {
        TPickAndPlaceClass list(path.c_str(), 0, -1);
        const bool read = list.Load();
        if (read != (expected > 0) || list.Count() != expected) state.SkipWithError("the list did not read as written");
    }
}

void BM_Csv(benchmark::State& state) {
    Load(state, CsvList(), 99999);
}
void BM_Fixed(benchmark::State& state) {
    Load(state, FixedList(), 50000);
}
void BM_NoList(benchmark::State& state) {
    Load(state, NoList(), 0);
}

BENCHMARK(BM_Csv)->Name("csv_99999")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fixed)->Name("fixed_50000")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NoList)->Name("no_list_100000")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    fs::remove_all(Folder(), error);
    return 0;
}
