// bench_nesting: the nesting count of the bitmap conversion (its levels)
// and the rub-out normalisation on 10^3, 10^4 and 5 x 10^4 closed outlines
// traced from corpus copper layers (tiled side by side to the count),
// against Clipper 6.4.2's PolyTree of the same paths.  Prints `ratio
// <case> <clipper time / our time>` and `growth <case> <exponent>` of our
// time from one size to the next, against the count of paths and of points.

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

// Traced outlines of a few corpus layers, repeated in a row of tiles until
// there are `count`.
Paths TiledBoardPaths(const Paths& board, size_t count) {
    int32_t width = 0;
    for (const auto& path : board)
        for (const auto& p : path) width = std::max(width, p.X);
    Paths paths;
    for (int32_t tile = 0; paths.size() < count; ++tile) {
        for (const auto& path : board) {
            if (paths.size() == count) break;
            MvVCalcBIB::Path moved = path;
            for (auto& p : moved) p.X += tile * (width + 50);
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
    Paths board;
    for (const char* layer : {"protel-pnp/SE_SG_IF_V2.GTL", "dan/top.gbx", "eaglecad1/top-cop.gbx"}) {
        const Paths traced = mivra::test::TracedLayerPaths(std::string(MIVRA_CORPUS_DIR) + "/gerbv/example/" + layer);
        board.insert(board.end(), traced.begin(), traced.end());
        std::printf("traced %s paths %zu\n", layer, traced.size());
    }
    if (board.empty()) {
        std::printf("the corpus is not present: nothing to measure\n");
        return 0;
    }
    const std::vector<size_t> sizes = {1000, 10000, 50000};
    std::vector<Paths> sets;
    std::vector<ClipperLib::Paths> references;
    // The sets are different stretches of the boards, so their paths differ
    // in size: growth is also given against the points of each set.
    std::vector<double> pointCounts;
    for (size_t n : sizes) {
        sets.push_back(TiledBoardPaths(board, n));
        references.push_back(mivra::test::ToReference(sets.back()));
        size_t points = 0;
        for (const auto& path : sets.back()) points += path.size();
        pointCounts.push_back(static_cast<double>(points));
        std::printf("set %zu paths %zu points\n", n, points);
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
        if (k > 0) {
            const double before = reporter.Time(names[k - 1] + "/levels");
            if (before > 0 && ours > 0)
                std::printf(
                    "growth %s %.2f (N log N: %.2f)\n", names[k].c_str(),
                    std::log(ours / before) / std::log(double(sizes[k]) / sizes[k - 1]),
                    std::log(sizes[k] * std::log(double(sizes[k])) / (sizes[k - 1] * std::log(double(sizes[k - 1])))) /
                        std::log(double(sizes[k]) / sizes[k - 1]));
            const double pointRatio = pointCounts[k] / pointCounts[k - 1];
            if (before > 0 && ours > 0 && pointRatio > 1)
                std::printf("growth-per-point %s %.2f (N log N: %.2f)\n", names[k].c_str(),
                            std::log(ours / before) / std::log(pointRatio),
                            std::log(pointRatio * std::log(pointCounts[k]) / std::log(pointCounts[k - 1])) /
                                std::log(pointRatio));
        }
    }
    benchmark::Shutdown();
    return 0;
}
