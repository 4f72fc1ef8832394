// Project save and load with an embedded 50 MB Gerber file: the container
// compresses the file into a nested record and the result is written to
// disk (without a flush to the disk, as gzip writes); loading reads the file
// back whole, opens the nested record and inflates it.
// The project file of ten embedded corpus layers goes through the program's
// own writer and reader: the save embeds the ten source files and writes the
// items; the load extracts them and loads the ten layers again (rendered at
// 1,000 dpi, no isolation tool, so no tool paths are computed).
// gzip -1 and gzip -d on the same bytes are the reference; for each case a
// line "ratio <case> <gzip time / our time>" follows the table.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/core/FileHandles.h"
#include "app/core/JobToolWidths.h"
#include "app/core/TrackedHeap.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/ProjectFile.h"
#include "bench/CorpusGerberFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kGerberBytes = 50u * 1000u * 1000u;
constexpr uint32_t kEmbeddedFileRecord = 0x40000007;
constexpr uint32_t kSourcePathRecord = 0x20000001;
constexpr uint32_t kFileContentsRecord = 0x30000001;

fs::path g_folder;
std::string g_gerber;
std::map<std::string, double> g_seconds;  // mean seconds per case

// A copper layer as a CAM program writes it: apertures, then many short
// draws and flashes with coordinates that wander like real traces.
std::string MakeGerber(size_t bytes) {
    std::string text = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.254000*%\n%ADD11R,1.500000X0.900000*%\n%LPD*%\n";
    uint32_t state = 12345;
    auto next = [&](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    long x = 10000000, y = 20000000;
    char line[64];
    while (text.size() < bytes) {
        text += next(20) == 0 ? "D11*\n" : "D10*\n";
        std::snprintf(line, sizeof line, "X%ldY%ldD02*\n", x, y);
        text += line;
        for (int i = 0, n = 2 + int(next(12)); i < n; ++i) {
            x += long(next(2000000)) - 1000000;
            y += long(next(2000000)) - 1000000;
            std::snprintf(line, sizeof line, "X%ldY%ldD0%d*\n", x, y, next(10) == 0 ? 3 : 1);
            text += line;
        }
    }
    text.resize(bytes);
    return text;
}

void WriteFile(const fs::path& path, const char* data, size_t count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, std::streamsize(count));
}

void Record(benchmark::State& state, const std::string& name, double seconds, size_t bytes) {
    g_seconds[name] = seconds / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The project file: one embedded file record holding the Gerber text.
// Its size over the text's size.
double SaveProjectFile() {
    CNCProjectClass nested;
    nested.AddString(kSourcePathRecord, "/boards/demo/copper_top.gbr");
    nested.AddCompressed(kFileContentsRecord, g_gerber.data(), int(g_gerber.size()));
    CNCProjectClass project;
    project.AddBlob(kEmbeddedFileRecord, nested.buffer, nested.used);
    WriteFile(g_folder / "board.MVJ", project.buffer, size_t(project.used));
    return double(project.used) / double(g_gerber.size());
}

void SaveProject(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        state.counters["ratio_to_input"] = SaveProjectFile();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "save", seconds, g_gerber.size());
}

void LoadProject(benchmark::State& state) {
    const fs::path source = g_folder / "board.MVJ";
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CNCProjectClass project;  // adopts the file whole, as the project reader does
        CNCProjectClass nested;
        char* contents = nullptr;
        int count = 0;
        bool ok = ReadWholeFile(source.c_str(), &project.buffer, &project.used) &&
                  project.GetBlob(kEmbeddedFileRecord, &nested.buffer, &nested.used) &&
                  nested.GetCompressed(kFileContentsRecord, &contents, &count);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok || size_t(count) != g_gerber.size()) state.SkipWithError("load failed");
        TrackedFree(&contents);
    }
    Record(state, "load", seconds, g_gerber.size());
}

