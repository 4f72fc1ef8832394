// Tool-table snapshots as a project save or an undo step makes them: the
// drill tool list is written section by section into "~DrillTable.tbl"
// (twenty keys per drill size) and embedded; loading writes the file back
// and reads it key by key into a fresh list.  The work folder lies on the
// disk of the temporary folder, and every replacement of a file is flushed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/core/CNCProjectClass.h"
#include "app/core/Tarray.h"
#include "app/core/ToolTableSnapshots.h"
#include "tests/support/PlainToolHost.h"

namespace {

namespace fs = std::filesystem;

fs::path g_folder;

using BenchHost = mivra::test::PlainToolHost;

ToolRecord DrillTool(double diameter, int number) {
    ToolRecord tool{};
    tool.Diameter = diameter;
    tool.Operation = 4;
    tool.Type = 0x20000;
    tool.FeedRate = 20.0;
    tool.PlungeRate = 10.0;
    tool.speed = 30000.0;
    tool.Z = -0.07;
    tool.ToolID = number;
    tool.TypeID = -1;
    std::snprintf(tool.Comment, sizeof tool.Comment, "Drill %.4f in", diameter);
    return tool;
}

// Drill sizes from 0.2 mm up in steps of 0.001 in.
void FillDrills(BenchHost& host, int sizes) {
    char entry[kDrillToolEntrySize] = {};
    for (int i = 0; i < sizes; ++i) {
        double hole = 0.008 + 0.001 * i;
        ToolRecord tool = DrillTool(hole, i + 1);
        std::memcpy(entry + kDrillEntryHoleOffset, &hole, sizeof hole);
        std::memcpy(entry + kDrillEntryToolOffset, &tool, sizeof tool);
        host.drills->Put(entry, static_cast<uint64_t>(hole * 10000.0 + 0.5));
    }
}

void DrillSnapshot(benchmark::State& state) {
    const int sizes = static_cast<int>(state.range(0));
    const fs::path save = g_folder / ("save" + std::to_string(sizes));
    const fs::path load = g_folder / ("load" + std::to_string(sizes));
    fs::create_directories(save);
    fs::create_directories(load);
    BenchHost saver;
    FillDrills(saver, sizes);
    for (auto _ : state) {
        CNCProjectClass project;
        BenchHost loader;
        bool changed = false;
        CNCProjectClass nested;
        bool ok = EmbedDrillTable(project, save.c_str(), saver) &&
                  project.GetBlob(kDrillTableRecord, &nested.buffer, &nested.used) &&
                  ExtractDrillTable(nested, false, &changed, load.c_str(), loader);
        if (!ok || loader.drills->Count() != sizes) state.SkipWithError("snapshot round trip failed");
    }
}

void ToolSettingsSnapshot(benchmark::State& state) {
    const fs::path save = g_folder / "tools-save";
    const fs::path load = g_folder / "tools-load";
    fs::create_directories(save);
    fs::create_directories(load);
    BenchHost saver;
    for (int slot = 0; slot < 8; ++slot) {
        saver.job.slots.enabled[slot] = 1;
        saver.job.slots.tool[slot] = DrillTool(0.01 * (slot + 1), slot + 1);
    }
    for (auto _ : state) {
        CNCProjectClass project;
        BenchHost loader;
        CNCProjectClass nested;
        bool ok = EmbedToolSettings(project, save.c_str(), saver) &&
                  project.GetBlob(kToolSettingsRecord, &nested.buffer, &nested.used) &&
                  ExtractToolSettings(nested, false, load.c_str(), loader);
        if (!ok) state.SkipWithError("tool settings round trip failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/mivra-bench-settings-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    benchmark::RegisterBenchmark("DrillSnapshot", DrillSnapshot)
        ->Arg(20)
        ->Arg(500)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ToolSettingsSnapshot", ToolSettingsSnapshot)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_folder, ec);
    return 0;
}
