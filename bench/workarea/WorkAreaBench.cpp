// The work-area point test and the fiducial correction, the two tests the
// writers run for every coordinate of a job.  After the timings:
// "ratio <case> <Clipper time / our time>" for the point tests, where
// Clipper 6.4.2 tests the same integer points against the same outlines in
// a plain loop (no box test), and "check <case> inside ours N clipper M".

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <polyclipping/clipper.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/writers/WorkAreaSelection.h"
#include "bench/RatioReporter.h"

namespace {

// Shared by the point sets and the loops over them; the names containing 1M rely on this value.
constexpr int kPoints = 1000000;

// Two parallel arrays: x[i] and y[i] make one point, and both hold kPoints values.
struct Points {
    std::vector<double> x, y;
};

// Each caller passes a fixed seed, so its points repeat from run to run and timings stay
// comparable. Both coordinates are drawn from the same range, which makes the area a square.
Points RandomPoints(double lo, double hi, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(lo, hi);
    Points p;
    p.x.resize(kPoints), p.y.resize(kPoints);
    for (int i = 0; i < kPoints; ++i) p.x[i] = place(random), p.y[i] = place(random);
    return p;
}

// 128 rectangles of a 16 x 8 grid, each 0.6 in of a 1 in pitch.
void AddGridRectangles(TCNCSelect& select) {
    // Fills the selection to its limit. Rectangle 37 falls in column 5, row 2, and covers (5, 2)
    // to (5.6, 2.6).
    for (int i = 0; i < TCNCSelect::kMaxRectangles; ++i) {
        const double x = (i % 16) * 1.0, y = (i / 16) * 1.0;
        select.AddRect(x, y, x + 0.6, y + 0.6);
    }
}

// A wavy ring of 10,000 vertices about (80, 80) as a mechanical region
// (clockwise, no tool radius); its vertices lie far enough apart (0.05 in)
// to outlast the region's cleaning.
TCNCSelect::MechanicalContour Star() {
    TCNCSelect::MechanicalContour c;
    for (int i = 0; i < 10000; ++i) {
        // The negative angle makes the ring clockwise. The sine adds 50 waves, so the radius runs
        // between 67 and 73 in and the ring spans about 7 to 153 in on each axis.
        const double a = -2 * M_PI * i / 10000, r = 70 + 3 * std::sin(50 * a);
        c.path.emplace_back(static_cast<int32_t>((80 + r * std::cos(a)) * 25400),
                            static_cast<int32_t>((80 + r * std::sin(a)) * 25400));
    }
    return c;
}

// Copies the integer coordinates without scaling, so Clipper sees exactly the vertices of our
// outlines.
ClipperLib::Paths ToClipper(const MvVCalcBIB::Paths& paths) {
    ClipperLib::Paths out;
    for (const auto& path : paths) {
        ClipperLib::Path p;
        for (const auto& q : path) p.emplace_back(q.X, q.Y);
        out.push_back(p);
    }
    return out;
}

// Returns the count so that the same loop serves both the printed check and the timing, and so
// that the results are used.
int OursInside(const TCNCSelect& select, const Points& p) {
    int inside = 0;
    for (int i = 0; i < kPoints; ++i) inside += select.Contains(p.x[i], p.y[i]);
    return inside;
}

int ClipperInside(const ClipperLib::Paths& outlines, double scale, const Points& p) {
    int inside = 0;
    for (int i = 0; i < kPoints; ++i) {
        // Brings the point to the outlines' integer grid, rounding halves upwards: 2.5 becomes 3
        // and -2.5 becomes -2.
        const ClipperLib::IntPoint q(static_cast<ClipperLib::cInt>(std::floor(p.x[i] * scale + 0.5)),
                                     static_cast<ClipperLib::cInt>(std::floor(p.y[i] * scale + 0.5)));
        // PointInPolygon gives 1 inside, 0 outside and -1 on the edge, so edge points don't count
        // here. The break counts a point once, however many outlines contain it.
        for (const auto& outline : outlines)
            if (ClipperLib::PointInPolygon(q, outline) == 1) {
                ++inside;
                break;
            }
    }
    return inside;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);