// Ten corpus layers of at most 1 MB each, largest first, loaded as items;
// their bytes, one after the other, in `joined`.
bool OpenTenCorpusLayers(std::string& joined) {
    SetJobInsulationTools({});  // T1 alone
    ClearObjectTable();
    for (const fs::path& path : bench::CorpusGerberFilesLargestFirst(fs::path(MIVRA_CORPUS_DIR) / "gerbv")) {
        if (ObjectCount == 10) break;
        if (fs::file_size(path) > 1000u * 1000u) continue;
        auto* item = new CNCObj;
        if (!AddObjectToTable(item)) return false;
        if (!item->LoadGerber(path.string(), 0, 0, 0, 0, 0, false, LayerKind::kCopper)) {
            DeleteObjectAt(ObjectCount - 1, false);
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        joined.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return ObjectCount == 10;
}

size_t g_layerBytes = 0;

void SaveTenLayerProject(benchmark::State& state) {
    const std::string path = (g_folder / "ten.MVJ").string();
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (WriteProjectFile(path, false, ProjectSettings{}, nullptr) != ProjectWriteResult::Written)
            state.SkipWithError("save failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio_to_input"] = double(fs::file_size(path)) / double(g_layerBytes);
    Record(state, "save10", seconds, g_layerBytes);
}

void LoadTenLayerProject(benchmark::State& state) {
    const std::string path = (g_folder / "ten.MVJ").string();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FreeObjectTable();
        ClearObjectTable();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        const ProjectLoad load = ReadProjectRecords(path, false, ProjectSettings{}, nullptr, g_folder.string());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!load.succeeded || ObjectCount != 10) state.SkipWithError("load failed");
    }
    Record(state, "load10", seconds, g_layerBytes);
}

bool RunShell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Times one gzip run over the files of the bench folder per iteration.
void RunGzip(benchmark::State& state, const std::string& name, const std::string& arguments, size_t bytes) {
    const std::string command = "cd '" + g_folder.string() + "' && gzip " + arguments;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!RunShell(command)) state.SkipWithError(("gzip " + arguments + " failed").c_str());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, name, seconds, bytes);
}

void GzipCompress(benchmark::State& state) {
    RunGzip(state, "gzip -1", "-1 -n -c copper.gbr > copper.gbr.gz", g_gerber.size());
}

void GzipDecompress(benchmark::State& state) {
    RunGzip(state, "gzip -d", "-d -c copper.gbr.gz > copper.out", g_gerber.size());
}

void GzipCompressLayers(benchmark::State& state) {
    RunGzip(state, "gzip -1 layers", "-1 -n -c layers.gbr > layers.gbr.gz", g_layerBytes);
}

void GzipDecompressLayers(benchmark::State& state) {
    RunGzip(state, "gzip -d layers", "-d -c layers.gbr.gz > layers.out", g_layerBytes);
}

void PrintRatio(const char* name, const std::string& ours, const std::string& reference) {
    if (!g_seconds.count(ours) || !g_seconds.count(reference) || g_seconds[ours] <= 0) return;
    std::printf("ratio %s %.3f\n", name, g_seconds[reference] / g_seconds[ours]);
}

// Three timed runs per case, in milliseconds of wall time.
void Register(const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/mivra-bench-project-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    g_gerber = MakeGerber(kGerberBytes);
    WriteFile(g_folder / "copper.gbr", g_gerber.data(), g_gerber.size());
    SaveProjectFile();  // what the load reads, also when only the load runs
    const bool haveGzip = RunShell("command -v gzip >/dev/null 2>&1") &&
                          RunShell("cd '" + g_folder.string() + "' && gzip -1 -n -c copper.gbr > copper.gbr.gz");

    Register("ProjectSave/50MB", SaveProject);
    Register("ProjectLoad/50MB", LoadProject);
    if (haveGzip) {
        Register("Gzip1/50MB", GzipCompress);
        Register("GzipD/50MB", GzipDecompress);
    }
    std::string layers;
    const bool haveLayers = OpenTenCorpusLayers(layers);
    if (haveLayers) {
        g_layerBytes = layers.size();
        WriteFile(g_folder / "layers.gbr", layers.data(), layers.size());
        RunShell("cd '" + g_folder.string() + "' && gzip -1 -n -c layers.gbr > layers.gbr.gz");
        Register("ProjectFileSave/10layers", SaveTenLayerProject);
        Register("ProjectFileLoad/10layers", LoadTenLayerProject);
        if (haveGzip) {
            Register("Gzip1/10layers", GzipCompressLayers);
            Register("GzipD/10layers", GzipDecompressLayers);
        }
    } else {
        std::printf("the corpus is absent: no ten-layer project cases\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeObjectTable();

    if (haveGzip) {
        PrintRatio("save", "save", "gzip -1");
        PrintRatio("load", "load", "gzip -d");
        PrintRatio("save_10_layers", "save10", "gzip -1 layers");
        PrintRatio("load_10_layers", "load10", "gzip -d layers");
    } else {
        std::printf("gzip is not installed: no reference ratios\n");
    }
    std::error_code ec;
    fs::remove_all(g_folder, ec);
    return 0;
}
