// bench_nesting: the nesting count of the bitmap conversion (its levels)
// and the rub-out normalisation on about 10^3, 10^4 and 5 x 10^4 closed
// outlines: whole copies of one traced corpus board laid out as a square
// panel, so that every set is the same board scaled and the paths of all
// sets have the same sizes; against Clipper 6.4.2's PolyTree of the same
// paths.  Prints `ratio <case> <clipper time / our time>` and `growth
// <case> <exponent>` of our time (real and processor) from one size to the
// next, against the count of paths (the same exponent as against points).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/toolpath/RubOutPaths.h"
#include "app/writers/BitmapGerber.h"
#include "bench/RatioReporter.h"
#include "tests/writers/NestingReference.h"

namespace {

using MvVCalcBIB::Paths;

// `tiles` whole copies of a board's outlines in a square-ish panel, row by
// row, 50 dots apart.
Paths PanelOfBoards(const Paths& board, size_t tiles) {
    int32_t width = 0, height = 0;
    for (const auto& path : board)
        for (const auto& p : path) width = std::max(width, p.X), height = std::max(height, p.Y);
    const size_t columns = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(tiles))));
    Paths paths;
    paths.reserve(board.size() * tiles);
    for (size_t tile = 0; tile < tiles; ++tile) {
        const auto column = static_cast<int32_t>(tile % columns), row = static_cast<int32_t>(tile / columns);
        for (const auto& path : board) {
            MvVCalcBIB::Path moved = path;
            for (auto& p : moved) p.X += column * (width + 50), p.Y += row * (height + 50);
            paths.push_back(std::move(moved));
        }
    }
    return paths;
}

ClipperLib::PolyTree* ReferenceTree(const ClipperLib::Paths& paths) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    auto* tree = new ClipperLib::PolyTree;
    clipper.Execute(ClipperLib::ctUnion, *tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    return tree;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // A board of about a hundred outlines, so that even the smallest set
    // holds whole copies of it.
    const char* layer = "dan/top.gbx";
    const Paths board = mivra::test::TracedLayerPaths(std::string(MIVRA_CORPUS_DIR) + "/gerbv/example/" + layer);
    size_t boardPoints = 0;
    for (const auto& path : board) boardPoints += path.size();
    std::printf("traced %s paths %zu points %zu\n", layer, board.size(), boardPoints);
    if (board.empty()) {
        std::printf("the corpus is not present: nothing to measure\n");
        return 0;
    }
    const std::vector<size_t> sizes = {1000, 10000, 50000};
    std::vector<Paths> sets;
    std::vector<ClipperLib::Paths> references;
    std::vector<double> pathCounts;
    for (size_t n : sizes) {
        const size_t tiles = std::max<size_t>(1, (n + board.size() / 2) / board.size());
        sets.push_back(PanelOfBoards(board, tiles));
        references.push_back(mivra::test::ToReference(sets.back()));
        pathCounts.push_back(static_cast<double>(sets.back().size()));
        std::printf("set %zu boards %zu paths %zu points %zu\n", n, tiles, sets.back().size(), tiles * boardPoints);
    }
    std::vector<std::string> names;
    for (size_t k = 0; k < sizes.size(); ++k) {
        const std::string name = "paths_" + std::to_string(sizes[k]);
        names.push_back(name);
        const Paths& paths = sets[k];
        const ClipperLib::Paths& reference = references[k];
        benchmark::RegisterBenchmark((name + "/levels").c_str(), [&paths](benchmark::State& state) {
            std::vector<int32_t> levels;
            for (auto _ : state) benchmark::DoNotOptimize(BitmapGerberLevels(paths, levels));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/orient").c_str(), [&paths](benchmark::State& state) {
            for (auto _ : state) {
                Paths copy = paths;
                benchmark::DoNotOptimize(OrientNestedPaths(copy));
            }
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/clipper").c_str(), [&reference](benchmark::State& state) {
            for (auto _ : state) delete ReferenceTree(reference);
        })->Unit(benchmark::kMillisecond);
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (size_t k = 0; k < names.size(); ++k) {
        const double ours = reporter.Time(names[k] + "/levels"), clipper = reporter.Time(names[k] + "/clipper");
        if (ours > 0 && clipper > 0) std::printf("ratio %s %.3f\n", names[k].c_str(), clipper / ours);
        if (k == 0) continue;
        // Exponent e of time = c n^e between two sizes, and that of n log n.
        const double n0 = pathCounts[k - 1], n1 = pathCounts[k], step = std::log(n1 / n0);
        const double nLogN = std::log(n1 * std::log(n1) / (n0 * std::log(n0))) / step;
        const double real0 = reporter.Time(names[k - 1] + "/levels"), cpu0 = reporter.CpuTime(names[k - 1] + "/levels");
        const double cpu = reporter.CpuTime(names[k] + "/levels");
        if (real0 > 0 && ours > 0 && cpu0 > 0 && cpu > 0)
            std::printf("growth %s real %.2f cpu %.2f (N log N: %.2f)\n", names[k].c_str(), std::log(ours / real0) / step,
                        std::log(cpu / cpu0) / step, nLogN);
    }
    benchmark::Shutdown();
    return 0;
}
