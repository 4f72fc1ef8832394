// bench_dxf: load and join DXF drawings of growing size (best of three).
// Prints one line a case: "NAME seconds S entities E", then "growth" of the 50k chain over
// the 10k one (N log N gives about 5.9), and "ratio NAME R" of ezdxf's load
// time over ours when ezdxf is installed; then 20k, 40k and 80k identical
// lines with their growth (N log N about 4.5), and nested insertions of 10,
// 20, 26 and 40 (10^4 .. 40^4 lines; beyond the bound refused, with peak
// memory); then per crafted file of
// tests/data/dxf whose counts claim far more than it holds
// "NAME seconds S peak-MiB M refused R" (its load and the peak memory it
// took); then block insertions of arrays and of blocks that insert
// themselves, "NAME bytes B seconds S peak-MiB M entities E" with the
// refusal, if any.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/importers/DxfDrawing.h"
#include "bench/PeakMemory.h"
#include "tests/importers/DxfTestText.h"

namespace {

std::string Header() { return "0\nSECTION\n2\nENTITIES\n"; }
std::string Footer() { return "0\nENDSEC\n0\nEOF\n"; }
std::string Line(double x1, double y1, double x2, double y2) {
    char text[200];
    std::snprintf(text, sizeof text, "0\nLINE\n8\n0\n10\n%.6f\n20\n%.6f\n30\n0\n11\n%.6f\n21\n%.6f\n31\n0\n", x1, y1, x2,
                  y2);
    return text;
}

std::string Chain(int segments) {
    std::string text = Header();
    for (int i = 0; i < segments; ++i) {
        const double x = i % 200, y = i / 200;
        text += Line(x, y * 2 + (i % 2), x + 1, y * 2 + ((i + 1) % 2));
    }
    return text + Footer();
}

std::string Contours(int count) {
    std::string text = Header();
    for (int i = 0; i < count; ++i) {
        const double x = (i % 100) * 3, y = (i / 100) * 3;
        // ezdxf insists on the subclass markers of a polyline.
        text += "0\nLWPOLYLINE\n100\nAcDbEntity\n8\n0\n100\nAcDbPolyline\n90\n4\n70\n1\n";
        char points[200];
        std::snprintf(points, sizeof points, "10\n%g\n20\n%g\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n", x, y,
                      x + 2, y, x + 2, y + 2, x, y + 2);
        text += points;
    }
    return text + Footer();
}

// The best of three loads and joins (the machine may be shared).
double LoadSeconds(const std::string& path, size_t& entities) {
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        auto model = LoadDxfFile(path);
        model->PrepareEntities();
        entities = model->entities.size();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

double EzdxfSeconds(const std::string& path) {
    const std::string command = "/usr/bin/python3 -c \"import time,ezdxf; t=time.perf_counter(); ezdxf.readfile('" +
                                path + "'); print(time.perf_counter()-t)\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    double seconds = 0;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
    pclose(pipe);
    return seconds;
}

// Blocks C1 .. Cn, each inserting the one before once (C0 a line), and an
// array of 1000 x 1000 copies of Cn: a million lines, a billion copies to
// walk.
std::string ChainUnderArray(int levels) {
    DxfTestText text;
    text.Layer("A").BeginBlock("C0").Line(0, 0, 1, 0).EndBlock();
    for (int k = 1; k <= levels; ++k)
        text.BeginBlock("C" + std::to_string(k)).Insert("C" + std::to_string(k - 1), 0, 0).EndBlock();
    return text.InsertArray("C" + std::to_string(levels), 0, 0, 0, 1000, 1000, 2, 2).Text();
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / "bench_dxf";
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {{"chain_1k", Chain(1000)},
                 {"chain_10k", Chain(10000)},
                 {"chain_50k", Chain(50000)},
                 {"contours_10k", Contours(10000)}};
    double seconds10k = 0, seconds50k = 0;
    for (const Case& c : cases) {
        const std::string path = (folder / (std::string(c.name) + ".dxf")).string();
        std::ofstream(path, std::ios::binary) << c.text;
        size_t entities = 0;
        const double ours = LoadSeconds(path, entities);
        std::printf("%s seconds %.4f entities %zu\n", c.name, ours, entities);
        if (std::string(c.name) == "chain_10k") seconds10k = ours;
        if (std::string(c.name) == "chain_50k") seconds50k = ours;
        const double theirs = EzdxfSeconds(path);
        if (theirs > 0) std::printf("ratio %s %.2f\n", c.name, theirs / ours);
    }
    if (seconds10k > 0) std::printf("growth chain_50k/chain_10k %.2f\n", seconds50k / seconds10k);
    // Identical pieces drawn over one another, and nested insertions of a
    // block of one line (count^4 lines): loaded and joined, or refused.
    double identical20k = 0, identical80k = 0;
    for (int count : {20000, 40000, 80000}) {
        const std::string path = (folder / "identical.dxf").string();
        std::ofstream(path, std::ios::binary) << IdenticalLinesDxf(count);
        size_t entities = 0;
        const double seconds = LoadSeconds(path, entities);
        std::printf("identical_%dk seconds %.4f entities %zu\n", count / 1000, seconds, entities);
        if (count == 20000) identical20k = seconds;
        if (count == 80000) identical80k = seconds;
    }
    if (identical20k > 0) std::printf("growth identical_80k/identical_20k %.2f\n", identical80k / identical20k);
    for (int count : {10, 20, 26, 40}) {
        const std::string path = (folder / "nested.dxf").string();
        std::ofstream(path, std::ios::binary) << NestedInsertsDxf(count, 4);
        bench::ResetPeakMemory();
        const double before = bench::PeakMemoryMiB();
        size_t entities = 0;
        const double seconds = LoadSeconds(path, entities);
        auto model = LoadDxfFile(path);
        std::printf("nested_%d seconds %.4f peak-MiB %.1f entities %zu%s%s\n", count, seconds,
                    bench::PeakMemoryMiB() - before, entities,
                    model->refusal.empty() ? "" : " refused: ", model->refusal.c_str());
    }
    for (const char* name : {"leader_50m_vertices", "lwpolyline_two_vertex_counts", "spline_two_knot_counts"}) {
        const std::string path = std::string(MIVRA_DXF_DATA_DIR) + "/" + name + ".dxf";
        bench::ResetPeakMemory();
        const double before = bench::PeakMemoryMiB();
        size_t entities = 0;
        const auto start = std::chrono::steady_clock::now();
        auto model = LoadDxfFile(path);
        if (!model) {
            std::printf("%s missing\n", name);
            continue;
        }
        model->PrepareEntities();
        entities = model->entities.size();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s seconds %.6f peak-MiB %.1f entities %zu refused %zu\n", name, seconds,
                    bench::PeakMemoryMiB() - before, entities, model->refusedEntities.size());
    }
    // Block insertions counted before they are built: arrays of a block of
    // one line of a million copies (read) and one column more (refused),
    // the array of 2^31 - 1 squared, blocks inserting themselves or each
    // other through an array of a million, and nested arrays.
    auto line = [] { return DxfTestText().Layer("A").BeginBlock("L").Line(0, 0, 1, 0).EndBlock(); };
    const struct {
        const char* name;
        std::string text;
    } insertions[] = {
        {"array_1000x1000", line().InsertArray("L", 0, 0, 0, 1000, 1000, 2, 3).Text()},
        {"array_1001x1000", line().InsertArray("L", 0, 0, 0, 1001, 1000, 2, 3).Text()},
        {"array_2147483647x2147483647", line().InsertArray("L", 0, 0, 0, 2147483647, 2147483647, 1e-3, 1e-3).Text()},
        {"self_insert", line()
                            .BeginBlock("S")
                            .Insert("L", 0, 0)
                            .InsertArray("S", 0, 0, 0, 1000, 1000, 1, 1)
                            .EndBlock()
                            .Insert("S", 0, 0)
                            .Text()},
        {"mutual_insert", line()
                              .BeginBlock("P")
                              .Insert("Q", 0, 0)
                              .EndBlock()
                              .BeginBlock("Q")
                              .Insert("L", 0, 0)
                              .InsertArray("P", 0, 0, 0, 1000, 1000, 1, 1)
                              .EndBlock()
                              .Insert("P", 0, 0)
                              .Text()},
        {"nested_arrays_100x100_of_10x10", line()
                                               .BeginBlock("G")
                                               .InsertArray("L", 0, 0, 30, 10, 10, 2, 2)
                                               .EndBlock()
                                               .InsertArray("G", 0, 0, 0, 100, 100, 25, 25)
                                               .Text()},
        {"chain_of_1000_under_an_array_of_1000x1000", ChainUnderArray(1000)},
    };
    for (const auto& c : insertions) {
        const std::string path = (folder / "insertions.dxf").string();
        std::ofstream(path, std::ios::binary) << c.text;
        bench::ResetPeakMemory();
        const double before = bench::PeakMemoryMiB();
        const auto start = std::chrono::steady_clock::now();
        auto model = LoadDxfFile(path);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s bytes %zu seconds %.4f peak-MiB %.1f entities %zu%s%s\n", c.name, c.text.size(), seconds,
                    bench::PeakMemoryMiB() - before, model->entities.size(),
                    model->refusal.empty() ? "" : " refused: ", model->refusal.c_str());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