    TCNCSelect rects;
    AddGridRectangles(rects);
    TCNCSelect star;
    const TCNCSelect::MechanicalContour starContour = Star();
    // The callback refers to starContour, which has to stay alive for as long as the callback may
    // be called; here both last until the end of main.
    star.Mechanical = [&starContour] { return std::vector<TCNCSelect::MechanicalContour>{starContour}; };
    star.UseMechanicalLayersAsRegions = true;
    // Comes after the callback and the flag are set, since the outline is built from them, and
    // before Included() is read below.
    star.RebuildOutline();
    // The reference outlines are taken from the selections themselves and not from the input
    // shapes, so both sides test the same result.
    const ClipperLib::Paths rectsReference = ToClipper(rects.Included());
    const ClipperLib::Paths starReference = ToClipper(star.Included());
    // Both ranges reach beyond the shapes, so there are hits and misses. The rectangles cover
    // 46.08 of 324 square inches, about 14% of the points; the star covers about 60% of its
    // square.
    const Points rectPoints = RandomPoints(-1, 17, 1), starPoints = RandomPoints(0, 160, 2);
    std::printf("outlines rects %zu star %zu (%zu vertices)\n", rects.Included().size(), star.Included().size(),
                star.Included().empty() ? size_t{0} : star.Included()[0].size());
    // Counted once before the timings, so that a difference between the two tests shows up beside
    // the ratios.
    std::printf("check contains_128_rects inside ours %d clipper %d\n", OursInside(rects, rectPoints),
                ClipperInside(rectsReference, rects.Scale(), rectPoints));
    std::printf("check contains_10k_outline inside ours %d clipper %d\n", OursInside(star, starPoints),
                ClipperInside(starReference, star.Scale(), starPoints));

    struct Case {
        std::string name;
        // The pointers borrow locals of main, which outlive the benchmark run.
        const TCNCSelect* select;
        const ClipperLib::Paths* reference;
        const Points* points;
    };
    const Case cases[] = {{"contains_1M_128_rects", &rects, &rectsReference, &rectPoints},
                          {"contains_1M_10k_outline", &star, &starReference, &starPoints}};
    for (const Case& c : cases) {
        // The lambda holds a reference to an element of cases and runs only later, in
        // RunSpecifiedBenchmarks, so the array must still exist then. The suffixes /ours and
        // /clipper are used again to look up the times.
        benchmark::RegisterBenchmark((c.name + "/ours").c_str(),
                                     [&c](benchmark::State& state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(OursInside(*c.select, *c.points));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(
            (c.name + "/clipper").c_str(),
            [&c](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(ClipperInside(*c.reference, c.select->Scale(), *c.points));
            })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }

    TSurfaceTrans pairs;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> place(0, 10), delta(-0.01, 0.01);
    // Fills the table to its limit; each target lies at most 0.01 from its source along each axis,
    // a small correction.
    for (int i = 0; i < TSurfaceTrans::kMaxPairs; ++i) {
        const double x = place(random), y = place(random);
        pairs.AddPair(x, y, x + delta(random), y + delta(random));
    }
    // Drawn from the same 0 to 10 square as the pairs, so the corrected points lie among them.
    const Points correctPoints = RandomPoints(0, 10, 4);
    benchmark::RegisterBenchmark("correct_1M_points_1024_pairs", [&](benchmark::State& state) {
        for (auto _ : state) {
            double sum = 0;
            for (int i = 0; i < kPoints; ++i) {
                // Correct changes its arguments, so it gets copies; every pass then starts from
                // the same points.
                double x = correctPoints.x[i], y = correctPoints.y[i];
                pairs.Correct(x, y);
                // The sum depends on both results, which keeps the compiler from dropping the
                // corrections.
                sum += x + y;
            }
            benchmark::DoNotOptimize(sum);
        }
    })->Unit(benchmark::kMillisecond);

    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Case& c : cases) {
        const double ours = reporter.Time(c.name + "/ours");
        const double reference = reporter.Time(c.name + "/clipper");
        // A case prints its ratio only when both times are positive, so a filtered run prints no
        // false ratio. With 300 ms for Clipper and 20 ms for ours it prints 15.000.
        if (ours > 0 && reference > 0) std::printf("ratio %s %.3f\n", c.name.c_str(), reference / ours);
    }
    benchmark::Shutdown();
    return 0;
}
